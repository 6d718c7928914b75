#pragma once

#include "Preset.h"

#include <vector>

// The factory presets in the plug-in formats' own preset files, each made from the plug-in's state
// block as the preset sets it.
namespace tv::presets
{
// The URI of a preset of the LV2 plug-in pluginUri.
juce::String lv2PresetUri (const juce::String& pluginUri, const tv::render::Preset& preset);

// presets.ttl: one pset:Preset per preset, its state as the LV2 wrapper stores it (the state block,
// under the key "<plugin URI>:StateString") with every parameter's value beside it as an xsd:float.
juce::String lv2PresetsTtl (const juce::String& pluginUri, const std::vector<tv::render::Preset>& presets);

// The manifest with the presets listed (a manifest already listing them is brought up to date).
juce::String lv2Manifest (const juce::String& manifest,
                          const juce::String& pluginUri,
                          const std::vector<tv::render::Preset>& presets);

// The VST3 component's class id as a preset file's header writes it (32 hexadecimal digits) for the
// framework's plug-in with these manufacturer and plug-in codes.
juce::String vst3ClassId (const juce::String& manufacturerCode, const juce::String& pluginCode);

// A .vstpreset file: the header, the component state ("Comp") and the meta information ("Info").
juce::MemoryBlock vstPreset (const juce::String& classId,
                             const juce::String& pluginName,
                             const juce::String& category,
                             const tv::render::Preset& preset);
} // namespace tv::presets
