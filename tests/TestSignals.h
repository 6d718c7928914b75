/*
 * Generates repeatable test signals and measures levels in a chosen stretch of samples, so that a
 * test can compare a signal before and after a stage. Ranges are half-open, and amplitudes are
 * linear until toDb converts them.
 */
#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tv::test
{
inline std::vector<float> sine (double freq, double sampleRate, int length, float amplitude = 0.5f)
{
    std::vector<float> s (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        s[size_t (i)] = amplitude * float (std::sin (2.0 * std::numbers::pi * freq * i / sampleRate));
    return s;
}

inline std::vector<float> whiteNoise (int length, float amplitude, unsigned seed = 1234)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> s (static_cast<size_t> (length));
    for (auto& x : s)
        x = dist (rng);
    return s;
}

// Amplitude of the component at freq in x[start..end), by a least-squares fit of a sine and a
// cosine at that frequency (exact for a steady sinusoid plus anything orthogonal to it).
inline double amplitudeAt (const std::vector<float>& x, double freq, double sampleRate, int start, int end)
{
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (int i = start; i < end; ++i)
    {
        const double w = 2.0 * std::numbers::pi * freq * i / sampleRate;
        const double s = std::sin (w), c = std::cos (w), v = x[size_t (i)];
        ss += s * s;
        cc += c * c;
        sc += s * c;
        xs += v * s;
        xc += v * c;
    }
    // Solves the 2 by 2 normal equations of the fit. The range must be long enough to tell sine
    // from cosine: if it is empty, det is zero and the result is not a number.
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    return std::hypot (a, b);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

inline double rms (const std::vector<float>& x, int start, int end)
{
    double sum = 0;
    for (int i = start; i < end; ++i)
        sum += double (x[size_t (i)]) * x[size_t (i)];
    // An empty range gives 0 here instead of dividing by zero, and toDb turns that into minus
    // infinity.
    return std::sqrt (sum / std::max (1, end - start));
}
} // namespace tv::test
