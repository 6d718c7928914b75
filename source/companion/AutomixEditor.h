#pragma once

#include "companion/AutomixCompanion.h"
#include "editor/Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace tv
{
// The companion's small window, in the main window's look: its microphone's weight as a live bar,
// the group's size and the mic-table slot it serves.
class AutomixEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int kWidth = 320, kHeight = 150;

    AutomixEditor (juce::AudioProcessor& processor, const AutomixCompanion& companion);
    ~AutomixEditor() override;

    void paint (juce::Graphics& g) override;

    static juce::String groupText (int members);
    static juce::String slotText (int slot);

    // What is on screen, refreshed from the companion by the timer.
    float weight = 1.0f;
    int groupSize = 0;
    int slot = -1;
    juce::Rectangle<int> barBounds { 20, 62, kWidth - 40, 18 };

private:
    void timerCallback() override;

    const AutomixCompanion& companion;
    Look look;
};
} // namespace tv
