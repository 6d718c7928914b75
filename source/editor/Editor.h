#pragma once

#include "editor/Look.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tv
{
// The channel strip's control panel. It builds every knob, switch and frame from a list of short
// entries, one per control, so that the panel's grid and size follow from the list alone:
//   "#Title"          section header           "!id"        global bypass button
//   "_"               empty cell               "*Label:a,b" button resetting a and b to defaults
//   "id" / "id>byp"   knob (with bypass button) or switch, after an optional prefix:
//       "=" choice as combo box, "~" switch lit on its first choice (and three-state switches),
//       "|" vertical fader in a taller row, "?" knob that sleeps until clicked once;
//   "[" before and "]" after an entry open and close a framed group.
class Editor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    struct Control
    {
        int x = 0, y = 0; // cell offset in the grid
        int height = 122;
        juce::String paramId;
        bool dormant = false;
        bool grouped = false;
        juce::RangedAudioParameter* bypassParam = nullptr;
        juce::Label label;
        std::unique_ptr<juce::Slider> slider;
        std::unique_ptr<juce::ComboBox> combo;
        std::unique_ptr<juce::TextButton> button;
        std::unique_ptr<juce::ParameterAttachment> buttonAttachment;
        bool hasBypass = false;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> comboAttachment;
        juce::StringArray choices; // a switch's own copy of its texts
        juce::String bypassText;   // what a bypass button reads while the stage is out
    };

    struct Section
    {
        juce::String title;
        int y = 0;
    };

    struct MiniRef
    {
        juce::TextButton* button = nullptr;
        juce::ParameterAttachment* attachment = nullptr;
        Control* control = nullptr;
    };

    // An arc over a knob marking a live level (0..1) against the knob's travel.
    struct KnobThreshold
    {
        juce::String id;
        std::function<float()> value;
        float shown = 0.0f;
    };

    // A live text on a switch; a text starting with "!" is a warning and blinks.
    struct ButtonStatus
    {
        juce::String id;
        std::function<juce::String()> status;
        bool warn = false;
        bool phase = false;
        bool saved = false;
        juce::Colour savedButtonColour, savedTextColour;
    };

    static constexpr int kCellWidth = 104;
    static constexpr int kCellHeight = 122;
    static constexpr int kTallCellHeight = 206;
    static constexpr int kRowStep = 126;
    static constexpr int kTallRowStep = 210;
    static constexpr int kLeftColumn = 190;
    static constexpr int kHeader = 48;
    static constexpr int kTimerMs = 33;

    Editor (juce::AudioProcessor& processor,
            juce::AudioProcessorValueTreeState& state,
            juce::StringArray spec,
            juce::String title,
            juce::String brand,
            std::function<float()> meterValue,
            std::function<juce::String()> meterText);
    ~Editor() override;

    void addMiniToggle (const juce::String& knobId, const juce::String& paramId, const juce::String& text);
    void placeRings();
    void setNeonBackdrop (bool);

    // The header's note for a latency in samples at a sample rate.
    static juce::String latencyText (int samples, double sampleRate);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    // Declared first so that it outlives every control that draws with it.
    Look look;

    juce::OwnedArray<Control> controls;
    std::vector<MiniRef> minis;
    std::vector<KnobThreshold> knobThresholds;
    std::vector<ButtonStatus> buttonStatuses;
    std::vector<Section> sections;
    std::vector<std::pair<int, int>> groups;
    int columns = 1;
    std::unique_ptr<juce::TextButton> bypassButton;
    std::unique_ptr<juce::ParameterAttachment> bypassAttachment;
    juce::String title, brand;
    std::function<float()> meterValue;
    std::function<juce::String()> meterText;
    float meterFullScale = 18.0f;
    float meterTickStep = 0.0f;
    juce::Image logo;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> backdrop;

    float meterShown = 0.0f;
    juce::Rectangle<int> meterBounds;
    int shownLatency = -1;
    juce::Image backdropCache;

private:
    struct Grid; // the walk over the entries

    void addParameterControl (juce::String entry, Grid& grid);
    void addSwitch (Control& c, juce::AudioParameterChoice& choice, bool inverted);
    void addBypass (Control& c, juce::RangedAudioParameter& bypass);
    void addResetButton (const juce::String& entry, Grid& grid);
    void addGlobalBypass (const juce::String& id);
    void updateBypass (Control& c);
    void wake (Control& c);
    void updateStatuses();
    void paintMeter (juce::Graphics& g);
    void paintGroups (juce::Graphics& g);
    void paintNeon (juce::Graphics& g, juce::Rectangle<int> area);

    juce::AudioProcessorValueTreeState& state;
    std::vector<std::unique_ptr<juce::TextButton>> miniButtons;
    std::vector<std::unique_ptr<juce::ParameterAttachment>> miniAttachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace tv
