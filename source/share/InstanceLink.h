#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace tv
{
// The voice settings of the instances in one process that are set to "Linked".
struct LinkStore
{
    std::array<std::atomic<float>, 32> values {};
    std::atomic<int32_t> generation { 0 };
    std::atomic<int32_t> members { 0 };
};

// One store per process, outliving every instance: never destroyed, as a host may end the process
// while instances' timers still run.
template <int Version>
LinkStore& linkStore()
{
    static auto* store = new LinkStore();
    return *store;
}

// The voice settings that linked instances share.
const juce::StringArray& linkedParameterIds();

// Keeps this instance's voice settings equal to the linked group's while "link" is "Linked": a
// change here is published, a change elsewhere adopted. Ticks every 100 ms on the message thread
// and runs the per-tick callback (the automix-sync step) first, whatever "link" says.
class InstanceLink : public juce::Timer
{
public:
    static constexpr int kTickMs = 100;

    InstanceLink (juce::AudioProcessorValueTreeState& state, LinkStore& store, const juce::StringArray& ids);
    ~InstanceLink() override;

    void timerCallback() override;
    bool isJoined() const noexcept { return joined; }

    std::function<void()> onTick;

private:
    void publish();
    void adopt();

    LinkStore& store;
    const juce::StringArray identifiers;
    std::atomic<float>* linkValue = nullptr;
    std::vector<std::atomic<float>*> rawValues;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<float> lastValues;
    int32_t lastGeneration = 0;
    bool joined = false;
};
} // namespace tv
