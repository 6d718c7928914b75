#include "companion/AutomixCompanion.h"

#include <algorithm>
#include <cmath>

namespace tv
{
AutomixCompanion::AutomixCompanion (AutomixGroup& g, MicSlotClaims& c, MicTable* t) :
    group (g), claims (c), table (t), member (group.join())
{
}

AutomixCompanion::~AutomixCompanion()
{
    // The slot is simply no longer refreshed: instances drop it once it is 400 ms old.
    claims.release (slot);
    group.leave (member);
}

void AutomixCompanion::retire() noexcept
{
    if (table != nullptr && stillOurs())
        storeShared (table->micTime[slot], nowMs() - kMicFreshMs);
    claims.release (slot);
    slot = -1;
    lastTime = 0;
    shownSlot.store (-1, std::memory_order_relaxed);
}

int AutomixCompanion::weightDelayFor (double sampleRate) noexcept
{
    // The noise reducer's frame, which is the plug-in's latency: 1024 samples up to 50 kHz, 2048
    // above (the tests hold this to the instance's reported latency).
    return sampleRate > 50000.0 ? 2048 : 1024;
}

void AutomixCompanion::prepare (double sampleRate) noexcept
{
    law.prepare (sampleRate);
    delay = weightDelayFor (sampleRate);
}

void AutomixCompanion::process (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const uint32_t now = nowMs();
    measure (channels, numChannels, numSamples, now);
    const float weight = decide (numSamples, now);
    writeSlot (numChannels > 0 ? channels[0] : nullptr, numSamples, weight, now);
}

void AutomixCompanion::measure (const float* const* channels, int numChannels, int numSamples, uint32_t now) noexcept
{
    group.publish (member, law.measure (channels, numChannels, numSamples), now);
}

float AutomixCompanion::decide (int numSamples, uint32_t now) noexcept
{
    const auto total = group.total (now);
    // Outside a group (it was full) a companion is a group of one.
    groupSize = member >= 0 ? std::max (total.members, 1) : 1;
    const float weight = law.decide (total.power, groupSize, numSamples);
    shownWeight.store (weight, std::memory_order_relaxed);
    shownGroupSize.store (groupSize, std::memory_order_relaxed);
    return weight;
}

bool AutomixCompanion::stillOurs() const noexcept
{
    if (slot < 0)
        return false;
    // Somebody else has written it since our last update (a companion in another process that
    // found it stale at the same moment): we give way and look for another.
    return lastTime == 0
           || (loadShared (table->micTime[slot]) == lastTime && loadShared (table->micPrint[slot]) == lastPrint);
}

void AutomixCompanion::writeSlot (const float* channel0, int numSamples, float weight, uint32_t now) noexcept
{
    if (table == nullptr)
        return;

    if (!stillOurs())
    {
        claims.release (slot);
        slot = claims.claim (*table, now);
        lastTime = 0;
        shownSlot.store (slot, std::memory_order_relaxed);
    }
    if (slot < 0)
        return;

    const uint32_t print = audioFingerprint (channel0, numSamples);
    const float w = std::isfinite (weight) ? std::clamp (weight, 0.0f, 1.0f) : 1.0f;
    storeShared (table->micPrint[slot], print);
    storeShared (table->micGain[slot], uint32_t (std::lround (w * 65535.0f)));
    storeShared (table->micDelay[slot], delay);
    storeShared (table->channelKey[slot], channelKey);
    // The time last, released: an instance that sees the slot fresh sees this block's values.
    storeShared (table->micTime[slot], now, std::memory_order_release);
    lastTime = now;
    lastPrint = print;
}
} // namespace tv
