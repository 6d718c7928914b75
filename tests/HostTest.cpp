// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting, as a DAW would.
#include "BuiltPlugin.h"
#include "Processor/OrellinProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <memory>

namespace juce
{
// JUCE's own dispatch step, so that the plug-in's messages to its host get delivered here.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
enum class Format
{
    vst3,
    lv2
};

std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (Format f)
{
    if (f == Format::vst3)
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class Host : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam());
        juce::String identifier = ORELLIN_VST3_PATH;
        if (GetParam() == Format::lv2)
        {
            // Bundles are found by URI in the folders searched; point the world at the built one.
            format->searchPathsForPlugins (
                juce::FileSearchPath (juce::File (ORELLIN_LV2_PATH).getParentDirectory().getFullPathName()),
                false,
                false);
            identifier = ORELLIN_LV2_URI;
        }
        format->findAllTypesForFile (descriptions, identifier);
        ASSERT_EQ (descriptions.size(), 1) << identifier;
    }

    std::unique_ptr<juce::AudioPluginInstance> load (double rate, int block)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*descriptions[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> descriptions;
};

// What a host's run loop does between calls: one processed block (an LV2 plug-in reports its latency
// and parameter values after a run) and the messages a VST3 plug-in posts to its host.
void settle (juce::AudioPluginInstance& plugin, int block)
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

// The plug-in's own parameters as the host lists them. Each format adds a host-bypass control of its
// own (the plug-in names none), which is left out here.
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> own;
    for (auto* param : p.getParameters())
        if (param != p.getBypassParameter())
            own.add (param);
    return own;
}

juce::AudioProcessorParameter* findByName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : ownParameters (p))
        if (param->getName (100) == name)
            return param;
    return nullptr;
}
} // namespace

TEST_P (Host, NameAndParametersInOrder)
{
    auto plugin = load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "TV Orellin");
    EXPECT_EQ (descriptions[0]->name, "TV Orellin");
    EXPECT_FALSE (descriptions[0]->isInstrument);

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

TEST_P (Host, BypassedRenderIsTheInputDelayedBitForBit)
{
    constexpr double rate = 48000.0;
    constexpr int block = 480;
    auto plugin = load (rate, block);
    ASSERT_NE (plugin, nullptr);
    findByName (*plugin, "Bypass")->setValueNotifyingHost (1.0f);
    findByName (*plugin, "Noise")->setValueNotifyingHost (0.5f);
    plugin->prepareToPlay (rate, block);
    settle (*plugin, block);
    const int latency = plugin->getLatencySamples();
    ASSERT_EQ (latency, 1024);

    // Silence first, so that however the format delivers the parameter, the fade has settled.
    auto input = tv::test::whiteNoise (48000, 0.5f, 3);
    input.insert (input.begin(), 4800, 0.0f);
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

INSTANTIATE_TEST_SUITE_P (Bundles, Host, ::testing::Values (Format::vst3, Format::lv2), formatName);

TEST (HostVst3, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    auto plugin = tv::test::loadBuiltVst3 (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    using S = juce::AudioChannelSet;
    struct Case
    {
        S in, out;
        bool accepted;
    };
    for (const auto& c : { Case { S::mono(), S::mono(), true },
                           Case { S::stereo(), S::stereo(), true },
                           Case { S::mono(), S::stereo(), false },
                           Case { S::stereo(), S::mono(), false },
                           Case { S::create5point1(), S::create5point1(), false } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
