#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tv
{
// The small pill buttons beside a band handle (solo, bypass): filled in their colour when on,
// outlined when off.
struct SoloPill
{
    static void paint (juce::Graphics& g, juce::Rectangle<float> r, bool on, juce::Colour c, const char* text);
};
} // namespace tv
