#pragma once

#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

// A preset: a full set of the plug-in's parameters, written as the ids and values a dialogue editor
// would give --set, of which every parameter it does not name keeps its default. Its text, one
// statement a line, "#" starting a comment:
//   label = Lavalier Under Clothing    what hosts show (required)
//   description = ...                   one sentence on what it is for (optional)
//   hpf = 100                           a parameter in its own units; a choice by its text
namespace tv::render
{
struct Preset
{
    juce::String name; // the file's name without ".preset": what --preset takes
    juce::String label, description;
    Settings settings;
};

// Reads a preset's text. The settings are checked against the parameters (ids, ranges, choices) on a
// fresh processor, so a preset that parses is one every host can load.
std::optional<juce::String> parsePreset (const juce::String& text, const juce::String& name, Preset& preset);
std::optional<juce::String> readPresetFile (const juce::File& file, Preset& preset);

// The presets that come with the plug-in, built in from the repository's presets folder, by name.
const std::vector<Preset>& factoryPresets();

// A factory preset by name (or label, either without regard to case) or, when the text names a file
// (it has a "/" or ends in ".preset"), that file.
std::optional<juce::String> findPreset (const juce::String& nameOrFile, Preset& preset);

// Every parameter to its default, then the preset's values.
std::optional<juce::String> applyPreset (juce::AudioProcessor& processor, const Preset& preset);

// The preset's every parameter as a raw value (a choice's index), in the processor's order.
std::vector<std::pair<juce::String, float>> presetValues (const Preset& preset);

// The state block a host stores for the plug-in set as the preset.
juce::MemoryBlock presetState (const Preset& preset);
} // namespace tv::render
