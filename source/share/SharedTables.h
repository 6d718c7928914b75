#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tv
{
// Two small files shared by every instance on the machine, in any process, and by outside programs
// (a spectrum viewer, an automix companion). All fields are 32-bit little-endian values without
// padding; the structs below are the exact byte layout of the files.

struct SpectraSlot
{
    static constexpr int kLabelBytes = 96;
    static constexpr int kSpectrumPoints = 160;
    static constexpr int kMaxBands = 16;
    static constexpr int kBandFields = 6;
    static constexpr int kEqFloats = kMaxBands * kBandFields;

    int32_t ownerId;
    uint32_t heartbeat;
    uint32_t spectrumTime;
    char label[kLabelBytes];
    float spectrum[kSpectrumPoints];
    int32_t eqBands;
    int32_t eqGeneration;
    int32_t requestGeneration;
    float eqPublished[kEqFloats];
    float eqRequest[kEqFloats];
};

struct SpectraTable
{
    static constexpr int kSlots = 48;
    static constexpr const char* kFileName = "spectra_v2.bin";

    uint32_t readerTime;
    SpectraSlot slots[kSlots];
};

struct MicTable
{
    static constexpr int kSlots = 64;
    static constexpr const char* kFileName = "mics_v4.bin";

    int32_t channelKey[kSlots];
    uint32_t micGain[kSlots];
    int32_t micDelay[kSlots];
    uint32_t micTime[kSlots];
    uint32_t micSeen[kSlots];
    uint32_t micPrint[kSlots];
    int32_t amxOn;
    int32_t amxGeneration;
    uint32_t amxTime;
};

static_assert (sizeof (SpectraSlot) == 1528);
static_assert (offsetof (SpectraSlot, label) == 12 && offsetof (SpectraSlot, spectrum) == 108);
static_assert (offsetof (SpectraSlot, eqBands) == 748 && offsetof (SpectraSlot, requestGeneration) == 756);
static_assert (offsetof (SpectraSlot, eqPublished) == 760 && offsetof (SpectraSlot, eqRequest) == 1144);
static_assert (sizeof (SpectraTable) == 73348 && offsetof (SpectraTable, slots) == 4);
static_assert (sizeof (MicTable) == 1548);
static_assert (offsetof (MicTable, micPrint) == 1280 && offsetof (MicTable, amxOn) == 1536);
static_assert (offsetof (MicTable, amxTime) == 1544);
static_assert (std::atomic_ref<uint32_t>::is_always_lock_free && std::atomic_ref<float>::is_always_lock_free);

// Other processes write these fields at any moment: every access is a single 32-bit atomic.
template <typename T>
inline T loadShared (const T& field, std::memory_order order = std::memory_order_relaxed) noexcept
{
    return std::atomic_ref<T> (const_cast<T&> (field)).load (order);
}

template <typename T>
inline void storeShared (T& field, T value, std::memory_order order = std::memory_order_relaxed) noexcept
{
    std::atomic_ref<T> (field).store (value, order);
}

template <typename T>
inline T incrementShared (T& field) noexcept
{
    // Release: whoever sees the new count also sees what was written before it.
    return std::atomic_ref<T> (field).fetch_add (T (1), std::memory_order_acq_rel) + T (1);
}

template <typename T>
inline void loadSharedBlock (const T* source, T* dest, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        dest[i] = loadShared (source[i]);
}

template <typename T>
inline void storeSharedBlock (T* dest, const T* source, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        storeShared (dest[i], source[i]);
}

// Stamps of every writer use the machine's monotonic millisecond counter, so that differences
// between stamps written by different processes are meaningful.
inline uint32_t nowMs() noexcept { return juce::Time::getMillisecondCounter(); }

// How old a stamp is. Another process may store a stamp between our clock reading and our load of
// it, so a stamp slightly ahead of `now` is new, not 49 days old; anything further ahead is taken
// as the plain unsigned difference (a stale stamp from much earlier in the machine's uptime).
inline uint32_t ageMs (uint32_t now, uint32_t stamp) noexcept
{
    constexpr uint32_t kAheadMs = 1000;
    return stamp - now <= kAheadMs ? 0u : now - stamp;
}

// How long stamps stay fresh: a spectra slot's heartbeat, a viewer's look at the spectra table, a
// companion's update of a mic slot.
inline constexpr uint32_t kSpectraLiveMs = 5000;
inline constexpr uint32_t kViewerWatchMs = 2000;
inline constexpr uint32_t kMicFreshMs = 400;

// A mapped table file. Owns the mapping; data is null when the table could not be used. The
// mapping is protected against the file being truncated under it (see MappingGuard): it then turns
// into zeros and reports itself broken until remap() maps the file over it again.
class MappedTable
{
public:
    enum class Access
    {
        readWrite, // create or resize the file as needed, map it shared
        readOnly   // map an existing file of the exact size, never change it
    };

    MappedTable() = default;
    MappedTable (const juce::File& directory, const char* fileName, size_t size, Access access);
    ~MappedTable();

    MappedTable (MappedTable&& other) noexcept;
    MappedTable& operator= (MappedTable&& other) noexcept;
    MappedTable (const MappedTable&) = delete;
    MappedTable& operator= (const MappedTable&) = delete;

    void* data() const noexcept { return address; }
    bool isBroken() const noexcept;
    // The mapping's entry in MappingGuard, -1 when unmapped or unprotected.
    int getGuardSlot() const noexcept { return guardSlot; }
    const juce::File& getFile() const noexcept { return file; }
    // Why the table is unusable, for tools that tell a person; empty when mapped.
    const juce::String& getError() const noexcept { return error; }

    // Opens the file again with every check and maps it at the same address, so that pointers into
    // the table stay valid; maps it afresh when it never was. False (with the reason) on failure,
    // which leaves a broken mapping as it is.
    bool remap();

private:
    void unmap() noexcept;

    juce::File file;
    size_t size = 0;
    Access access = Access::readOnly;
    void* address = nullptr;
    int guardSlot = -1;
    juce::String error;
};

// The directory "Tessivane" in $TMPDIR (or /tmp), created owner-only when missing.
juce::File sharedDir();
// The same place, without creating anything (for readers that must not leave traces).
juce::File sharedDirPath();

// A process-wide table, mapped on first use. Never destroyed or unmapped: hosts may end the process
// while instances (and their timers on another thread) still run, so the table must outlive them.
class SharedMapping
{
public:
    SharedMapping (const char* fileName, size_t size);

    // The table while it can be used; null when it could not be mapped or another program broke it.
    // Lock-free, for any thread.
    void* get() const noexcept;

    // Message thread: maps the file again when the table is unusable, at most once a second.
    void reopenIfBroken();

    // Counts the times the table was mapped again: its contents may have started over.
    uint32_t getReopenCount() const noexcept { return reopened.load (std::memory_order_acquire); }

    juce::File getFile() const;

private:
    mutable std::mutex lock;
    MappedTable mapping;
    std::atomic<void*> address { nullptr };
    std::atomic<int> guardSlot { -1 };
    std::atomic<uint32_t> reopened { 0 };
    uint32_t lastAttempt = 0;
};

template <typename Table>
class SharedTable
{
public:
    SharedTable() : mapping (Table::kFileName, sizeof (Table)) {}

    Table* get() const noexcept { return static_cast<Table*> (mapping.get()); }
    void reopenIfBroken() { mapping.reopenIfBroken(); }
    uint32_t getReopenCount() const noexcept { return mapping.getReopenCount(); }
    juce::File getFile() const { return mapping.getFile(); }

private:
    SharedMapping mapping;
};

// A slot is live while its owner's heartbeat is fresh; a mic slot while its companion updates it.
inline bool isLive (const SpectraSlot& s, uint32_t now) noexcept
{
    return loadShared (s.ownerId) != 0 && ageMs (now, loadShared (s.heartbeat)) <= kSpectraLiveMs;
}

inline bool isFresh (const MicTable& table, int slot, uint32_t now) noexcept
{
    return ageMs (now, loadShared (table.micTime[slot])) < kMicFreshMs;
}

SharedTable<SpectraTable>& spectraTable();
SharedTable<MicTable>& micTable();

// The value automix companions and instances both compute from one block of channel 0, so that
// an instance can recognise its own microphone among the companion's slots. 0 means silence.
uint32_t audioFingerprint (const float* samples, int numSamples) noexcept;
} // namespace tv
