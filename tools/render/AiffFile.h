#pragma once

#include "WavFile.h"

// The AIFF and AIFF-C container, checked before JUCE's reader sees it: that reader trusts every
// count and size in the file, and a damaged or hostile one crashes or stalls it.
namespace tv::render
{
struct AiffLayout
{
    int channels = 0;
    SampleFormat format;
    juce::int64 frames = 0; // what the sound chunk holds, after an interrupted recording too
};

// Walks the chunks as JUCE's reader does and checks every size and count against the file's real
// length. Returns an error text when the stream is not an AIFF file, is damaged, or holds an
// encoding JUCE cannot decode.
std::optional<juce::String> readAiffLayout (juce::InputStream& in, AiffLayout& layout);
} // namespace tv::render
