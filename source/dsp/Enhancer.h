#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <array>

namespace tv
{
// "Brisel": parallel upward compression in four bands, mixed back onto the voice. "Preserve S"
// backs the effect off on sibilants; "Adaptive" normalises the detector to a reference level so
// that the result does not depend on the recording level.
class Enhancer
{
public:
    // Wet amount for an amount in percent: a piecewise-linear curve through five points.
    static float wetFromPercent (float percent) noexcept
    {
        constexpr float y[] = { 0.0f, 0.0358f, 0.2602f, 0.6433f, 1.0f };
        const float p = std::clamp (percent, 0.0f, 100.0f);
        const int i = std::min (static_cast<int> (p / 25.0f), 3);
        return y[i] + (y[i + 1] - y[i]) * (p - 25.0f * float (i)) / 25.0f;
    }

    // "Preserve S" strength for the "enhs" choice (0 "On", 1 "Off", 2 "High") and the amount in %.
    static float sibilanceStrength (float choice, float percent) noexcept;

    // Designs every section and resets the detectors; adaptive and targetDb stay as they are.
    void prepare (double sampleRate) noexcept;
    // Clears the section states and detectors as prepare does.
    void reset() noexcept;

    // One sample: x is the compressor output, amount the wet ramp value, s the "Preserve S"
    // strength (a new strength, like a change of adaptive, glides in over 20 ms). Returns the output.
    // The gain laws run on this very sample, as in a block of one.
    float process (float x, float amount, float s) noexcept;

    // The stages of one or two channels over a block, in place. amount holds the wet ramp value of
    // every sample; added[i] receives the sum over the channels of what the stage added. The gain
    // laws run every kLawStep samples counted from the block's start, and on its last sample.
    static void processBlock (Enhancer* stages,
                              float* const* channels,
                              int numChannels,
                              int numSamples,
                              const float* amount,
                              float s,
                              float* added) noexcept;

    bool adaptive = true;
    float targetDb = -16.0f;
    double fs = 48000.0;
    // The filters that take the input sample, side by side: lowSplit, highSplit, topSplit and sLow
    // in lanes 0 to 3.
    Biquad4 splits;
    Biquad sHigh;
    // The detector envelopes side by side: below 2500 Hz and above 3500 Hz for "Preserve S", then the
    // level (in lanes 2 and 3), with their coefficients.
    Float4 detectEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    Float4 detectAttack {}, detectRelease {};
    float trackUp = 0.0f, trackDown = 0.0f;
    float sOpen = 0.0f, sClose = 0.0f;
    float trackedDb = -30.0f;
    float sGain = 1.0f;
    bool tracking = false;
    float startRise = 0.0f;
    int startSamples = 0;
    int startCount = 0;
    // Per band (low, mid, high, top): fast envelope and smoothed peak, one lane each.
    Float4 bandEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    Float4 bandPeak { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    float bandAttack = 0.0f, bandRelease = 0.0f, bandPeakRise = 0.0f;
    // The "Preserve S" strength and the share of the adaptive normalisation (1 on, 0 off) as they
    // glide to their settings; taken at once on the first sample after prepare or reset.
    Ramp sibilance, adaptiveShare;
    bool fresh = true;

private:
    // The dB conversions and the band gain law run once per law step, on the state at the step's last
    // sample; the samples in between take a straight line from the values of the step before. The
    // detectors and envelopes themselves run on every sample.
    static constexpr int kLawStep = 8;

    // Gains 10^(-r/20) of the four band compressors (low, mid, high, top) for their smoothed peaks.
    static Float4 bandGains (Float4 peak) noexcept;
    // The level normalisation a of the bands for the tracked level.
    float adaptiveGain (float adaptiveMix) const noexcept;
    // The level above 3500 Hz over the level below 2500 Hz in dB, from the sibilance envelopes.
    float sibilanceLevelDb() const noexcept;

    // One law step of up to kLawStep samples of every channel in place; added receives the sum over
    // the channels of what the stage added.
    template <size_t numChannels>
    static void runStep (std::array<Enhancer, numChannels>& stages,
                         const std::array<float*, numChannels>& io,
                         const float* amount,
                         float s,
                         float* added,
                         int length) noexcept;

    // The values at the last sample of the step before: the sibilance level difference in dB and the
    // four band gains.
    float lastSibilanceDb = 0.0f;
    Float4 lastGains { 1.0f, 1.0f, 1.0f, 1.0f };
    // The level normalisation the band detectors walk from and to over a step: the values at the
    // ends of the two steps before.
    float fromA = 1.0f, toA = 1.0f;
};
} // namespace tv
