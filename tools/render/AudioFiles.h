#pragma once

#include "WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <memory>
#include <optional>

// Audio files read and written as 32-bit sample words (see WavFile.h), so that a channel passed
// through is bit-exact in every format. WAV files go through our own chunk reader and writer,
// which keep their metadata; AIFF files go through JUCE once our own check has passed them.
namespace tv::render
{
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    int channels = 0;
    double rate = 0;
    juce::int64 frames = 0;
    SampleFormat format;
    bool isWav = false;
    // What the user should know about the file that does not stop the render, one line each.
    juce::StringArray notes;

    // Frames [start, start + count) of every channel; frames outside the file read as zero.
    virtual bool readWords (juce::int64 start, int count, juce::int32* const* dest) = 0;

    // The WAV chunks and the stream to copy them from, or null for other files.
    virtual const WavLayout* wavLayout() const { return nullptr; }
    virtual juce::InputStream* stream() { return nullptr; }
    // What JUCE read of an AIFF file's markers, comments and instrument chunk.
    virtual juce::StringPairArray metadata() const { return {}; }
};

class AudioOutput
{
public:
    virtual ~AudioOutput() = default;

    // Interleaves and writes count frames of every channel.
    virtual bool writeWords (const juce::int32* const* words, int count) = 0;
    // Writes what follows the samples and closes the file.
    virtual std::optional<juce::String> finish() = 0;
};

// Opens a WAV, RF64 or AIFF file. Error texts read after the quoted file name; a RIFF/WAVE file
// that our reader refuses is refused, never read by JUCE without its chunks.
std::unique_ptr<AudioInput> openAudioInput (const juce::File& file, juce::String& error);

// A WAV file with the input's chunks; error texts give the system's reason.
std::unique_ptr<AudioOutput> createWavOutput (const juce::File& file, const WavPlan& plan, juce::String& error);

// An AIFF file in an integer format with the input's markers. Error texts give the reason.
std::unique_ptr<AudioOutput>
    createAiffOutput (const juce::File& file, const AudioInput& input, SampleFormat format, juce::String& error);

// A float sample from a word of the given format, and back (with clipping for integers; a
// non-finite value becomes zero). The float scale is 1.0 at full scale.
inline float wordToFloat (juce::int32 word, SampleFormat format) noexcept
{
    return format.isFloat ? std::bit_cast<float> (word) : float (word) * (1.0f / 2147483648.0f);
}
} // namespace tv::render
