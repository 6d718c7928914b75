#include "companion/AutomixEditor.h"

namespace tv
{
AutomixEditor::AutomixEditor (juce::AudioProcessor& p, const AutomixCompanion& c) :
    juce::AudioProcessorEditor (p), companion (c)
{
    setLookAndFeel (&look);
    setSize (kWidth, kHeight);
    timerCallback();
    startTimer (33);
}

AutomixEditor::~AutomixEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

juce::String AutomixEditor::groupText (int members)
{
    return members == 1 ? juce::String ("Group: 1 microphone") : "Group: " + juce::String (members) + " microphones";
}

juce::String AutomixEditor::slotText (int s) { return s < 0 ? juce::String ("No slot") : "Slot " + juce::String (s); }

void AutomixEditor::timerCallback()
{
    const float w = companion.shownWeight.load (std::memory_order_relaxed);
    const int members = companion.shownGroupSize.load (std::memory_order_relaxed);
    const int s = companion.shownSlot.load (std::memory_order_relaxed);
    const float shown = std::isfinite (w) ? juce::jlimit (0.0f, 1.0f, w) : 0.0f;
    if (shown == weight && members == groupSize && s == slot)
        return;
    weight = shown;
    groupSize = members;
    slot = s;
    repaint();
}

void AutomixEditor::paint (juce::Graphics& g)
{
    g.fillAll (kBg);

    g.setColour (kCyan);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("TV Orellin Automix", 20, 10, getWidth() - 40, 28, juce::Justification::centredLeft, true);

    g.setColour (kCyan.withAlpha (juce::uint8 (0x59)));
    g.fillRect (20, 40, getWidth() - 40, 1);

    // The weight: how much of its levelling and make-up gain the microphone's instance gets.
    const auto bar = barBounds.toFloat();
    g.setColour (kPanel);
    g.fillRoundedRectangle (bar, 4.0f);
    if (weight > 0.0f)
    {
        g.setColour (kCyan);
        g.fillRoundedRectangle (bar.withWidth (std::max (8.0f, weight * bar.getWidth())), 4.0f);
    }

    g.setColour (kCream);
    g.setFont (juce::Font (12.0f));
    g.drawText ("Weight", barBounds.getX(), 46, 100, 14, juce::Justification::centredLeft, true);
    g.drawText (juce::String (weight, 2),
                barBounds.getRight() - 100,
                46,
                100,
                14,
                juce::Justification::centredRight,
                true);

    g.setColour (kCream.withAlpha (juce::uint8 (0xB3)));
    g.drawText (groupText (groupSize), 20, 96, getWidth() - 40, 16, juce::Justification::centredLeft, true);
    g.setColour (slot < 0 ? juce::Colour (0xFFFF9F43) : kCream.withAlpha (juce::uint8 (0xB3)));
    g.drawText (slotText (slot), 20, 116, getWidth() - 40, 16, juce::Justification::centredLeft, true);
}
} // namespace tv
