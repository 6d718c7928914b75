#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// What the command-line tools share: reading numbers and setting parameters from text.
namespace tv::render
{
// A finite number filling the whole (trimmed) text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

juce::String quoted (const juce::String& s);

// A value without trailing zeros: 40, 0.25.
juce::String formatValue (float v);

// Sets a parameter from a value in its own units (or, for a choice, its index or exact text).
// Returns an error text when the id or the value is not accepted.
std::optional<juce::String>
    applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value);
} // namespace tv::render
