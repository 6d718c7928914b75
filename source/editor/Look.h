#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tv
{
// The theme every window of the plug-in draws with.
inline const juce::Colour kBg { 0xFF10131C };
inline const juce::Colour kPanel { 0xFF181D2A };
inline const juce::Colour kCyan { 0xFF19F0D8 };
inline const juce::Colour kCream { 0xFFF7ECD2 };
inline const juce::Colour kBlue { 0xFF3D8BFF };
inline const juce::Colour kDynOrange { 0xFFFF9F43 };

// The smallest font height the window draws text in: its capitals and digits stay 6 px tall at the
// 75 % zoom, where a smaller text turns into a smudge.
inline constexpr float kSmallText = 13.0f;

// Where a knob's ring and body lie inside the area the slider gives it. The editor draws its
// overlays on the same ring, so both read it from here.
struct KnobGeometry
{
    float cx = 0, cy = 0;
    float radius = 0;     // knob body
    float ringRadius = 0; // value arc

    static KnobGeometry inside (juce::Rectangle<float> area);
};

// Strokes the arc of a ring between two angles (clockwise from twelve o'clock) 5 px wide.
void strokeRingArc (juce::Graphics& g, const KnobGeometry& k, float fromAngle, float toAngle);

// Dark, flat-with-depth look: a colour table over the standard look and its own knob, button and
// combo box drawing. Buttons with the property "tvFlat" get a flat face, "tvPower" a power symbol.
// Every component of the window draws with it, so a colour reads the same wherever it appears and
// whether or not the component has the keyboard focus.
class Look : public juce::LookAndFeel_V4
{
public:
    Look();

    // Button and combo box texts never go below kSmallText.
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    // A value box opens its text field on a double-click, so that a stray click never does.
    juce::Label* createSliderTextBox (juce::Slider& slider) override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g,
                         juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics& g,
                       int width,
                       int height,
                       bool isButtonDown,
                       int buttonX,
                       int buttonY,
                       int buttonW,
                       int buttonH,
                       juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float rotaryStartAngle,
                           float rotaryEndAngle,
                           juce::Slider& slider) override;
};
} // namespace tv
