#pragma once

#include "dsp/Biquad.h"

#include <array>

namespace tv
{
// The fixed voice-shaping filters of both channels: a fourth-order high-pass before the noise
// reducer, then chest cut, presence peak, "Open" air shelf and its top-end compensation after it.
// Designs are redone only when their settings change; filters keep their states across redesigns.
struct ToneStages
{
    static constexpr int kChannels = 2;

    // Cut of the compensation shelf for an air boost: it takes back part of a large lift.
    static float airCompensationDb (float airDb) noexcept;

    void prepare (double sampleRate) noexcept;
    // Clears every filter state (designs stay).
    void reset() noexcept;

    // Per block: redesigns what changed. Returns true when anything was redesigned.
    bool setHighPass (float hz) noexcept;
    bool setShelves (float chestDb, float presenceDb, float airDb) noexcept;

    inline float processHighPass (int c, float x) noexcept
    {
        auto& s = highPass[size_t (c)];
        return s[1].process (s[0].process (x));
    }

    inline float processShelves (int c, float x) noexcept
    {
        auto& s = shelves[size_t (c)];
        return s[3].process (s[2].process (s[1].process (s[0].process (x))));
    }

    double fs = 48000.0;
    std::array<std::array<Biquad, 2>, kChannels> highPass;
    // Chest, presence, air, air compensation.
    std::array<std::array<Biquad, 4>, kChannels> shelves;
    float cachedHighPass = -1.0f;
    float cachedChest = -100.0f, cachedPresence = -100.0f, cachedAir = -100.0f;
};
} // namespace tv
