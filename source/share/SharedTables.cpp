#include "share/SharedTables.h"

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv
{
namespace
{
bool ownedByUs (const struct stat& info) { return info.st_uid == geteuid(); }
} // namespace

juce::String checkPrivateDirectory (const juce::File& dir)
{
    struct stat info
    {
    };
    if (lstat (dir.getFullPathName().toRawUTF8(), &info) != 0)
        return "missing";
    if (S_ISLNK (info.st_mode))
        return "a symbolic link";
    if (!S_ISDIR (info.st_mode))
        return "not a directory";
    if (!ownedByUs (info))
        return "owned by another user";
    return {};
}

juce::File sharedDirPath()
{
    const char* tmp = std::getenv ("TMPDIR");
    const juce::File base (tmp != nullptr && juce::File::isAbsolutePath (tmp) ? juce::String::fromUTF8 (tmp) : "/tmp");
    return base.getChildFile ("Tessivane");
}

juce::File sharedDir()
{
    const auto dir = sharedDirPath();
    // Owner-only: the tables carry weights and equaliser requests that steer our audio.
    mkdir (dir.getFullPathName().toRawUTF8(), 0700);
    return dir;
}

MappedTable::MappedTable (const juce::File& directory, const char* fileName, size_t size, Access access) :
    file (directory.getChildFile (fileName))
{
    if (const auto problem = checkPrivateDirectory (directory); problem.isNotEmpty())
    {
        error = directory.getFullPathName() + " is " + problem;
        return;
    }

    const bool writable = access == Access::readWrite;
    // O_NOFOLLOW: a link planted in place of the file is refused rather than followed.
    const int flags = (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
    const int fd = open (file.getFullPathName().toRawUTF8(), flags, 0600);
    if (fd < 0)
    {
        error =
            file.getFullPathName() + (errno == ELOOP ? " is a symbolic link" : ": " + juce::String (strerror (errno)));
        return;
    }

    struct stat info
    {
    };
    if (fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        error = file.getFullPathName() + " is not a regular file";
    else if (!ownedByUs (info))
        error = file.getFullPathName() + " is owned by another user";
    else if (size_t (info.st_size) != size)
    {
        // An older layout (or a new file): start over with zeros of the right size. The checked
        // descriptor is truncated in place, so nothing is written through a name.
        if (!writable)
            error = file.getFullPathName() + " has " + juce::String (int64_t (info.st_size)) + " bytes, not "
                    + juce::String (int64_t (size));
        else if (ftruncate (fd, 0) != 0 || ftruncate (fd, off_t (size)) != 0)
            error = file.getFullPathName() + " cannot be resized";
    }

    if (error.isEmpty())
    {
        void* mapped = mmap (nullptr, size, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            error = file.getFullPathName() + " cannot be mapped";
        else
        {
            address = mapped;
            length = size;
        }
    }
    close (fd);
}

MappedTable::~MappedTable() { unmap(); }

MappedTable::MappedTable (MappedTable&& other) noexcept { *this = std::move (other); }

MappedTable& MappedTable::operator= (MappedTable&& other) noexcept
{
    if (this != &other)
    {
        unmap();
        file = std::move (other.file);
        error = std::move (other.error);
        address = std::exchange (other.address, nullptr);
        length = std::exchange (other.length, size_t (0));
    }
    return *this;
}

void MappedTable::unmap() noexcept
{
    if (address != nullptr)
        munmap (address, length);
    address = nullptr;
    length = 0;
}

namespace
{
template <typename Table>
TableHolder<Table> openHolder()
{
    TableHolder<Table> holder;
    holder.mapping = MappedTable (sharedDir(), Table::kFileName, sizeof (Table), MappedTable::Access::readWrite);
    holder.data = static_cast<Table*> (holder.mapping.data());
    return holder;
}
} // namespace

TableHolder<SpectraTable>& spectraTable()
{
    static TableHolder<SpectraTable> holder = openHolder<SpectraTable>();
    return holder;
}

TableHolder<MicTable>& micTable()
{
    static TableHolder<MicTable> holder = openHolder<MicTable>();
    return holder;
}

uint32_t audioFingerprint (const float* samples, int numSamples) noexcept
{
    if (samples == nullptr || numSamples <= 0)
        return 0;

    constexpr uint32_t kPrime = 16777619u;
    constexpr float kSilence = 2.98023223876953125e-8f; // 2^-25
    const int step = std::max (numSamples / 24, 1);

    uint32_t h = 2166136261u;
    bool audible = false;
    for (int i = 0; i < numSamples; i += step)
    {
        uint32_t pattern;
        std::memcpy (&pattern, samples + i, sizeof (pattern));
        h = (h ^ pattern) * kPrime;
        audible = audible || std::abs (samples[i]) > kSilence;
    }

    if (!audible)
        return 0;
    const uint32_t print = (h ^ uint32_t (numSamples)) * kPrime;
    return print == 0 ? 1u : print;
}
} // namespace tv
