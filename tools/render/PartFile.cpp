/*
 * Writes go to a partial file beside the target, whose name carries the writer's process number;
 * commit() renames it over the target. removeStale() reads that number back to find leftovers of
 * processes that have ended, so the name built in the constructor and the parsing in writerOf()
 * must change together.
 */
#include "PartFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tv::render
{
namespace
{
constexpr const char* kTag = ".orellin-";
constexpr const char* kEnding = ".part";

// The process that wrote a partial file, from its name; none when the name is not ours.
std::optional<pid_t> writerOf (const juce::String& name)
{
    if (!name.startsWithChar ('.') || !name.endsWith (kEnding))
        return std::nullopt;
    const auto stem = name.dropLastCharacters (int (std::strlen (kEnding)));
    const auto tag = stem.lastIndexOf (kTag);
    const auto pid = stem.substring (tag + int (std::strlen (kTag)));
    // In ".a.wav.orellin-123.part" the tag is at 6. A missing tag gives -1 and an empty target
    // name 1. Nine digits at most keep the number within an int.
    if (tag <= 1 || pid.isEmpty() || !pid.containsOnly ("0123456789") || pid.length() > 9)
        return std::nullopt;
    return static_cast<pid_t> (pid.getIntValue());
}

// Signal 0 sends nothing and just tests for the process; EPERM means it exists but belongs to
// another user.
bool alive (pid_t pid) { return ::kill (pid, 0) == 0 || errno == EPERM; }
} // namespace

PartFile::PartFile (const juce::File& t) :
    target (t), file (t.getSiblingFile ("." + t.getFileName() + kTag + juce::String (::getpid()) + kEnding))
{
}

PartFile::~PartFile()
{
    if (!committed)
        file.deleteFile();
}

std::optional<juce::String> PartFile::commit()
{
    if (std::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return "cannot move it into place: " + juce::String (std::strerror (errno));
    committed = true;
    return std::nullopt;
}

int PartFile::removeStale (const juce::File& folder)
{
    int removed = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, juce::String ("*") + kEnding))
    {
        const auto pid = writerOf (entry.getFile().getFileName());
        if (pid && *pid != ::getpid() && !alive (*pid) && entry.getFile().deleteFile())
            ++removed;
    }
    return removed;
}
} // namespace tv::render
