#pragma once

#include "dsp/Biquad.h"
#include "dsp/FreeEq.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace tv
{
// The processing side of the eight-band free equaliser, each band optionally dynamic.
class DynEq
{
public:
    static constexpr int kBands = 8;

    // Appends the equaliser's parameters: the global switch, then six fields per band, then the
    // eight dynamic fields per band.
    static void addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                           const juce::String& idPrefix,
                           const juce::String& namePrefix);

    // Looks up the band parameters; call from prepareToPlay.
    void attach (juce::AudioProcessorValueTreeState& state);
    // Sizes and clears every band for the sample rate.
    void prepare (double sampleRate);
    // Runs the bands over channels 0 and 1 of the block, in place.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    // Plays only the part of the output that band soloBand (0..7) acts on; any other value ends
    // the audition.
    void processSolo (int soloBand, float* const* channels, int numChannels, int numSamples) noexcept;

    // Per-band meters, written by the audio thread once per block.
    std::array<std::atomic<float>, kBands> dynGainDb {};
    std::array<std::atomic<float>, kBands> dynLevelDb {};
    std::array<std::atomic<float>, kBands> dynThresholdDb {};
};
} // namespace tv
