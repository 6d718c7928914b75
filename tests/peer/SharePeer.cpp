// A stand-in for the programs that meet an instance through the shared tables, for the tests:
//   companion  writes one microphone slot the way an automix companion does
//   instance   hosts one processor that plays a repeated block and reports what it sees
//   exit       a host that ends the process with instances alive, their timers still running on
//              its message thread; writes the report file as the very last step of a clean exit
//   automix    hosts tracks of "TV Orellin Automix" before "TV Orellin" playing talkers in turns
//   talker     hosts one processor on a named track playing a voice through a bright or dull
//              microphone in real time; reports its equaliser, and when asked records its output
//              or saves its state
// companion, instance, automix and talker run until the stop file appears (or a minute has passed,
// so a failed test leaves nothing).

#include "../TalkerSignals.h"
#include "Processor/OrellinProcessor.h"
#include "companion/AutomixProcessor.h"

#include <juce_events/juce_events.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kSampleRate = 48000;

struct Args
{
    juce::StringPairArray values;
    juce::String mode;

    juce::String get (const char* key, const char* fallback = "") const
    {
        return values.getAllKeys().contains (key) ? values[key] : juce::String (fallback);
    }
};

// The block both sides fingerprint: seeded noise, so companion and instance agree on it.
std::vector<float> seededBlock (int seed, int size)
{
    juce::Random random (seed);
    std::vector<float> block (static_cast<size_t> (size));
    for (auto& x : block)
        x = (random.nextFloat() * 2.0f - 1.0f) * 0.1f;
    return block;
}

class Companion : public juce::Timer
{
public:
    explicit Companion (const Args& a) :
        slot (a.get ("--slot", "0").getIntValue()), gain (uint32_t (a.get ("--gain", "65535").getLargeIntValue())),
        key (a.get ("--key", "0").getIntValue()), stop (a.get ("--stop"))
    {
        const auto block = seededBlock (a.get ("--seed", "1").getIntValue(), a.get ("--block", "480").getIntValue());
        print = tv::audioFingerprint (block.data(), int (block.size()));
        startTimer (50);
    }

    void timerCallback() override
    {
        auto* table = tv::micTable().get();
        if (table == nullptr || stop.existsAsFile())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        tv::storeShared (table->channelKey[slot], key);
        tv::storeShared (table->micGain[slot], gain);
        tv::storeShared (table->micDelay[slot], int32_t (480));
        tv::storeShared (table->micPrint[slot], print);
        tv::storeShared (table->micTime[slot], tv::nowMs());
    }

private:
    int slot;
    uint32_t gain;
    int32_t key;
    uint32_t print = 0;
    juce::File stop;
};

class Instance : public juce::Timer
{
public:
    explicit Instance (const Args& a) :
        block (seededBlock (a.get ("--seed", "1").getIntValue(), a.get ("--block", "480").getIntValue())),
        stop (a.get ("--stop")), report (a.get ("--report")), amxOnFile (a.get ("--amx-on-file"))
    {
        processor.setRateAndBufferSizeDetails (kSampleRate, int (block.size()));
        processor.prepareToPlay (kSampleRate, int (block.size()));
        buffer.setSize (2, int (block.size()));
        auto sync = processor.link->onTick;
        processor.link->onTick = [this, sync]
        {
            sync();
            ++ticks;
        };
        startTimer (10);
    }

    void timerCallback() override
    {
        if (stop.existsAsFile())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        if (amxOnFile != juce::File() && amxOnFile.existsAsFile() && !switched)
        {
            switched = true;
            processor.state.getParameter ("amx")->setValueNotifyingHost (0.0f);
        }

        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, block.data(), int (block.size()));
        processor.processBlock (buffer, midi);
        ++blocks;

        // Reported only after the link has ticked twice: the instance has taken its baseline.
        if (ticks >= 2)
        {
            auto* amx = processor.state.getRawParameterValue ("amx");
            report.replaceWithText ("ready status=" + juce::String (processor.automixStatus.load())
                                    + " slotGain=" + juce::String (processor.slotGain, 3) + " amx="
                                    + (amx->load() < 0.5f ? "On" : "Off") + " blocks=" + juce::String (blocks) + "\n");
        }
    }

private:
    OrellinProcessor processor;
    std::vector<float> block;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::File stop, report, amxOnFile;
    int ticks = 0;
    int blocks = 0;
    bool switched = false;
};

// Exit handlers run in the reverse order of registration, and a function-local static is
// destroyed as if registered when it was built. Both handlers are registered before any instance
// exists, so they run after everything the instances built: the first lets the timers run on
// while that is gone, the last proves that the process got through.
char cleanExitPath[4096];
OrellinProcessor* instancesLeftOpen[3]; // never deleted: the host does not close them

void markCleanExit()
{
    const int fd = open (cleanExitPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        [[maybe_unused]] const auto written = write (fd, "clean exit\n", 11);
        close (fd);
    }
}

