#pragma once

#include "dsp/Biquad.h"

#include <array>

namespace tv
{
// The fixed voice-shaping filters of both channels: a fourth-order high-pass before the noise
// reducer, then chest cut, presence peak, "Open" air shelf and its top-end compensation after it.
// Designs are redone only when their settings change; filters keep their states across redesigns.
// A redesign may glide: the coefficients then walk to the new design one step per advance().
struct ToneStages
{
    static constexpr int kChannels = 2;

    // Cut of the compensation shelf for an air boost: it takes back part of a large lift.
    static float airCompensationDb (float airDb) noexcept;

    void prepare (double sampleRate) noexcept;
    // Clears every filter state (designs stay).
    void reset() noexcept;

    // Redesigns what changed, at once or gliding there over glideSamples calls of advance().
    // Returns true when anything was redesigned.
    bool setHighPass (float hz, int glideSamples = 0) noexcept;
    bool setShelves (float chestDb, float presenceDb, float airDb, int glideSamples = 0) noexcept;

    bool gliding() const noexcept { return glideLeft > 0; }
    // One sample's step of the gliding coefficients, for both channels; call before the sample.
    void advance() noexcept;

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

    // Runs of one or both channels through the high-pass or the shelves, in place, while no glide is
    // in progress: the channels share the lanes of one vector, with the per-sample calls' arithmetic.
    void runHighPass (float* const* x, int numChannels, int n) noexcept;
    void runShelves (float* const* x, int numChannels, int n) noexcept;

    double fs = 48000.0;
    std::array<std::array<Biquad, 2>, kChannels> highPass;
    // Chest, presence, air, air compensation.
    std::array<std::array<Biquad, 4>, kChannels> shelves;
    // Channel 0's sections walk to their designs (high-pass pair, then the four shelves); the
    // other channel copies them.
    std::array<SectionGlide, 6> glides;
    int glideLeft = 0;
    float cachedHighPass = -1.0f;
    float cachedChest = -100.0f, cachedPresence = -100.0f, cachedAir = -100.0f;

private:
    // Section k of a channel in the order of glides.
    Biquad& section (size_t k, int channel = 0) noexcept;
    void copyToOtherChannels() noexcept;
    // Sends sections first .. first + count - 1 of channel 0 towards the designs.
    void aim (size_t first, const Biquad* designs, size_t count, int glideSamples) noexcept;
};
} // namespace tv
