#pragma once

#include <cmath>

namespace tv
{
// Small shared helpers of the voice chain.
inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
inline double dbToGain (double db) noexcept { return std::pow (10.0, db * 0.05); }
inline float gainToDb (float gain) noexcept { return 20.0f * std::log10 (gain); }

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