void lingerWhileTimersRun() { std::this_thread::sleep_for (std::chrono::milliseconds (400)); }

int exitWithInstancesAlive (const Args& args)
{
    std::strncpy (cleanExitPath, args.get ("--report").toRawUTF8(), sizeof (cleanExitPath) - 1);
    std::atexit (markCleanExit);
    std::atexit (lingerWhileTimersRun);

    // As in a plug-in wrapper on Linux: the framework's message thread is not the host's main thread.
    std::atomic<bool> running { false };
    std::thread messageThread (
        [&running]
        {
            juce::initialiseJuce_GUI();
            juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
            for (auto*& instance : instancesLeftOpen)
            {
                instance = new OrellinProcessor();
                instance->setRateAndBufferSizeDetails (kSampleRate, 480);
                instance->prepareToPlay (kSampleRate, 480);
            }
            running = true;
            juce::MessageManager::getInstance()->runDispatchLoop();
        });
    messageThread.detach();

    while (!running)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    std::exit (0);
}

// A host playing in real time, in blocks of 480 samples: at each tick as many blocks as the clock
// asks for since the start, a few at most after a stall. The stop file ends the process's loop.
class RealTimeHost : public juce::Timer
{
public:
    static constexpr int kBlock = 480;

    void timerCallback() override
    {
        if (stop.existsAsFile())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        beforeBlocks();
        const auto due = int64_t ((juce::Time::getMillisecondCounterHiRes() - started) * kSampleRate / 1000.0 / kBlock);
        for (int n = 0; n < 4 && blocks < due; ++n, ++blocks)
            playBlock();
        afterBlocks();
    }

protected:
    explicit RealTimeHost (juce::File stopFile) : stop (std::move (stopFile)) {}

    void startPlaying()
    {
        started = juce::Time::getMillisecondCounterHiRes();
        startTimer (5);
    }

    virtual void beforeBlocks() {}
    virtual void playBlock() = 0;
    virtual void afterBlocks() = 0;

    int64_t blocks = 0;

private:
    juce::File stop;
    double started = 0.0;
};

// A host with one track per talker, each a companion followed by an instance with "Automix Sync"
// on, playing in real time. Reports per track: the block in which the instance first synced, its
// status, the weight it takes, and the companion's slot. The first track's companion is removed
// when the remove file appears.
class AutomixHost : public RealTimeHost
{
public:
    explicit AutomixHost (const Args& a) :
        RealTimeHost (a.get ("--stop")), report (a.get ("--report")), removeFile (a.get ("--remove"))
    {
        tv::test::Talkers talkers;
        talkers.mics = a.get ("--tracks", "4").getIntValue();
        talkers.turnSamples = kSampleRate; // a turn a second
        scene = talkers.render (talkers.turnSamples * talkers.mics);
        for (int m = 0; m < talkers.mics; ++m)
        {
            auto& t = *tracks.add (new Track());
            t.companion->prepareToPlay (kSampleRate, kBlock);
            t.processor.setRateAndBufferSizeDetails (kSampleRate, kBlock);
            t.processor.prepareToPlay (kSampleRate, kBlock);
            t.processor.state.getParameter ("amx")->setValueNotifyingHost (0.0f);
            t.processor.state.getParameter ("thr")->setValueNotifyingHost (
                t.processor.state.getParameter ("thr")->convertTo0to1 (-30.0f));
        }
        startPlaying();
    }

private:
    void beforeBlocks() override
    {
        if (removeFile != juce::File() && removeFile.existsAsFile())
            tracks[0]->companion.reset();
    }

    void afterBlocks() override
    {
        juce::String text;
        for (int m = 0; m < tracks.size(); ++m)
        {
            const auto& t = *tracks[m];
            text << "track " << m << " synced-at=" << t.syncedAt << " status=" << t.processor.automixStatus.load()
                 << " gain=" << juce::String (t.processor.slotGain, 3)
                 << " slot=" << (t.companion != nullptr ? t.companion->companion.shownSlot.load() : -1) << "\n";
        }
        report.replaceWithText (text);
    }

    struct Track
    {
        std::unique_ptr<tv::AutomixProcessor> companion = std::make_unique<tv::AutomixProcessor>();
        OrellinProcessor processor;
        juce::AudioBuffer<float> buffer { 2, kBlock };
        int64_t syncedAt = -1;
    };

    void playBlock() override
    {
        const auto length = int64_t (scene[0].size());
        const auto pos = size_t ((blocks * kBlock) % length);
        for (size_t m = 0; m < size_t (tracks.size()); ++m)
        {
            auto& t = *tracks[int (m)];
            for (int c = 0; c < 2; ++c)
                t.buffer.copyFrom (c, 0, scene[m].data() + pos, kBlock);
            if (t.companion != nullptr)
                t.companion->processBlock (t.buffer, midi);
            t.processor.processBlock (t.buffer, midi);
            if (t.syncedAt < 0 && t.processor.automixStatus.load() == 2)
                t.syncedAt = blocks;
        }
    }

