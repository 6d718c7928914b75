#pragma once

// Running the command-line tools and reading and writing the audio files they work on, as a user
// does.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>

namespace tv::test
{
struct ToolRun
{
    int exitCode = -1;   // -1: the program could not be started
    juce::String output; // stdout and stderr together
};

inline ToolRun runTool (const juce::String& program, const juce::StringArray& args, int timeoutMs = 600000)
{
    juce::StringArray command { program };
    command.addArray (args);
    juce::ChildProcess process;
    ToolRun run;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (timeoutMs);
    run.exitCode = int (process.getExitCode());
    return run;
}

// A program on the PATH; no file when there is none.
inline juce::File findProgram (const juce::String& name)
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", ""), ":", ""))
        if (const auto file = juce::File (folder).getChildFile (name); folder.isNotEmpty() && file.existsAsFile())
            return file;
    return {};
}

struct WavData
{
    juce::AudioBuffer<float> buffer;
    double rate = 0;
    int bits = 0;
};

// An empty buffer when the file cannot be read.
inline WavData readWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    WavData data;
    if (reader == nullptr)
        return data;
    data.buffer.setSize (int (reader->numChannels), int (reader->lengthInSamples));
    reader->read (&data.buffer, 0, data.buffer.getNumSamples(), 0, true, true);
    data.rate = reader->sampleRate;
    data.bits = int (reader->bitsPerSample);
    return data;
}

inline bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, unsigned (audio.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A test with a folder of its own for the files it makes, removed afterwards.
class ToolFolderTest : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File dir;

    void SetUp() override
    {
        dir = folder.getFile();
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }
};
} // namespace tv::test
