#include "companion/AutomixGroup.h"

namespace tv
{
namespace
{
// Takes the first free flag in flags and returns its index, or -1.
template <size_t N, typename Accept>
int takeFirst (std::array<std::atomic<bool>, N>& flags, Accept&& accept) noexcept
{
    for (int i = 0; i < int (N); ++i)
    {
        bool expected = false;
        if (accept (i) && flags[size_t (i)].compare_exchange_strong (expected, true, std::memory_order_acq_rel))
            return i;
    }
    return -1;
}
} // namespace

AutomixGroup& AutomixGroup::process()
{
    static AutomixGroup group;
    return group;
}

int AutomixGroup::join() noexcept
{
    const int member = takeFirst (joined, [] (int) { return true; });
    if (member >= 0)
        seen[size_t (member)].store (false, std::memory_order_release);
    return member;
}

void AutomixGroup::leave (int member) noexcept
{
    if (member < 0 || member >= kMembers)
        return;
    seen[size_t (member)].store (false, std::memory_order_relaxed);
    power[size_t (member)].store (0.0f, std::memory_order_relaxed);
    joined[size_t (member)].store (false, std::memory_order_release);
}

void AutomixGroup::publish (int member, float value, uint32_t now) noexcept
{
    if (member < 0 || member >= kMembers)
        return;
    power[size_t (member)].store (value, std::memory_order_relaxed);
    stamp[size_t (member)].store (now, std::memory_order_relaxed);
    seen[size_t (member)].store (true, std::memory_order_release);
}

AutomixGroup::Total AutomixGroup::total (uint32_t now) const noexcept
{
    Total t;
    for (size_t i = 0; i < size_t (kMembers); ++i)
        if (joined[i].load (std::memory_order_acquire) && seen[i].load (std::memory_order_acquire)
            && ageMs (now, stamp[i].load (std::memory_order_relaxed)) < kLiveMs)
        {
            t.power += power[i].load (std::memory_order_relaxed);
            ++t.members;
        }
    return t;
}

MicSlotClaims& MicSlotClaims::process()
{
    static MicSlotClaims claims;
    return claims;
}

int MicSlotClaims::claim (const MicTable& table, uint32_t now) noexcept
{
    return takeFirst (held, [&] (int s) { return !isFresh (table, s, now); });
}

void MicSlotClaims::release (int slot) noexcept
{
    if (slot >= 0 && slot < MicTable::kSlots)
        held[size_t (slot)].store (false, std::memory_order_release);
}
} // namespace tv
