#include "eq/MiniBar.h"

#include "editor/Look.h"

namespace tv
{
namespace
{
constexpr int kFullDragPixels = 400;
} // namespace

MiniBar::MiniBar (const juce::String& name)
{
    label.setText (name, juce::dontSendNotification);
    label.setFont (juce::Font (kSmallText, juce::Font::bold));
    label.setColour (juce::Label::textColourId, kCream.withAlpha (juce::uint8 (0xCC)));
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    slider.setSliderStyle (juce::Slider::LinearBar);
    // Relative dragging: a press never makes the value jump to the pointer.
    slider.setSliderSnapsToMousePosition (false);
    // Takes effect because snapping is off: 100 px of travel is then a quarter of the slider's
    // length.
    slider.setMouseDragSensitivity (kFullDragPixels);
    slider.setColour (juce::Slider::trackColourId, kCyan.withAlpha (juce::uint8 (0x8C)));
    slider.setColour (juce::Slider::backgroundColourId, kBg);
    slider.setColour (juce::Slider::textBoxTextColourId, kCream);
    slider.setColour (juce::Slider::textBoxOutlineColourId, kCream.withAlpha (juce::uint8 (0x40)));
    addAndMakeVisible (slider);
}

// The attachment refers to the slider, so it has to go first.
MiniBar::~MiniBar() { attachment.reset(); }

void MiniBar::bind (juce::AudioProcessorValueTreeState& state, const juce::String& id)
{
    // The old attachment goes before the new one is built; assignment alone would briefly leave
    // two attached to the slider.
    attachment.reset();
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
    // A double-click types a value here; it must not also reset the bar to its default.
    slider.setDoubleClickReturnValue (false, 0.0);
}

void MiniBar::resized()
{
    // The label is served first: a height of 30 gives 16 for the label, 2 for the gap and 12 for
    // the bar.
    const int labelHeight = std::min (getHeight(), 16);
    const int gap = std::min (getHeight() - labelHeight, 2);
    label.setBounds (0, 0, getWidth(), labelHeight);
    valueArea = { 0, labelHeight + gap, getWidth(), std::min (getHeight() - labelHeight - gap, 20) };
    slider.setBounds (valueArea);
}

void MiniBar::paint (juce::Graphics& g)
{
    // Child components paint over this, so the text shows only while the slider is hidden. Setting
    // isAuto does not itself hide it or repaint.
    if (!isAuto)
        return;
    g.setColour (kBg);
    g.fillRect (valueArea);
    g.setColour (kCyan.withAlpha (juce::uint8 (0x59)));
    g.drawRect (valueArea, 1);
    g.setColour (kCyan);
    g.setFont (juce::Font (13.0f));
    g.drawText (autoText ? autoText() : juce::String ("auto"), valueArea, juce::Justification::centred, false);
}
} // namespace tv
