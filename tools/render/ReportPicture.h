#pragma once

#include "Delivery.h"

#include <juce_graphics/juce_graphics.h>

namespace tv::render
{
// A file's render at a glance: its waveform and short-term loudness before and after, the noise
// floor of each, the compressor's gain reduction over time and the loudness figures. Needs the
// input's figures (report.before); the output's are drawn when the file was rendered.
class ReportPicture
{
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 640;

    static juce::Image draw (const FileReport& report);
};
} // namespace tv::render
