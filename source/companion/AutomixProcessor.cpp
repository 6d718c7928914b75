#include "companion/AutomixProcessor.h"

#include "companion/AutomixEditor.h"

namespace tv
{
AutomixProcessor::AutomixProcessor (const juce::AudioChannelSet& defaultLayout) :
    VoiceEffect (defaultLayout), companion (AutomixGroup::process(), MicSlotClaims::process(), micTable().get())
{
}

void AutomixProcessor::prepareToPlay (double sampleRate, int) { companion.prepare (sampleRate); }

void AutomixProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // The audio is only read: what the instance after us receives is exactly what we were given.
    const int channels = std::min (buffer.getNumChannels(), getTotalNumInputChannels());
    companion.process (buffer.getArrayOfReadPointers(), channels, buffer.getNumSamples());
}

juce::AudioProcessorEditor* AutomixProcessor::createEditor() { return new AutomixEditor (*this, companion); }
} // namespace tv
