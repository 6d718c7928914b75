#pragma once

#include "Processor/VoiceEffect.h"
#include "companion/AutomixCompanion.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tv
{
// "TV Orellin Automix": the companion as a plug-in, inserted on each microphone's track directly
// before TV Orellin. It passes its audio through untouched and without latency; all its instances
// in a host process form one automix group.
class AutomixProcessor : public VoiceEffect
{
public:
    explicit AutomixProcessor (const juce::AudioChannelSet& defaultLayout = juce::AudioChannelSet::stereo());

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "TV Orellin Automix"; }
    juce::AudioProcessorEditor* createEditor() override;

    // Nothing to save: the group and the slot are found anew in every session.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    AutomixCompanion companion;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomixProcessor)
};
} // namespace tv
