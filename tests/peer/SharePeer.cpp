// A stand-in for the programs that meet an instance through the shared tables, for the tests:
//   companion  writes one microphone slot the way an automix companion does
//   instance   hosts one processor that plays a repeated block and reports what it sees
//   exit       a host that ends the process with instances alive, their timers still running on
//              its message thread; writes the report file as the very last step of a clean exit
// The first two run until the stop file appears (or a minute has passed, so a failed test leaves
// nothing).

#include "Processor/OrellinProcessor.h"

#include <juce_events/juce_events.h>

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
    else
    {
        std::fputs ("usage: orellin-share-peer companion|instance|exit --KEY VALUE ...\n", stderr);
        return 2;
    }

    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}
