#pragma once

// How far apart the tone of two recordings is, as a mixer's analyser would show it: long-term
// third-octave levels, compared band by band.
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace tv::test
{
// Long-term power of each third-octave band whose centre lies between lo and hi, in dB (Welch
// average of Hann-windowed 4096-point transforms, half overlapping).
inline std::vector<double> thirdOctaveLevels (const float* x, int length, double sampleRate, double lo, double hi)
{
    constexpr int kOrder = 12, kSize = 1 << kOrder;
    juce::dsp::FFT fft (kOrder);
    std::vector<double> power (kSize / 2 + 1, 0.0);
    std::vector<float> work (2 * kSize);
    int frames = 0;
    for (int start = 0; start + kSize <= length; start += kSize / 2, ++frames)
    {
        for (int i = 0; i < kSize; ++i)
            work[size_t (i)] =
                x[start + i] * float (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / kSize));
        std::fill (work.begin() + kSize, work.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += double (work[k]) * work[k];
    }

    std::vector<double> levels;
    for (int n = -20; n <= 13; ++n)
    {
        const double centre = 1000.0 * std::pow (2.0, n / 3.0);
        if (centre < lo || centre > hi)
            continue;
        const double edge = std::pow (2.0, 1.0 / 6.0);
        double sum = 0.0;
        for (size_t k = 1; k < power.size(); ++k)
        {
            const double f = double (k) * sampleRate / kSize;
            if (f >= centre / edge && f < centre * edge)
                sum += power[k];
        }
        levels.push_back (10.0 * std::log10 (sum / std::max (frames, 1) + 1.0e-30));
    }
    return levels;
}

// RMS over the bands of the difference between two sets of levels.
inline double rmsDifferenceDb (const std::vector<double>& a, const std::vector<double>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum / double (std::max<size_t> (a.size(), 1)));
}
} // namespace tv::test
