#pragma once

#include "WavFile.h"

// Writing a WAV or RF64 file around rendered samples, with the chunks of the file it came from.
namespace tv::render
{
// Whether a file of this many bytes in all needs the RF64 form.
bool needsRf64 (juce::int64 fileBytes);

// What a rendered file is made of: the input's chunks (when it was a WAV) around samples in the
// given format.
struct WavPlan
{
    SampleFormat format;
    int channels = 0;
    double rate = 0;
    juce::int64 frames = 0;
    bool forceRf64 = false;
    const WavLayout* source = nullptr; // chunks and format chunk to keep, or none
    juce::InputStream* sourceStream = nullptr;
};

// The largest magnitude of one channel's samples (1.0 = full scale) and the first frame with it.
struct ChannelPeak
{
    float value = 0;
    juce::int64 frame = 0;
};

// Whether the output keeps a "PEAK" chunk, whose values must come from the samples written.
bool keepsPeaks (const WavPlan& plan);

// Writes everything up to the first sample; the caller then writes exactly frames of interleaved
// samples and calls writeWavTail with the peaks of what it wrote (per channel; empty leaves a
// "PEAK" chunk as it was). The chunks that describe the samples are rewritten: the format, the
// sample count of "fact" and the values of "PEAK"; every other chunk is copied byte for byte.
std::optional<juce::String> writeWavHead (juce::OutputStream& out, const WavPlan& plan);
std::optional<juce::String>
    writeWavTail (juce::OutputStream& out, const WavPlan& plan, const std::vector<ChannelPeak>& peaks);
} // namespace tv::render
