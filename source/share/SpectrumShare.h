#pragma once

#include "dsp/Scope.h"
#include "share/CoarseSpectrum.h"
#include "share/SharedTables.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace tv
{
// Keeps this instance visible to a spectrum viewer through the spectra table: a slot with a label,
// the equaliser's settings (and the viewer's requests to change them) and, while a viewer watches,
// a coarse spectrum of the output.
class SpectrumShare : private juce::Timer
{
public:
    static constexpr int kTickMs = 50;
    static constexpr int kBands = 8;

    SpectrumShare (const Scope& scope, juce::String productName);
    ~SpectrumShare() override;

    // Called when the processor is prepared: the equaliser exchange starts from here.
    void prepare (double newSampleRate, juce::AudioProcessorValueTreeState& parameters);
    void setTrackName (const juce::String& newName);

    void claim();
    void writeName();
    void timerCallback() override;

    int getSlot() const noexcept { return slot; }
    int32_t getIdentifier() const noexcept { return identifier; }
    juce::String getLabel() const;

private:
    void applyRequest (SpectraSlot& s);
    void publishEqualiser (SpectraSlot& s);
    void writeSpectrum (SpectraSlot& s);
    juce::RangedAudioParameter* bandParameter (int band, int field) const;

    const Scope& source;
    const juce::String name;
    std::atomic<std::shared_ptr<const juce::String>> trackName { std::make_shared<const juce::String>() };
    std::atomic<double> sampleRate { 48000.0 };
    const int32_t identifier;
    int32_t lastRequest = 0;
    // Hosts may rename the track from another thread while the timer works with the slot.
    std::atomic<int> slot { -1 };
    std::atomic<int> count { 1 };
    std::atomic<int> bands { 0 };
    std::atomic<juce::AudioProcessorValueTreeState*> state { nullptr };

    CoarseSpectrum spectrum;
};
} // namespace tv
