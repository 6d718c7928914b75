/*
 * Draws a pill in one call and keeps no state: when on, fill and outline take the given colour and
 * the text turns to the background colour.
 */
#include "eq/SoloPill.h"

#include "editor/Look.h"

namespace tv
{
void SoloPill::paint (juce::Graphics& g, juce::Rectangle<float> r, bool on, juce::Colour c, const char* text)
{
    g.setColour (on ? c : kBg);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (on ? c : kCream.withAlpha (juce::uint8 (0xCC)));
    g.drawRoundedRectangle (r, 4.0f, 1.2f);
    g.setColour (on ? kBg : kCream);
    g.setFont (juce::Font (kSmallText, juce::Font::bold));
    g.drawFittedText (text, r.toNearestInt(), juce::Justification::centred, 1, 0.8f);
}
} // namespace tv
