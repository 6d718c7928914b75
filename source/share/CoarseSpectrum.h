#pragma once

#include "share/SharedTables.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace tv
{
// The coarse spectrum instances publish for a viewer: levels in dB at 160 log-spaced frequencies
// from 30 Hz to 20 kHz, taken from a Hann-windowed 8192-sample transform and tilted by +3 dB per
// octave around 1 kHz, so that speech reads roughly flat. The render tool measures files with the
// same reduction, so that a fit made offline sees what a viewer would have seen.
class CoarseSpectrum
{
public:
    static constexpr int kPoints = SpectraSlot::kSpectrumPoints;
    static constexpr int kFftSize = 8192;

    // Frequency of point i: 30 Hz at 0, 20 kHz at 159.
    static double pointFreq (int i) noexcept;

    CoarseSpectrum();

    // Where the caller puts the kFftSize most recent samples, oldest first, before compute.
    float* input() noexcept { return work.data(); }

    // Turns the samples in input() into levels (kPoints values); input() is used up.
    void compute (double sampleRate, float* levelsDb);

private:
    juce::dsp::FFT fft { 13 };
    std::array<float, kFftSize> window {};
    std::array<float, 2 * kFftSize> work {};
};
} // namespace tv
