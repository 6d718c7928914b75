#include "companion/AutomixProcessor.h"

#include "companion/AutomixEditor.h"

namespace tv
{
AutomixProcessor::AutomixProcessor (const juce::AudioChannelSet& defaultLayout) :
    juce::AudioProcessor (
        BusesProperties().withInput ("Input", defaultLayout, true).withOutput ("Output", defaultLayout, true)),
    companion (AutomixGroup::process(), MicSlotClaims::process(), micTable().get())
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

bool AutomixProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* AutomixProcessor::createEditor() { return new AutomixEditor (*this, companion); }
} // namespace tv
