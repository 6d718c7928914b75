#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace tv
{
// A value in a parameter's own units, as a saved state or a command line gives it in text. The range's
// ends are floats, so an end written as text (0.1) can read back a hair outside (0.1f is a little
// more). A value within half the parameter's step of the range counts as in it and is snapped to it,
// as a value inside the range snaps to the nearest step; anything farther out, or not finite, is none.
inline std::optional<float> valueInRange (double value, const juce::NormalisableRange<float>& range)
{
    const double start = range.start, end = range.end;
    const double tolerance = range.interval > 0.0f ? 0.5 * double (range.interval) : 1.0e-6 * (end - start);
    if (!std::isfinite (value) || value < start - tolerance || value > end + tolerance)
        return std::nullopt;
    return static_cast<float> (std::clamp (value, start, end));
}
} // namespace tv
