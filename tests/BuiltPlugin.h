#pragma once

// The built VST3 bundle, loaded through JUCE's own plug-in hosting as a DAW loads it.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tv::test
{
// Null (with a test failure) when the bundle cannot be found or loaded.
inline std::unique_ptr<juce::AudioPluginInstance> loadBuiltVst3 (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format.findAllTypesForFile (descriptions, ORELLIN_VST3_PATH);
    EXPECT_EQ (descriptions.size(), 1) << ORELLIN_VST3_PATH;
    if (descriptions.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*descriptions[0], rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
} // namespace tv::test
