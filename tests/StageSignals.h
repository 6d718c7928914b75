#pragma once

#include "TestSignals.h"

#include <vector>

namespace tv::test
{
inline constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// Runs a signal sample by sample through a stage.
template <typename Step>
std::vector<float> through (const std::vector<float>& in, Step&& step)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = step (in[i]);
    return out;
}

// Level in dB of the component at freq over the last quarter of y relative to x.
inline double gainDbAt (const std::vector<float>& x, const std::vector<float>& y, double freq, double fs)
{
    const int end = int (x.size());
    const int start = end - end / 4;
    return toDb (amplitudeAt (y, freq, fs, start, end) / amplitudeAt (x, freq, fs, start, end));
}
} // namespace tv::test
