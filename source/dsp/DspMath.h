#pragma once

#include <cmath>

namespace tv
{
// Small shared helpers of the voice chain.
inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
inline double dbToGain (double db) noexcept { return std::pow (10.0, db * 0.05); }

// Envelope coefficient exp(-1 / (seconds * sampleRate)) of a one-pole follower.
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace tv
