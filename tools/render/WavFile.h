#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

// The RIFF/RF64 WAVE container as production recorders write it: the sample format, where the
// samples are, and every other chunk in file order so that it can be copied byte for byte.
namespace tv::render
{
// How one sample is stored: an integer of 8 to 32 bits, or a 32-bit float.
struct SampleFormat
{
    int bits = 16;
    bool isFloat = false;

    int bytes() const { return bits / 8; }
    bool operator== (const SampleFormat&) const = default;
    juce::String describe() const { return juce::String (bits) + (isFloat ? "-bit float" : "-bit"); }
};

using ChunkId = std::array<char, 4>;

struct WavChunk
{
    ChunkId id {};
    juce::int64 offset = 0; // of the payload, after the 8-byte header
    juce::int64 size = 0;   // payload bytes, without the pad byte
};

struct WavLayout
{
    bool rf64 = false;
    int channels = 0;
    double rate = 0;
    SampleFormat format;
    juce::MemoryBlock fmt; // the format chunk's payload as stored
    juce::int64 dataOffset = 0, dataSize = 0;
    juce::int64 frames = 0;
    // Every chunk except the container bookkeeping ("ds64") and the samples, in file order; the
    // format and "fact" chunks are kept as place holders for their rewritten versions.
    std::vector<WavChunk> beforeData, afterData;
};

// Walks the chunks of a WAV, BWF, RF64 or BW64 file. Returns an error text when the stream is not
// such a file or holds a sample encoding other than 8- to 32-bit integer or 32-bit float PCM. A
// data chunk longer than the file (an interrupted recording) is cut to what is there.
std::optional<juce::String> readWavLayout (juce::InputStream& in, WavLayout& layout);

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

// Writes everything up to the first sample; the caller then writes exactly frames of interleaved
// samples and calls writeWavTail.
std::optional<juce::String> writeWavHead (juce::OutputStream& out, const WavPlan& plan);
std::optional<juce::String> writeWavTail (juce::OutputStream& out, const WavPlan& plan);

// Samples as 32-bit words: integers left-justified (the top bits hold the sample), floats as their
// bit pattern. Converting a file's format to words and back is exact.
void decodeWords (const char* src, int frameBytes, SampleFormat format, juce::int32* dest, int count) noexcept;
void encodeWords (const juce::int32* src, SampleFormat format, char* dest, int frameBytes, int count) noexcept;
} // namespace tv::render
