#pragma once

// Running the command-line tools and reading and writing the audio files they work on, as a user
// does.
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tv::test
{
struct ToolRun
{
    int exitCode = -1;   // -1: the program could not be started or was killed after the time out;
                         // 128 + N: signal N ended it, as a shell reports it
    juce::String output; // stdout and stderr together
    bool timedOut = false;
};

// A program run with its stdout and stderr collected through one pipe. Its stop signals start at
// their default action whatever this process ignores, as they would from a terminal.
class ToolProcess
{
public:
    ToolProcess() = default;
    ToolProcess (const ToolProcess&) = delete;
    ToolProcess& operator= (const ToolProcess&) = delete;
    ~ToolProcess()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (fd >= 0)
            ::close (fd);
    }

    bool start (const juce::String& program, const juce::StringArray& args)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        sigset_t defaults, none;
        sigemptyset (&defaults);
        sigemptyset (&none);
        for (const int signal : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
            sigaddset (&defaults, signal);
        posix_spawnattr_setsigdefault (&attributes, &defaults);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

        std::vector<std::string> strings { program.toStdString() };
        for (const auto& arg : args)
            strings.push_back (arg.toStdString());
        std::vector<char*> argv;
        for (auto& text : strings)
            argv.push_back (text.data());
        argv.push_back (nullptr);
        const int failed = ::posix_spawnp (&pid, strings[0].c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);
        ::close (fds[1]);
        if (failed != 0)
        {
            pid = -1;
            ::close (fds[0]);
            return false;
        }
        fd = fds[0];
        return true;
    }

    pid_t id() const { return pid; }

    // Collects the output until the program ends. A program still running after timeoutMs is
    // taken to hang and killed.
    ToolRun finish (int timeoutMs)
    {
        ToolRun run;
        if (pid <= 0)
            return run;
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
            {
                ::kill (pid, SIGKILL);
                run.timedOut = true;
                break;
            }
            pollfd readable { fd, POLLIN, 0 };
            if (::poll (&readable, 1, int (std::min<long long> (left, 1000))) <= 0)
                continue;
            char buffer[4096];
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got > 0)
                text.append (buffer, size_t (got));
            else if (got == 0 || errno != EINTR)
                break;
        }
        int status = 0;
        ::waitpid (pid, &status, 0);
        pid = -1;
        if (!run.timedOut)
            run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
        run.output = juce::String::fromUTF8 (text.data(), int (text.size()));
        return run;
    }

private:
    pid_t pid = -1;
    int fd = -1;
};

inline ToolRun runTool (const juce::String& program, const juce::StringArray& args, int timeoutMs = 600000)
{
    ToolProcess process;
    if (!process.start (program, args))
        return {};
    return process.finish (timeoutMs);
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

// White noise on every channel, each channel its own seed from seed up.
inline juce::AudioBuffer<float> noiseChannels (int channels, int length, float amplitude, unsigned seed)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
    {
        const auto n = whiteNoise (length, amplitude, seed + unsigned (c));
        b.copyFrom (c, 0, n.data(), length);
    }
    return b;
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

    // Every file under folder, hidden ones too (a partial output is hidden).
    static juce::StringArray filesUnder (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
            names.add (f.getRelativePathFrom (folder));
        names.sort (false);
        return names;
    }
};
} // namespace tv::test
