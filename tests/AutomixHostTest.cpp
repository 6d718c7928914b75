// The companion's bundles loaded through JUCE's own plug-in hosting, as a DAW would.
#include "TestSignals.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>
#include <memory>

namespace
{
struct Bundle
{
    const char* name;
    bool vst3;
    const char* path;
    const char* uri;
    int channels;
};

class AutomixHost : public ::testing::TestWithParam<Bundle>
{
};

TEST_P (AutomixHost, LoadsWithoutLatencyAndPassesAudioThroughBitExact)
{
    const auto b = GetParam();
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier = b.path;
    if (b.vst3)
        format = std::make_unique<juce::VST3PluginFormat>();
    else
    {
        format = std::make_unique<juce::LV2PluginFormat>();
        format->searchPathsForPlugins (
            juce::FileSearchPath (juce::File (b.path).getParentDirectory().getFullPathName()),
            false,
            false);
        identifier = b.uri;
    }
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, identifier);
    ASSERT_EQ (descriptions.size(), 1) << identifier;

    juce::String error;
    auto plugin = format->createInstanceFromDescription (*descriptions[0], 48000.0, 480, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_TRUE (plugin->getName().startsWith ("TV Orellin Automix")) << plugin->getName();
    EXPECT_EQ (plugin->getTotalNumInputChannels(), b.channels);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), b.channels);
    plugin->prepareToPlay (48000.0, 480);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (b.channels, 480), original;
    juce::MidiBuffer midi;
    for (int block = 0; block < 10; ++block)
    {
        for (int c = 0; c < b.channels; ++c)
        {
            const auto noise = tv::test::whiteNoise (480, 0.5f, unsigned (block * 3 + c));
            buffer.copyFrom (c, 0, noise.data(), 480);
        }
        original.makeCopyOf (buffer);
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < b.channels; ++c)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (c), original.getReadPointer (c), sizeof (float) * 480), 0)
                << b.name << " channel " << c << " block " << block;
    }
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (
    Bundles,
    AutomixHost,
    ::testing::Values (Bundle { "VST3", true, ORELLIN_AUTOMIX_VST3_PATH, "", 2 },
                       Bundle { "LV2", false, ORELLIN_AUTOMIX_LV2_PATH, ORELLIN_AUTOMIX_LV2_URI, 2 },
                       Bundle { "LV2Mono", false, ORELLIN_AUTOMIX_LV2_MONO_PATH, ORELLIN_AUTOMIX_LV2_MONO_URI, 1 }),
    [] (const ::testing::TestParamInfo<Bundle>& bundle) { return std::string (bundle.param.name); });
} // namespace
