/*
 * Designs and runs two high-pass sections and four tone sections per channel. A setter whose
 * values changed builds new designs and hands them to aim, which starts glides on channel 0's
 * sections; advance then moves them one sample at a time, and both copy the coefficients to the
 * other channel. The block runs load coefficients once, from channel 0, so they suit only
 * stretches without a glide. After prepare the setters must be called again, since it redesigns
 * nothing itself.
 */
#include "dsp/ToneStages.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
// Lane c of each vector carries channel c; every channel's sections have the same coefficients.
template <size_t numSections>
void runInLanes (std::array<std::array<Biquad, numSections>, ToneStages::kChannels>& sets,
                 float* const* x,
                 int numChannels,
                 int n) noexcept
{
    const int numCh = std::clamp (numChannels, 0, ToneStages::kChannels);
    // Leaves before x[0] is read, so an empty channel list is allowed.
    if (numCh == 0)
        return;
    std::array<Biquad4, numSections> lanes;
    for (size_t k = 0; k < numSections; ++k)
    {
        lanes[k].setLanes (sets[0][k]);
        for (int c = 0; c < numCh; ++c)
        {
            lanes[k].s1[c] = sets[size_t (c)][k].s1;
            lanes[k].s2[c] = sets[size_t (c)][k].s2;
        }
    }
    float* left = x[0];
    float* right = numCh > 1 ? x[1] : nullptr;
    for (int i = 0; i < n; ++i)
    {
        // With one channel, lane 1 is fed silence and its result is dropped; channel 1's stored
        // states stay as they were.
        Float4 v { left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f };
        for (auto& section : lanes)
            v = section.process (v);
        left[i] = v[0];
        if (right != nullptr)
            right[i] = v[1];
    }
    // The states go back so that the next block, or a per-sample call, carries on without a jump.
    for (size_t k = 0; k < numSections; ++k)
    {
        for (int c = 0; c < numCh; ++c)
        {
            sets[size_t (c)][k].s1 = lanes[k].s1[c];
            sets[size_t (c)][k].s2 = lanes[k].s2[c];
        }
    }
}
} // namespace

// The pieces meet at 8 dB: a boost of 7 gives -1, 8 gives -2 and 10 gives -3.6.
float ToneStages::airCompensationDb (float airDb) noexcept
{
    if (airDb <= 6.0f)
        return 0.0f;
    if (airDb <= 8.0f)
        return -(airDb - 6.0f);
    return -2.0f - 0.8f * (airDb - 8.0f);
}

void ToneStages::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    // Values outside the normal settings make the next setter calls miss the cache and design for
    // the new rate.
    cachedHighPass = -1.0f;
    cachedChest = cachedPresence = cachedAir = -100.0f;
    reset();
}

void ToneStages::reset() noexcept
{
    // Designs stay; a glide in progress lands at once.
    if (glideLeft > 0)
    {
        for (size_t k = 0; k < glides.size(); ++k)
            if (glides[k].left > 0)
                glides[k].start (section (k), glides[k].target, 0);
        copyToOtherChannels();
        glideLeft = 0;
    }
    for (int c = 0; c < kChannels; ++c)
    {
        for (auto& s : highPass[size_t (c)])
            s.reset();
        for (auto& s : shelves[size_t (c)])
            s.reset();
    }
}

Biquad& ToneStages::section (size_t k, int channel) noexcept
{
    // Indices 0 and 1 are the high-pass pair and 2 to 5 the shelves, so k = 4 is shelves[2].
    return k < 2 ? highPass[size_t (channel)][k] : shelves[size_t (channel)][k - 2];
}

void ToneStages::copyToOtherChannels() noexcept
{
    for (int c = 1; c < kChannels; ++c)
        for (size_t k = 0; k < glides.size(); ++k)
            section (k, c).copyCoefficientsFrom (section (k));
}

void ToneStages::aim (size_t first, const Biquad* designs, size_t count, int glideSamples) noexcept
{
    for (size_t k = 0; k < count; ++k)
        glides[first + k].start (section (first + k), designs[k], glideSamples);
    // The two groups can glide at once, so the longer count wins: with 100 steps left, a new glide
    // of 64 leaves 100.
    glideLeft = std::max (glideLeft, glideSamples);
    // Needed for a glide of zero samples, as advance may then return early and never copy.
    copyToOtherChannels();
}

void ToneStages::advance() noexcept
{
    if (glideLeft <= 0)
        return;
    --glideLeft;
    for (size_t k = 0; k < glides.size(); ++k)
        glides[k].advance (section (k));
    copyToOtherChannels();
}

bool ToneStages::setHighPass (float hz, int glideSamples) noexcept
{
    // NaN never equals anything, so a NaN on either side always redesigns.
    if (hz == cachedHighPass)
        return false;
    cachedHighPass = hz;
    // Two sections of a fourth-order Butterworth; the frequency range of the knob needs no limit.
    std::array<Biquad, 2> designs;
    designs[0].highPass (fs, hz, 0.5412);
    designs[1].highPass (fs, hz, 1.3066);
    aim (0, designs.data(), designs.size(), glideSamples);
    return true;
}

bool ToneStages::setShelves (float chestDb, float presenceDb, float airDb, int glideSamples) noexcept
{
    if (chestDb == cachedChest && presenceDb == cachedPresence && airDb == cachedAir)
        return false;
    cachedChest = chestDb;
    cachedPresence = presenceDb;
    cachedAir = airDb;

    std::array<Biquad, 4> designs;
    designs[0].peaking (fs, 250.0, 1.0, -chestDb);
    designs[1].peaking (fs, 3000.0, 0.8, presenceDb);
    designs[2].highShelf (fs, 3300.0, airDb);
    // The corner stays below half the sample rate: 10 kHz at 48 kHz, but 7.2 kHz at 16 kHz.
    designs[3].highShelf (fs, std::min (0.45 * fs, 10000.0), airCompensationDb (airDb));
    aim (2, designs.data(), designs.size(), glideSamples);
    return true;
}

void ToneStages::runHighPass (float* const* x, int numChannels, int n) noexcept
{
    runInLanes (highPass, x, numChannels, n);
}

void ToneStages::runShelves (float* const* x, int numChannels, int n) noexcept
{
    runInLanes (shelves, x, numChannels, n);
}
} // namespace tv
