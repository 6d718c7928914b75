// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a DAW would.
#include "HostFixture.h"
#include "TestSignals.h"

namespace
{
using namespace tv::test;

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

class Host : public ::testing::TestWithParam<Format>
{
protected:
    PluginLoader loader { GetParam() == Format::vst3 ? kVst3Bundle : kLv2Bundle };

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block) { return loader.load (rate, block); }
};
} // namespace

TEST_P (Host, NameAndParametersInOrder)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "TV Orellin");
    EXPECT_EQ (loader.description()->name, "TV Orellin");
    EXPECT_FALSE (loader.description()->isInstrument);

    OrellinProcessor reference;
    const auto& ours = reference.getParameters();
    const auto theirs = ownParameters (*plugin);
    ASSERT_EQ (theirs.size(), ours.size());
    ASSERT_EQ (theirs.size(), 139);

    juce::StringArray expected, seen;
    for (int i = 0; i < ours.size(); ++i)
    {
        expected.add (ours[i]->getName (100));
        seen.add (theirs[i]->getName (100));
    }

    // LV2 parameters are properties of the plug-in, an unordered set that hosts list by URI; the
    // order holds where the format has one.
    if (GetParam() == Format::lv2)
    {
        expected.sort (false);
        seen.sort (false);
    }
    EXPECT_EQ (seen.joinIntoString ("|"), expected.joinIntoString ("|"));
}

TEST_P (Host, LatencyFollowsTheSampleRate)
{
    for (const auto& [rate, latency] : { std::pair { 48000.0, 1024 }, { 96000.0, 2048 } })
    {
        auto plugin = load (rate, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (rate, 512);
        settle (*plugin, 512);
        EXPECT_EQ (plugin->getLatencySamples(), latency) << rate;
        plugin->releaseResources();
    }
}

TEST_P (Host, StateTravelsThroughTheHost)
{
    auto a = load (48000.0, 512);
    ASSERT_NE (a, nullptr);
    auto* gain = findByName (*a, "Input");
    auto* voice = findByName (*a, "Body Voice");
    ASSERT_NE (gain, nullptr);
    ASSERT_NE (voice, nullptr);
    a->prepareToPlay (48000.0, 512);
    gain->setValueNotifyingHost (0.5f);
    voice->setValueNotifyingHost (1.0f);
    settle (*a, 512); // an LV2 plug-in receives parameter changes with its next run
    juce::MemoryBlock block;
    a->getStateInformation (block);
    EXPECT_GT (block.getSize(), 100u);

    auto b = load (48000.0, 512);
    ASSERT_NE (b, nullptr);
    b->prepareToPlay (48000.0, 512);
    b->setStateInformation (block.getData(), int (block.getSize()));
    settle (*b, 512);
    juce::MemoryBlock restored;
    b->getStateInformation (restored);
    EXPECT_EQ (restored, block);

    juce::MemoryBlock untouched;
    load (48000.0, 512)->getStateInformation (untouched);
    EXPECT_NE (untouched, block) << "the changed values never reached the plug-in";
    if (GetParam() == Format::vst3) // LV2 hosts learn restored values from the plug-in's own messages
    {
        EXPECT_NEAR (findByName (*b, "Input")->getValue(), 0.5f, 1e-6f);
        EXPECT_NEAR (findByName (*b, "Body Voice")->getValue(), 1.0f, 1e-6f);
    }
}

// Either switch, the plug-in's "Bypass" or the host's own bypass (VST3: the same parameter; LV2: the
// "enabled" port), plays the input delayed by exactly the reported latency once the fade has settled.
TEST_P (Host, BypassedRenderIsTheInputDelayedBitForBit)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    // Silence first, so that however the format delivers the parameter, the fade has settled.
    auto input = tv::test::whiteNoise (48000, 0.5f, 3);
    input.insert (input.begin(), 4800, 0.0f);

    // JUCE's LV2 host does not hold its "enabled" port steady enough to check the host's switch here.
    for (const bool hostSwitch : { false, GetParam() == Format::vst3 })
    {
        SCOPED_TRACE (hostSwitch ? "the host's bypass" : "the plug-in's Bypass");
        auto plugin = load (rate, block);
        ASSERT_NE (plugin, nullptr);
        auto* bypass = hostSwitch ? plugin->getBypassParameter() : findByName (*plugin, "Bypass");
        ASSERT_NE (bypass, nullptr);
        bypass->setValueNotifyingHost (1.0f);
        findByName (*plugin, "Noise")->setValueNotifyingHost (0.5f);
        plugin->prepareToPlay (rate, block);
        settle (*plugin, block);
        const int latency = plugin->getLatencySamples();
        ASSERT_EQ (latency, 1024);

        const int numChannels = plugin->getTotalNumInputChannels();
        juce::AudioBuffer<float> buffer (numChannels, block);
        juce::MidiBuffer midi;
        for (size_t pos = 0; pos + block <= input.size(); pos += block)
        {
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, input[pos + size_t (i)] * (c == 0 ? 1.0f : -1.0f));
            plugin->processBlock (buffer, midi);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const size_t at = pos + size_t (i);
                    const float expected =
                        at >= size_t (latency) ? input[at - size_t (latency)] * (c == 0 ? 1.0f : -1.0f) : 0.0f;
                    ASSERT_EQ (buffer.getSample (c, i), expected) << "channel " << c << " sample " << at;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, Host, ::testing::Values (Format::vst3, Format::lv2), formatName);
