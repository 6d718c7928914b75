#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

// The RIFF/RF64 WAVE container as production recorders write it: the sample format, where the
// samples are, and every other chunk in file order so that it can be copied byte for byte.
namespace tv::render
{
// More channels than any recording has: a file that claims more is damaged or hostile, and
// would cost an instance per channel.
constexpr int kMaxChannels = 256;

// How one sample is stored: an integer in a container of 8 to 32 bits of which the top
// validBits count (20 in 24, 12 in 16; 0 means all), or a 32-bit float.
struct SampleFormat
{
    int bits = 16; // the container
    bool isFloat = false;
    int validBits = 0;

    int bytes() const { return bits / 8; }
    int precision() const { return validBits > 0 && validBits < bits ? validBits : bits; }
    bool operator== (const SampleFormat& other) const
    {
        return bits == other.bits && isFloat == other.isFloat && precision() == other.precision();
    }
    // "24-bit", "20-bit in 24", "32-bit float".
    juce::String describe() const
    {
        if (isFloat)
            return juce::String (bits) + "-bit float";
        return juce::String (precision()) + "-bit"
               + (precision() < bits ? " in " + juce::String (bits) : juce::String());
    }
};

using ChunkId = std::array<char, 4>;

inline bool isChunk (const ChunkId& id, const char* name) { return std::memcmp (id.data(), name, 4) == 0; }

struct WavChunk
{
    ChunkId id {};
    juce::int64 offset = 0; // of the payload, after the 8-byte header
    juce::int64 size = 0;   // payload bytes, without the pad byte
    // The payload of a chunk that describes the samples ("fmt ", "fact", "PEAK"), which the
    // output rewrites; empty for the chunks that are copied as they are.
    juce::MemoryBlock payload;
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
    // Every chunk except the container bookkeeping ("ds64") and the samples, in file order.
    std::vector<WavChunk> beforeData, afterData;
    // Bytes at the end that are no chunk (a damaged tail, a tag written without a header): the
    // output cannot keep them, and says so.
    juce::int64 strayOffset = 0, strayBytes = 0;
};

// Walks the chunks of a WAV, BWF, RF64 or BW64 file. Returns an error text when the stream is not
// such a file, is damaged, or holds a sample encoding other than 8- to 32-bit integer or 32-bit
// float PCM. A data chunk longer than the file (an interrupted recording) is cut to what is there.
std::optional<juce::String> readWavLayout (juce::InputStream& in, WavLayout& layout);

// Samples as 32-bit words: integers left-justified (the top bits hold the sample), floats as their
// bit pattern. Converting a file's format to words and back is exact.
void decodeWords (const char* src, int frameBytes, SampleFormat format, juce::int32* dest, int count) noexcept;
void encodeWords (const juce::int32* src, SampleFormat format, char* dest, int frameBytes, int count) noexcept;
} // namespace tv::render
