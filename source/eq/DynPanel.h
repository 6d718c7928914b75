#pragma once

#include "dsp/DynEq.h"
#include "eq/MiniBar.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tv
{
// The small panel the EQ drawer hangs under the selected band: its number, frequency, gain and Q (or
// shelf slope), shape, and the dynamic controls (DYN, AUTO, range, threshold, attack, release) with
// the band's live level, threshold and gain change from the dynamic EQ engine. A double-click on the
// frequency, gain or Q takes a typed value.
class DynPanel : public juce::Component, public juce::Timer
{
public:
    static constexpr int kCompactWidth = 256;
    static constexpr int kWideWidth = 830;
    static constexpr int kHeight = 62;
    static constexpr int kTimerMs = 50;
    static constexpr float kMeterFloorDb = -70.0f;

    DynPanel (juce::AudioProcessorValueTreeState& state, DynEq& dynEq);
    ~DynPanel() override;

    // A field of the bound band in its own units, and a change of it as one host gesture.
    float par (const char* field) const;
    void setPar (const char* field, float value);
    juce::RangedAudioParameter* parameter (const char* field) const;

    // Binds the panel to a band (attachments and bars), or releases every attachment for -1.
    void bindBand (int newBand);

    void layout();
    // The texts of the frequency, gain and Q fields for the bound band, and which of them it shows.
    void refreshFields();
    // A value typed into a field: applied as one change when it reads as one, else dropped.
    void typed (juce::Label& field);
    // Switches threshold, attack and release to manual, keeping the values the automatic mode uses.
    void goManual (bool copyThreshold);
    void autoClicked();
    bool isDynamic() const { return hasGain && dynButton.getToggleState(); }

    // The automatic attack and release for a band frequency, and the threshold a meter x asks for.
    static float autoAttackMs (float freq);
    static float autoReleaseMs (float freq);
    float thresholdAt (float x) const;
    juce::Rectangle<int> meterHitArea() const { return meterArea.expanded (4, 9); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void timerCallback() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onLayout;
    // Called before a typed value changes the band, so that the graph's undo can record it.
    std::function<void()> onBandEdit;
    int band = -1;
    juce::AudioProcessorValueTreeState& state;
    DynEq& dynEq;
    juce::TextButton dynButton { "DYN" };
    juce::TextButton autoButton { "AUTO" };
    bool thresholdDragging = false;
    FineDrag thresholdDrag; // a tenth as far while Shift is down
    MiniBar rangeBar { "Range" };
    MiniBar thresholdBar { "Threshold" };
    MiniBar attackBar { "Attack" };
    MiniBar releaseBar { "Release" };
    juce::Label frequencyField, gainField, qField;
    juce::ComboBox shapeBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> shapeAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> dynAttachment;
    juce::Rectangle<int> meterArea;
    bool hasGain = true;

    // Where the band's texts sit, so that the widest of them fit: "Band 8" and the three fields.
    static inline const juce::Rectangle<int> kTitleBox { 12, 10, 50, 16 };
    static inline const juce::Rectangle<int> kFrequencyBox { 62, 10, 62, 16 };
    static inline const juce::Rectangle<int> kGainBox { 128, 10, 56, 16 };
    static inline const juce::Rectangle<int> kQBox { 124, 33, 64, 16 };

private:
    bool isOn (const char* field) const { return par (field) > 0.5f; }
    bool showsQ() const;
    float liveThreshold() const;

    bool dynShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DynPanel)
};
} // namespace tv
