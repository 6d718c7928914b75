#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

namespace tv
{
// How a float parameter reads and is typed, in hosts and in the window's value boxes alike: its
// value with as many decimals as its step has, then its unit ("4.5 dB", "120 Hz"). Typed text is a
// number, optionally followed by the unit: "-4.5", "+3 dB", "1,2". Hz also take kHz ("3k",
// "3 kHz"), ms also seconds ("0.2 s").

// The decimals a step shows: 0.1 gives 1, 0.01 gives 2, 1 gives 0.
int decimalsOf (float interval);

juce::String valueText (double value, int decimals, const juce::String& unit);

// A typed value in a unit, or nothing when the text is none (junk, a foreign unit, not finite).
std::optional<double> parseValue (const juce::String& text, const juce::String& unit);

// A float parameter whose text carries its unit. Text that is no value leaves the parameter where
// it is, rather than sending it to 0 as the framework's default reading would.
std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::ParameterID& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               const juce::String& unit);
} // namespace tv
