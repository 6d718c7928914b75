#pragma once

#include "AudioFiles.h"
#include "SampleEncoder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv::render
{
// What each instance hears before the render, without a reset in between, so that the noise
// reducer starts with the channel's floor instead of learning it from the first words.
struct Learn
{
    enum class Mode
    {
        none,
        quietest, // the quietest two seconds of the instance's channels
        range     // [start, end) in seconds
    };
    Mode mode = Mode::none;
    double start = 0, end = 0;
};

// How one file is rendered: which channels each processor instance takes (one or two); the
// channels no instance takes pass through unchanged.
struct ChannelPlan
{
    std::vector<std::vector<int>> instances; // 0-based channels per instance

    // A processor with its settings applied, not yet prepared. Called by prepare().
    std::function<std::unique_ptr<juce::AudioProcessor> (int instance)> makeProcessor;
    // Before each host block of an instance, on the thread rendering it; position is the file
    // frame of the block's first input sample (it runs ahead of the output by the latency).
    // Returns how many of the wanted samples the block takes (at least 1), so a hook can end a
    // block where something is due. Not called while the instance learns.
    std::function<int (int instance, juce::AudioProcessor&, juce::int64 position, int wanted)> beforeBlock;
    // Once per segment, before any instance renders it, with every channel of its input.
    std::function<void (const juce::AudioBuffer<float>& input, juce::int64 position)> beforeSegment;

    int blockSize = 512;
    int segmentBlocks = 16; // 1 makes beforeSegment a per-block hook
    bool keepLatency = false;
    Learn learn;
};

// Renders a file in segments. Within a segment the instances are independent, so runInstance
// may be called for every instance at once from different threads; prepare and nextSegment run
// on one thread at a time. The output is the same whatever the threads.
class ChannelRender
{
public:
    ChannelRender (ChannelPlan plan, AudioInput& input, AudioOutput& output, SampleFormat outputFormat);

    // Creates and prepares the instances, runs the learning pass and reads the first segment.
    // Call on the message thread (processors start timers there).
    std::optional<juce::String> prepare();

    int numInstances() const { return static_cast<int> (processors.size()); }
    void runInstance (int index);

    // Writes the segment every instance has rendered and reads the next. False once the file is
    // complete or has failed (then error holds why).
    bool nextSegment();

    // prepare() and every segment on the calling thread.
    std::optional<juce::String> renderAll();

    double progress() const { return total > 0 ? double (done.load()) / double (total) : 1.0; }
    juce::int64 lengthWithLatency() const { return total; }

    std::optional<juce::String> error;
    std::vector<ClipCount> clips; // per channel

private:
    ChannelPlan plan;
    AudioInput& input;
    AudioOutput& output;
    SampleFormat outputFormat;

    std::vector<std::unique_ptr<juce::AudioProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> buffers; // per instance, one segment
    std::vector<juce::MidiBuffer> midi;
    std::vector<int> owner; // per channel: its instance, or -1 when it passes through
    std::vector<std::vector<juce::int32>> words, passed, written;
    std::vector<juce::int32*> wordPointers, passedPointers;
    juce::AudioBuffer<float> hookInput;

    int latency = 0, segment = 0, length = 0;
    juce::int64 skip = 0, total = 0, position = 0;
    std::atomic<juce::int64> done { 0 };
    bool learned = false;

    std::optional<juce::String> learn();
    std::vector<juce::int64> quietestStarts (juce::int64 stretch);
    void feed (int instance, juce::int64 start, juce::int64 count);
    bool readSegment();
    bool writeSegment();
};
} // namespace tv::render
