#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tv::render
{
// An output written under a hidden name next to its target (".NAME.orellin-PID.part", which
// folder scans and DAWs pass over) and moved into place only when complete. Until then the
// target is untouched, and the partial file goes when this object does.
class PartFile
{
public:
    explicit PartFile (const juce::File& target);
    ~PartFile();

    const juce::File& getFile() const { return file; }

    // Replaces the target with the complete file; the system's reason on failure.
    std::optional<juce::String> commit();

    // Deletes the partial files that a run which is no longer alive left in folder; how many.
    static int removeStale (const juce::File& folder);

private:
    juce::File target, file;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (PartFile)
};
} // namespace tv::render
