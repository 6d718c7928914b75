/*
 * Turns one block of samples into tilted dB levels: compute windows the samples in place,
 * transforms them and reads each display point from the bins around its frequency. The transform
 * overwrites the buffer behind input(), so the caller refills it before the next compute.
 */
#include "share/CoarseSpectrum.h"

#include <algorithm>
#include <cmath>

namespace tv
{
double CoarseSpectrum::pointFreq (int i) noexcept { return 30.0 * std::pow (20000.0 / 30.0, i / 159.0); }

CoarseSpectrum::CoarseSpectrum()
{
    for (int i = 0; i < kFftSize; ++i)
        window[size_t (i)] = float (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / kFftSize));
}

void CoarseSpectrum::compute (double sampleRate, float* levelsDb)
{
    for (int j = 0; j < kFftSize; ++j)
        work[size_t (j)] *= window[size_t (j)];
    std::fill (work.begin() + kFftSize, work.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (work.data());

    const double binHz = sampleRate / kFftSize;
    const auto power = [this] (int k) { return double (work[size_t (k)]) * double (work[size_t (k)]); };

    for (int i = 0; i < kPoints; ++i)
    {
        const double f = pointFreq (i);
        const double x = f / binHz, lo = x / 1.03, hi = x * 1.03;
        double p = 0.0;
        // Low points span too few bins for an average, so the power is interpolated between two:
        // at 48 kHz a bin is 5.86 Hz wide and the switch falls near 149 Hz.
        if (hi - lo < 1.5)
        {
            const int k = std::clamp (int (std::floor (x)), 1, 4094);
            const double t = std::clamp (x - k, 0.0, 1.0);
            p = power (k) + (power (k + 1) - power (k)) * t;
        }
        else
        {
            // At low sample rates the top points lie beyond the last bin; both ends then clamp to
            // 4095.
            const int a = std::clamp (int (std::floor (lo)), 1, 4095);
            const int e = std::min (std::max (int (std::ceil (hi)), a), 4095);
            for (int k = a; k <= e; ++k)
                p += power (k);
            p /= double (e - a + 1);
        }
        // A sine of amplitude 1 peaks at kFftSize / 4 under this window, so the factor brings it
        // back to 1, or 0 dB. The small offset keeps silence at -180 dB before the tilt.
        const float magnitude = float (std::sqrt (p) * 4.0 / kFftSize + 1.0e-9);
        levelsDb[i] = float (20.0 * std::log10 (magnitude) + 3.0 * std::log2 (f / 1000.0));
    }
}
} // namespace tv
