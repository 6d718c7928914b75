#pragma once

#include "WavFile.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tv::render
{
// Samples of one output channel that did not fit its integer format.
struct ClipCount
{
    juce::int64 samples = 0;
    float peak = 0; // largest magnitude before clipping, 1.0 = full scale
};

// Float samples into words of the output format, clipping integers and counting what clipped.
// An integer format with fewer valid bits than its container is rounded to those bits.
class SampleEncoder
{
public:
    explicit SampleEncoder (SampleFormat f) : format (f), scale (std::ldexp (1.0, f.precision() - 1)) {}

    juce::int32 operator() (float x, ClipCount& clip) const noexcept
    {
        if (!std::isfinite (x))
            x = 0.0f;
        if (format.isFloat)
            return std::bit_cast<juce::int32> (x);
        double v = std::nearbyint (double (x) * scale);
        if (v > scale - 1.0 || v < -scale)
        {
            ++clip.samples;
            clip.peak = std::max (clip.peak, std::abs (x));
            v = std::clamp (v, -scale, scale - 1.0);
        }
        const auto word = static_cast<juce::uint32> (static_cast<juce::int64> (v)) << (32 - format.precision());
        return static_cast<juce::int32> (word);
    }

private:
    SampleFormat format;
    double scale;
};
} // namespace tv::render
