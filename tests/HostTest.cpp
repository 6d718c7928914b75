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

// The value a host shows for one of our parameters at a range's end. VST3 carries the value as we
// hold it. LV2 carries the plain value, the end snapped to the parameter's step (a float step can
// land a hair inside: "Q" ends at 0.3 + 2970 x 0.01 in float), on the host's own linear range.
float hostValueAtEnd (Format format, OrellinProcessor& ours, const juce::String& name, float end)
{
    if (format == Format::vst3)
        return end;
    for (auto* param : ours.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param);
            ranged != nullptr && ranged->getName (100) == name)
        {
            const auto& range = ranged->getNormalisableRange();
            return juce::NormalisableRange<float> (range.start, range.end)
                .convertTo0to1 (ranged->convertFrom0to1 (end));
        }
    ADD_FAILURE() << name << " is not one of our parameters";
    return -1.0f;
}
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
    ASSERT_EQ (theirs.size(), 140);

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
    // An LV2 host learns the restored values from the plug-in's own messages.
    EXPECT_NEAR (findByName (*b, "Input")->getValue(), 0.5f, 1e-6f);
    EXPECT_NEAR (findByName (*b, "Body Voice")->getValue(), 1.0f, 1e-6f);
}

// Both ends of every range, set through the host, come back through the host's own save and restore
// into an instance that held the other ends. The link group and the automix switch are shared by
// every instance in the process, so another instance may set them at any time: they are left out.
TEST_P (Host, EveryParameterKeepsBothEndsOfItsRange)
{
    OrellinProcessor reference;
    const juce::StringArray shared { reference.state.getParameter ("link")->getName (100),
                                     reference.state.getParameter ("amx")->getName (100) };
    const auto setAll = [&] (juce::AudioPluginInstance& plugin, float value)
    {
        for (auto* param : ownParameters (plugin))
            if (!shared.contains (param->getName (100)))
                param->setValueNotifyingHost (value);
        settle (plugin); // an LV2 plug-in receives parameter changes with its next run
    };

    for (const float end : { 0.0f, 1.0f })
    {
        SCOPED_TRACE (end > 0.5f ? "range ends" : "range starts");
        auto a = load (48000.0, 512);
        auto b = load (48000.0, 512);
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        a->prepareToPlay (48000.0, 512);
        b->prepareToPlay (48000.0, 512);
        setAll (*a, end);
        setAll (*b, 1.0f - end);

        juce::MemoryBlock block;
        a->getStateInformation (block);
        b->setStateInformation (block.getData(), int (block.getSize()));
        settle (*b);
        for (auto* param : ownParameters (*b))
        {
            if (shared.contains (param->getName (100)))
                continue;
            EXPECT_EQ (param->getValue(), hostValueAtEnd (GetParam(), reference, param->getName (100), end))
                << param->getName (100);
        }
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

    for (const bool hostSwitch : { false, true })
    {
        SCOPED_TRACE (hostSwitch ? "the host's bypass" : "the plug-in's Bypass");
        auto plugin = load (rate, block);
        ASSERT_NE (plugin, nullptr);
        auto* bypass = hostSwitch ? plugin->getBypassParameter() : findByName (*plugin, "Bypass");
        ASSERT_NE (bypass, nullptr);
        // Switched on the running plug-in, as a user does. JUCE's LV2 host rebuilds its instance in
        // prepareToPlay and gives it back the control ports as they last ran, so an "enabled" value
        // set before would never reach the plug-in.
        plugin->prepareToPlay (rate, block);
        bypass->setValueNotifyingHost (1.0f);
        findByName (*plugin, "Noise")->setValueNotifyingHost (0.5f);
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
