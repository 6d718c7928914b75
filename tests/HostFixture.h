#pragma once

// Loading the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a DAW would.
#include "MessageLoop.h"
#include "Processor/OrellinProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::test
{
enum class Format
{
    vst3,
    lv2
};

// A bundle as a host finds it: a VST3 by its path, an LV2 by its URI in the folder that holds it.
struct Bundle
{
    Format format;
    juce::String path, uri;
};

inline const Bundle kVst3Bundle { Format::vst3, ORELLIN_VST3_PATH, {} };
inline const Bundle kLv2Bundle { Format::lv2, ORELLIN_LV2_PATH, ORELLIN_LV2_URI };
inline const Bundle kLv2MonoBundle { Format::lv2, ORELLIN_LV2_MONO_PATH, ORELLIN_LV2_MONO_URI };

// Finds the bundle's one plug-in and makes instances of it.
class PluginLoader
{
public:
    explicit PluginLoader (const Bundle& bundle)
    {
        juce::String identifier = bundle.path;
        if (bundle.format == Format::vst3)
            format = std::make_unique<juce::VST3PluginFormat>();
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            format->searchPathsForPlugins (
                juce::FileSearchPath (juce::File (bundle.path).getParentDirectory().getFullPathName()),
                false,
                false);
            identifier = bundle.uri;
        }
        format->findAllTypesForFile (descriptions, identifier);
        EXPECT_EQ (descriptions.size(), 1) << identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int block = 512)
    {
        if (descriptions.size() != 1)
            return nullptr;
        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    const juce::PluginDescription* description() const { return descriptions[0]; }

private:
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

// What a host's run loop does between calls: one processed block (an LV2 plug-in reports its latency
// and parameter values after a run) and the messages a VST3 plug-in posts to its host.
inline void settle (juce::AudioPluginInstance& plugin, int block = 512)
{
    juce::AudioBuffer<float> silence (std::max (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                      block);
    silence.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (silence, midi);
    const auto until = juce::Time::getMillisecondCounter() + 200;
    while (juce::Time::getMillisecondCounter() < until)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

// The plug-in's own parameters as the host lists them. An LV2 host adds a control for the format's
// "enabled" port, which is left out here; a VST3 host's bypass is the plug-in's own "Bypass".
inline juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    auto own = p.getParameters();
    if (p.getPluginDescription().pluginFormatName == "LV2")
        own.removeFirstMatchingValue (p.getBypassParameter());
    return own;
}

inline juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : ownParameters (p))
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

} // namespace tv::test
