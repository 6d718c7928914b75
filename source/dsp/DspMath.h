#pragma once

#include <cmath>
#include <numbers>

namespace tv
{
// Small shared helpers of the voice chain.
inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
// exp costs about half of pow, and dynamic bands convert a gain for every 16 samples.
inline double dbToGain (double db) noexcept { return std::exp (db * (std::numbers::ln10 / 20.0)); }

// Envelope coefficient exp(-1 / (seconds * sampleRate)) of a one-pole follower.
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}
} // namespace tv
