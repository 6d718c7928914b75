#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace tv
{
// Small shared helpers of the voice chain.
inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
inline double dbToGain (double db) noexcept { return std::pow (10.0, db * 0.05); }
inline float gainToDb (float gain) noexcept { return 20.0f * std::log10 (gain); }

// Fast base-2 logarithm and power for per-sample envelope work in dB, where the exact library
// calls would dominate the cost of the chain. Polynomial fits; both stay within 0.001 dB of the exact
// conversion for every normal positive input (the tests sweep them). Zero and denormals read as
// about -760 dB.
inline float fastLog2 (float x) noexcept
{
    // x = 2^e * m with m in [0.75, 1.5), so that u = m - 1 stays small on both sides.
    auto bits = std::bit_cast<std::uint32_t> (x);
    const std::uint32_t high = (bits >> 22) & 1u; // mantissa at or above 1.5: halve it
    const int e = int ((bits >> 23) & 0xFFu) - 127 + int (high);
    bits = (bits & 0x7FFFFFu) | ((127u - high) << 23);
    const float u = std::bit_cast<float> (bits) - 1.0f;
    const float p = 1.4424840093470797f
                    + u
                          * (-0.7215479035976978f
                             + u * (0.4911983725654628f + u * (-0.37051195246137075f + u * 0.18803549495028554f)));
    return float (e) + u * p;
}

inline float fastExp2 (float x) noexcept
{
    x = std::clamp (x, -126.0f, 126.0f);
    // floor by truncation: the baseline instruction set has no rounding instruction to inline.
    int whole = static_cast<int> (x);
    whole -= x < float (whole) ? 1 : 0;
    const float f = x - float (whole); // [0, 1): exactly 1 at f = 0
    const float p = 1.0f
                    + f
                          * (0.6930440082877073f
                             + f * (0.24128268810394943f + f * (0.05224089691735709f + f * 0.013426551138729119f)));
    return p * std::bit_cast<float> (std::uint32_t (whole + 127) << 23);
}

constexpr float kLog2e = 1.4426950408889634f;

// 20 log10(gain) and 10^(db / 20) on the fast pair.
inline float fastGainToDb (float gain) noexcept { return 6.020599913279624f * fastLog2 (gain); }
inline float fastDbToGain (float db) noexcept { return fastExp2 (db * 0.16609640474436813f); }

// Envelope coefficient exp(-1 / (seconds * sampleRate)) of a one-pole follower.
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

// Smoothing step 1 - exp(-1 / (seconds * sampleRate)) of a follower written as y += (x - y) * step.
inline float onePoleStep (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace tv
