#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tv
{
// What every product of ours tells a host alike: an audio effect on one mono or stereo track
// (input and output the same), no MIDI, no tail, an editor, and one program. Hosts and format
// validators reject an unnamed program, so it is called "Default".
class VoiceEffect : public juce::AudioProcessor
{
public:
    // The main buses start with this layout (mono or stereo); hosts may switch to the other.
    explicit VoiceEffect (const juce::AudioChannelSet& defaultLayout) :
        juce::AudioProcessor (
            BusesProperties().withInput ("Input", defaultLayout, true).withOutput ("Output", defaultLayout, true))
    {
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        const auto in = layouts.getMainInputChannelSet();
        const auto out = layouts.getMainOutputChannelSet();
        return in == out && (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo());
    }

    void releaseResources() override {}
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool supportsMPE() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
};
} // namespace tv
