#include "share/SharedTables.h"

#include "share/MappingGuard.h"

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

// The directory as a descriptor, so that the tables are opened in the very directory that was
// checked. It must be a real directory of this user; one that others may write into is made
// owner-only when we may change it (it is ours) and refused otherwise.
int openPrivateDirectory (const juce::File& dir, bool makePrivate, juce::String& error)
{
    const auto path = dir.getFullPathName();
    const int fd = open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info
    {
    };
    if (fd < 0)
    {
        if (lstat (path.toRawUTF8(), &info) != 0)
            error = path + " is missing";
        else
            error = path + (S_ISLNK (info.st_mode) ? " is a symbolic link" : " is not a directory");
        return -1;
    }

    if (fstat (fd, &info) != 0 || !S_ISDIR (info.st_mode))
        error = path + " is not a directory";
    else if (!ownedByUs (info))
        error = path + " is owned by another user";
    else if (makePrivate && (info.st_mode & 077) != 0 && fchmod (fd, 0700) != 0)
        error = path + " cannot be made owner-only";
    else if (!makePrivate && (info.st_mode & 022) != 0)
        error = path + " is writable by other users";

    if (error.isEmpty())
        return fd;
    close (fd);
    return -1;
}

// Brings a table file of another size (an older layout, or a new file) to the table's size, filled
// with zeros. Under an exclusive lock, so that two processes that start together do not resize it
// under each other's fresh mapping; the size is checked again once the lock is held.
bool resizeToZeros (int fd, size_t size)
{
    if (flock (fd, LOCK_EX) != 0)
        return false;
    struct stat info
    {
    };
    bool done = fstat (fd, &info) == 0;
    if (done && size_t (info.st_size) != size)
        done = ftruncate (fd, 0) == 0 && ftruncate (fd, off_t (size)) == 0;
    flock (fd, LOCK_UN);
    return done;
}

// Opens and checks the table file; -1 with the reason otherwise. Only a regular file of this user
// with a single name is used: a link planted in its place (symbolic or hard) would make us zero
// someone else's file, and anything that is not a regular file could block or misbehave.
int openTableFile (const juce::File& file, size_t size, MappedTable::Access access, juce::String& error)
{
    const bool writable = access == MappedTable::Access::readWrite;
    const auto directory = file.getParentDirectory();
    const int dirFd = openPrivateDirectory (directory, writable, error);
    if (dirFd < 0)
        return -1;

    // O_NOFOLLOW refuses a symbolic link; O_NONBLOCK keeps a FIFO from blocking the open.
    const int flags = (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    const int fd = openat (dirFd, file.getFileName().toRawUTF8(), flags, 0600);
    const int openError = errno;
    close (dirFd);
    const auto path = file.getFullPathName();
    if (fd < 0)
    {
        error =
            path
            + (openError == ELOOP ? juce::String (" is a symbolic link") : ": " + juce::String (strerror (openError)));
        return -1;
    }

    struct stat info
    {
    };
    if (fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
        error = path + " is not a regular file";
    else if (!ownedByUs (info))
        error = path + " is owned by another user";
    else if (info.st_nlink != 1)
        error = path + " has " + juce::String (int64_t (info.st_nlink)) + " hard links";
    else if (size_t (info.st_size) != size)
    {
        if (!writable)
            error =
                path + " has " + juce::String (int64_t (info.st_size)) + " bytes, not " + juce::String (int64_t (size));
        else if (!resizeToZeros (fd, size))
            error = path + " cannot be resized";
    }

    if (error.isEmpty())
        return fd;
    close (fd);
    return -1;
}

int protectionFor (MappedTable::Access access)
{
    return access == MappedTable::Access::readWrite ? PROT_READ | PROT_WRITE : PROT_READ;
}
} // namespace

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

MappedTable::MappedTable (const juce::File& directory, const char* fileName, size_t tableSize, Access tableAccess) :
    file (directory.getChildFile (fileName)), size (tableSize), access (tableAccess)
{
    remap();
}

bool MappedTable::remap()
{
    error.clear();
    const int fd = openTableFile (file, size, access, error);
    if (fd < 0)
        return false;

    // Over the old range when there is one: whoever holds a pointer into the table keeps a valid one.
    // Cleared first, so that a fault after the new mapping is in place marks it broken again.
    MappingGuard::setBroken (guardSlot, false);
    const int fixed = address != nullptr ? MAP_FIXED : 0;
    void* mapped = mmap (address, size, protectionFor (access), MAP_SHARED | fixed, fd, 0);
    close (fd);
    if (mapped == MAP_FAILED)
    {
        MappingGuard::setBroken (guardSlot, true);
        error = file.getFullPathName() + " cannot be mapped";
        return false;
    }
    if (address == nullptr)
    {
        address = mapped;
        guardSlot = MappingGuard::add (address, size, protectionFor (access));
    }
    return true;
}

bool MappedTable::isBroken() const noexcept { return MappingGuard::isBroken (guardSlot); }

MappedTable::~MappedTable() { unmap(); }

MappedTable::MappedTable (MappedTable&& other) noexcept { *this = std::move (other); }

MappedTable& MappedTable::operator= (MappedTable&& other) noexcept
{
    if (this != &other)
    {
        unmap();
        file = std::move (other.file);
        error = std::move (other.error);
        size = other.size;
        access = other.access;
        address = std::exchange (other.address, nullptr);
        guardSlot = std::exchange (other.guardSlot, -1);
    }
    return *this;
}

void MappedTable::unmap() noexcept
{
    MappingGuard::remove (guardSlot);
    guardSlot = -1;
    if (address != nullptr)
        munmap (address, size);
    address = nullptr;
}

SharedMapping::SharedMapping (const char* fileName, size_t size) :
    mapping (sharedDir(), fileName, size, MappedTable::Access::readWrite)
{
    guardSlot.store (mapping.getGuardSlot());
    address.store (mapping.data(), std::memory_order_release);
    lastAttempt = nowMs();
}

void* SharedMapping::get() const noexcept
{
    void* table = address.load (std::memory_order_acquire);
    return table != nullptr && !MappingGuard::isBroken (guardSlot.load (std::memory_order_relaxed)) ? table : nullptr;
}

void SharedMapping::reopenIfBroken()
{
    if (get() != nullptr)
        return;
    const std::lock_guard<std::mutex> hold (lock);
    const uint32_t now = nowMs();
    if (get() != nullptr || now - lastAttempt < 1000)
        return;
    lastAttempt = now;

    sharedDir();
    if (!mapping.remap())
        return;
    if (address.load() == nullptr)
    {
        guardSlot.store (mapping.getGuardSlot());
        address.store (mapping.data(), std::memory_order_release);
    }
    reopened.fetch_add (1, std::memory_order_acq_rel);
}

juce::File SharedMapping::getFile() const
{
    const std::lock_guard<std::mutex> hold (lock);
    return mapping.getFile();
}

SharedTable<SpectraTable>& spectraTable()
{
    static auto* table = new SharedTable<SpectraTable>();
    return *table;
}

SharedTable<MicTable>& micTable()
{
    static auto* table = new SharedTable<MicTable>();
    return *table;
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
