// The products that only watch the audio (the automix companion and the spectrum viewer), loaded
// from their bundles through JUCE's own plug-in hosting as a DAW would.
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
    const char* product;
    bool vst3;
    const char* path;
    const char* uri;
    int channels;
};

class PassThroughHost : public ::testing::TestWithParam<Bundle>
{
};

TEST_P (PassThroughHost, LoadsWithoutLatencyAndPassesAudioThroughBitExact)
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
    EXPECT_EQ (plugin->getName(), b.product);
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
    PassThroughHost,
    ::testing::Values (
        Bundle { "AutomixVST3", "TV Orellin Automix", true, ORELLIN_AUTOMIX_VST3_PATH, "", 2 },
        Bundle { "AutomixLV2", "TV Orellin Automix", false, ORELLIN_AUTOMIX_LV2_PATH, ORELLIN_AUTOMIX_LV2_URI, 2 },
        Bundle { "AutomixLV2Mono",
                 "TV Orellin Automix Mono",
                 false,
                 ORELLIN_AUTOMIX_LV2_MONO_PATH,
                 ORELLIN_AUTOMIX_LV2_MONO_URI,
                 1 },
        Bundle { "ViewerVST3", "TV Orellin Viewer", true, ORELLIN_VIEWER_VST3_PATH, "", 2 },
        Bundle { "ViewerLV2", "TV Orellin Viewer", false, ORELLIN_VIEWER_LV2_PATH, ORELLIN_VIEWER_LV2_URI, 2 }),
    [] (const ::testing::TestParamInfo<Bundle>& bundle) { return std::string (bundle.param.name); });
} // namespace
