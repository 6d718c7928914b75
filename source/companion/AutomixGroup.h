#pragma once

#include "share/SharedTables.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tv
{
// The mic-table slots the companions of one process hold, so that two of them never write the
// same one. Lock-free: claims happen on audio threads.
class MicSlotClaims
{
public:
    // The claims of every companion in this process.
    static MicSlotClaims& process();

    // Takes the first slot that nobody here holds and whose micTime is stale (another process's
    // companion keeps its own fresh); -1 when there is none.
    int claim (const MicTable& table, uint32_t now) noexcept;
    void release (int slot) noexcept;

private:
    std::array<std::atomic<bool>, MicTable::kSlots> held {};
};

// The microphones one automix shares its gain between: every companion of a host process (or of
// one rendered file) joins the same group. Members publish their short-term power each block and
// read the group's total. Lock-free: members may run on different audio threads.
class AutomixGroup
{
public:
    static constexpr int kMembers = MicTable::kSlots;
    // A member that has not published for this long (bypassed, or its host stopped calling it)
    // no longer counts.
    static constexpr uint32_t kLiveMs = kMicFreshMs;

    // The group of every companion in this process.
    static AutomixGroup& process();

    // A member index, or -1 when the group is full.
    int join() noexcept;
    void leave (int member) noexcept;

    void publish (int member, float power, uint32_t now) noexcept;

    struct Total
    {
        float power = 0.0f;
        int members = 0; // live members
    };
    Total total (uint32_t now) const noexcept;

private:
    std::array<std::atomic<bool>, kMembers> joined {};
    std::array<std::atomic<float>, kMembers> power {};
    std::array<std::atomic<uint32_t>, kMembers> stamp {};
    std::array<std::atomic<bool>, kMembers> seen {}; // published at least once since joining
};
} // namespace tv
