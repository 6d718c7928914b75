#pragma once

#include "ChannelRender.h"
#include "companion/AutomixCompanion.h"

#include <memory>
#include <vector>

namespace tv::render
{
// The automix of a host, offline: a companion before every instance of a file, all in one group,
// writing the real mic table (of this run's private folder) for the instance to find by its key.
// The law runs once per segment, in lock step over every instance's channel, on one thread; each
// instance then writes its slot just before its own block. So the weights, and the output, do not
// depend on how the instances are spread over threads.
class AutomixRender
{
public:
    AutomixRender (const std::vector<std::vector<int>>& channels, int blockSize);
    ~AutomixRender();

    // Wraps the plan's hooks: instances get "Automix Sync" on and their key, the segments feed the
    // companions. The plan's hooks keep the automix alive as long as the plan.
    static void attach (ChannelPlan& plan);

private:
    void segment (const juce::AudioBuffer<float>& input, juce::int64 position);
    void block (int instance, juce::int64 position);

    std::vector<std::vector<int>> channels;
    int blockSize;
    AutomixGroup group;
    std::vector<std::unique_ptr<AutomixCompanion>> companions;
    std::vector<int32_t> keys;
    // The instances, for their sample rate: the companions are prepared at the first segment,
    // when the instances have been.
    std::vector<juce::AudioProcessor*> processors;
    bool prepared = false;

    // The current segment: its first frame, its first channel per instance, and per instance the
    // weight of each of its blocks.
    juce::int64 segmentStart = -1;
    int segmentLength = 0;
    juce::AudioBuffer<float> firstChannels;
    std::vector<std::vector<float>> weights;
};
} // namespace tv::render
