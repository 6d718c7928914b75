// The products that only watch the audio (the automix companion and the spectrum viewer), loaded
// from their bundles through JUCE's own plug-in hosting as a DAW would.
#include "HostFixture.h"
#include "TestSignals.h"

#include <cstring>

namespace
{
using tv::test::Format;

struct Product
{
    const char* name;
    const char* product;
    tv::test::Bundle bundle;
    int channels;
};

class PassThroughHost : public ::testing::TestWithParam<Product>
{
};

TEST_P (PassThroughHost, LoadsWithoutLatencyAndPassesAudioThroughBitExact)
{
    const auto b = GetParam();
    tv::test::PluginLoader loader (b.bundle);
    auto plugin = loader.load (48000.0, 480);
    ASSERT_NE (plugin, nullptr);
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
        Product { "AutomixVST3", "TV Orellin Automix", { Format::vst3, ORELLIN_AUTOMIX_VST3_PATH, {} }, 2 },
        Product { "AutomixLV2",
                  "TV Orellin Automix",
                  { Format::lv2, ORELLIN_AUTOMIX_LV2_PATH, ORELLIN_AUTOMIX_LV2_URI },
                  2 },
        Product { "AutomixLV2Mono",
                  "TV Orellin Automix Mono",
                  { Format::lv2, ORELLIN_AUTOMIX_LV2_MONO_PATH, ORELLIN_AUTOMIX_LV2_MONO_URI },
                  1 },
        Product { "ViewerVST3", "TV Orellin Viewer", { Format::vst3, ORELLIN_VIEWER_VST3_PATH, {} }, 2 },
        Product { "ViewerLV2",
                  "TV Orellin Viewer",
                  { Format::lv2, ORELLIN_VIEWER_LV2_PATH, ORELLIN_VIEWER_LV2_URI },
                  2 }),
    [] (const ::testing::TestParamInfo<Product>& bundle) { return std::string (bundle.param.name); });
} // namespace
