#pragma once

#include "Processor/VoiceEffect.h"

namespace tv
{
// "TV Orellin Viewer" as a plug-in, so that the viewer can sit on any bus of a host: its window is
// the viewer; its audio passes through untouched and without latency.
class ViewerProcessor : public VoiceEffect
{
public:
    explicit ViewerProcessor (const juce::AudioChannelSet& defaultLayout = juce::AudioChannelSet::stereo());

    void prepareToPlay (double, int) override {}
    // Input and output share the buffer: leaving it alone passes the audio through bit for bit.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "TV Orellin Viewer"; }
    juce::AudioProcessorEditor* createEditor() override;

    // Nothing to save: the instances and their equalisers are found anew in every session.
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewerProcessor)
};
} // namespace tv
