#pragma once

#include "companion/AutomixCompanion.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tv
{
// "TV Orellin Automix": the companion as a plug-in, inserted on each microphone's track directly
// before TV Orellin. It passes its audio through untouched and without latency; all its instances
// in a host process form one automix group.
class AutomixProcessor : public juce::AudioProcessor
{
public:
    // The main buses start with this layout (mono or stereo); hosts may switch to the other.
    explicit AutomixProcessor (const juce::AudioChannelSet& defaultLayout = juce::AudioChannelSet::stereo());

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    const juce::String getName() const override { return "TV Orellin Automix"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    // Nothing to save: the group and the slot are found anew in every session.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    AutomixCompanion companion;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomixProcessor)
};
} // namespace tv