    juce::File report, removeFile;
    std::vector<std::vector<float>> scene;
    juce::OwnedArray<Track> tracks;
    juce::MidiBuffer midi;
};

// A track of a host: the instance gets the track's name, plays the voice loop in real time and
// reports its equaliser bands after every block. A file appearing at --record-on starts a
// recording of --seconds of its output into --record; one at --save-on writes its state block to
// --state. Both files appear complete or not at all.
class Talker : public RealTimeHost
{
public:
    explicit Talker (const Args& a) :
        RealTimeHost (a.get ("--stop")), report (a.get ("--report")), recordOn (a.get ("--record-on")),
        recordFile (a.get ("--record")), saveOn (a.get ("--save-on")), stateFile (a.get ("--state"))
    {
        voice = tv::test::voiceLoop (kSampleRate * 4,
                                     a.get ("--shelf-hz", "2500").getDoubleValue(),
                                     a.get ("--shelf-db", "0").getDoubleValue(),
                                     unsigned (a.get ("--seed", "3").getIntValue()));
        recording.setSize (1, int (a.get ("--seconds", "4").getDoubleValue() * kSampleRate));
        processor.setRateAndBufferSizeDetails (kSampleRate, kBlock);
        processor.prepareToPlay (kSampleRate, kBlock);
        juce::AudioProcessor::TrackProperties track;
        track.name = a.get ("--name", "talker");
        processor.updateTrackProperties (track);
        startPlaying();
    }

private:
    void afterBlocks() override
    {
        if (saveOn != juce::File() && saveOn.existsAsFile() && !saved)
        {
            saved = true;
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            juce::TemporaryFile temp (stateFile);
            if (temp.getFile().replaceWithData (state.getData(), state.getSize()))
                temp.overwriteTargetFileWithTemporary();
        }

        juce::String text = "ready blocks=" + juce::String (blocks) + "\n";
        for (int b = 0; b < 8; ++b)
        {
            text << "band " << b + 1;
            for (const auto* field : { "on", "f", "g", "q", "byp", "t" })
            {
                auto* p = processor.state.getParameter (tv::FreeEq::pid (b, field));
                text << " " << field << "=" << juce::String (p->convertFrom0to1 (p->getValue()), 3);
            }
            text << "\n";
        }
        report.replaceWithText (text);
    }

    void playBlock() override
    {
        buffer.setSize (2, kBlock, false, false, true);
        const auto length = int64_t (voice.size());
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = voice[size_t ((blocks * kBlock + i) % length)];
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);

        if (recordOn != juce::File() && recorded < recording.getNumSamples() && recordOn.existsAsFile())
        {
            const int n = std::min (kBlock, recording.getNumSamples() - recorded);
            recording.copyFrom (0, recorded, buffer, 0, 0, n);
            recorded += n;
            if (recorded == recording.getNumSamples())
                writeRecording();
        }
    }

    void writeRecording()
    {
        juce::TemporaryFile temp (recordFile);
        {
            std::unique_ptr<juce::OutputStream> out = std::make_unique<juce::FileOutputStream> (temp.getFile());
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (out.get(), kSampleRate, 1, 32, {}, 0));
            if (writer == nullptr)
                return;
            out.release();
            writer->writeFromAudioSampleBuffer (recording, 0, recording.getNumSamples());
        }
        temp.overwriteTargetFileWithTemporary();
    }

    juce::File report, recordOn, recordFile, saveOn, stateFile;
    OrellinProcessor processor;
    std::vector<float> voice;
    juce::AudioBuffer<float> buffer { 2, kBlock }, recording;
    juce::MidiBuffer midi;
    int recorded = 0;
    bool saved = false;
};

class Deadline : public juce::Timer
{
public:
    Deadline() { startTimer (60000); }
    void timerCallback() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};
} // namespace

int main (int argc, char** argv)
{
    Args args;
    args.mode = argc > 1 ? juce::String (argv[1]) : juce::String();
    for (int i = 2; i + 1 < argc; i += 2)
        args.values.set (argv[i], juce::String::fromUTF8 (argv[i + 1]));
    if (args.mode == "exit")
        return exitWithInstancesAlive (args);

    juce::ScopedJuceInitialiser_GUI juce;

    Deadline deadline;
    std::unique_ptr<juce::Timer> role;
    if (args.mode == "companion")
        role = std::make_unique<Companion> (args);
    else if (args.mode == "instance")
        role = std::make_unique<Instance> (args);
    else if (args.mode == "automix")
        role = std::make_unique<AutomixHost> (args);
    else if (args.mode == "talker")
        role = std::make_unique<Talker> (args);
    else
    {
        std::fputs ("usage: orellin-share-peer companion|instance|automix|talker|exit --KEY VALUE ...\n", stderr);
        return 2;
    }

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
