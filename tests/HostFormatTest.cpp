// What is particular to each format, through JUCE's own hosting of the built bundles: VST3's one
// bypass and its mono layout, LV2's mono product.
#include "HostFixture.h"

#include <map>

namespace
{
using namespace tv::test;
using S = juce::AudioChannelSet;

// Plays an impulse through a plug-in bypassed by the host; returns the output of channel 0.
std::vector<float> bypassedImpulse (juce::AudioPluginInstance& plugin, int at, int length)
{
    findByName (plugin, "Bypass")->setValueNotifyingHost (1.0f);
    plugin.prepareToPlay (48000.0, 512);
    settle (plugin);
    juce::AudioBuffer<float> buffer (plugin.getTotalNumInputChannels(), 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int start = 0; start < length; start += 512)
    {
        buffer.clear();
        if (at >= start && at < start + 512)
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, at - start, 1.0f);
        plugin.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return out;
}

// What a host that follows the plug-in's notifications learns: the last value heard per parameter.
struct HeardValues : juce::AudioProcessorParameter::Listener
{
    explicit HeardValues (const juce::Array<juce::AudioProcessorParameter*>& toFollow) : params (toFollow)
    {
        for (auto* p : params)
            p->addListener (this);
    }
    ~HeardValues() override
    {
        for (auto* p : params)
            p->removeListener (this);
    }
    void parameterValueChanged (int index, float value) override { heard[index] = value; }
    void parameterGestureChanged (int, bool) override {}

    juce::Array<juce::AudioProcessorParameter*> params;
    std::map<int, float> heard;
};

void expectImpulseAt (const std::vector<float>& out, size_t at)
{
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ (out[i], i == at ? 1.0f : 0.0f) << "sample " << i;
}
} // namespace

TEST (HostVst3, ShowsOneBypassWhichIsTheOwnBypass)
{
    auto plugin = PluginLoader (kVst3Bundle).load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getParameters().size(), 140);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getParameterIndex(), 0);
}

// A mono track: the host asks for mono in and out, and the plug-in plays one channel, time-aligned.
TEST (HostVst3, MonoTrackGetsMonoInAndOut)
{
    auto plugin = PluginLoader (kVst3Bundle).load();
    ASSERT_NE (plugin, nullptr);
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (S::mono());
    mono.outputBuses.add (S::mono());
    ASSERT_TRUE (plugin->setBusesLayout (mono));
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);
    expectImpulseAt (bypassedImpulse (*plugin, 2148, 4096), 2148 + 1024);
}

TEST (HostVst3, AcceptsMatchingMonoOrStereoLayoutsOnly)
{
    auto plugin = PluginLoader (kVst3Bundle).load();
    ASSERT_NE (plugin, nullptr);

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

// JUCE's LV2 host shows what the plug-in last told it. A new instance tells every value once it is
// prepared, and a restored state tells every value again, those it leaves as they were included, so
// that a host never shows a value of its own making.
TEST (HostLv2, TellsTheHostEveryValueWhenPreparedAndRestored)
{
    PluginLoader loader (kLv2Bundle);
    auto plugin = loader.load();
    ASSERT_NE (plugin, nullptr);
    const auto params = ownParameters (*plugin);
    auto heard = std::make_unique<HeardValues> (params);
    plugin->prepareToPlay (48000.0, 512);
    settle (*plugin);
    for (auto* p : params)
    {
        const auto found = heard->heard.find (p->getParameterIndex());
        ASSERT_NE (found, heard->heard.end()) << p->getName (100) << " was never told after prepare";
        // The host's own default comes from the bundle's metadata, written by the same parameter.
        EXPECT_NEAR (found->second, p->getDefaultValue(), 1e-6f) << p->getName (100);
    }

    // A state that differs from the instance's in one value only.
    auto source = loader.load();
    ASSERT_NE (source, nullptr);
    source->prepareToPlay (48000.0, 512);
    findByName (*source, "High Pass")->setValueNotifyingHost (1.0f);
    settle (*source);
    juce::MemoryBlock block;
    source->getStateInformation (block);

    heard = std::make_unique<HeardValues> (params);
    plugin->setStateInformation (block.getData(), int (block.getSize()));
    settle (*plugin);
    for (auto* p : params)
    {
        const auto found = heard->heard.find (p->getParameterIndex());
        ASSERT_NE (found, heard->heard.end()) << p->getName (100) << " was never told after the restore";
        EXPECT_EQ (found->second, findByName (*source, p->getName (100))->getValue()) << p->getName (100);
    }
    EXPECT_EQ (findByName (*plugin, "High Pass")->getValue(), 1.0f);
}

// The mono LV2 is the same plug-in on one channel: its own name and URI, the same parameters, and
// its state kept through the host. (The framework files an LV2 state under the plug-in's URI, so a
// host cannot move a state from one product to the other; the state block itself is the same.)
TEST (HostLv2, MonoProductHasOneChannelAndKeepsItsState)
{
    PluginLoader monoLoader (kLv2MonoBundle);
    auto mono = monoLoader.load();
    auto stereo = PluginLoader (kLv2Bundle).load();
    ASSERT_NE (mono, nullptr);
    ASSERT_NE (stereo, nullptr);
    EXPECT_EQ (monoLoader.description()->name, "TV Orellin Mono");
    EXPECT_EQ (mono->getTotalNumInputChannels(), 1);
    EXPECT_EQ (mono->getTotalNumOutputChannels(), 1);
    EXPECT_EQ (stereo->getTotalNumInputChannels(), 2);

    juce::StringArray monoNames, stereoNames;
    for (auto* p : ownParameters (*mono))
        monoNames.add (p->getName (100));
    for (auto* p : ownParameters (*stereo))
        stereoNames.add (p->getName (100));
    monoNames.sort (false);
    stereoNames.sort (false);
    EXPECT_EQ (monoNames.size(), 140);
    EXPECT_EQ (monoNames, stereoNames);

    mono->prepareToPlay (48000.0, 512);
    findByName (*mono, "Input")->setValueNotifyingHost (0.25f);
    findByName (*mono, "Preserve S")->setValueNotifyingHost (1.0f);
    settle (*mono);
    juce::MemoryBlock block;
    mono->getStateInformation (block);
    auto restored = monoLoader.load();
    ASSERT_NE (restored, nullptr);
    restored->prepareToPlay (48000.0, 512);
    restored->setStateInformation (block.getData(), int (block.getSize()));
    settle (*restored);
    // What the host shows is what the restored plug-in holds: it tells the host every value.
    EXPECT_EQ (findByName (*restored, "Input")->getValue(), 0.25f);
    EXPECT_EQ (findByName (*restored, "Preserve S")->getValue(), 1.0f);
    for (auto* p : ownParameters (*restored))
        EXPECT_EQ (p->getValue(), findByName (*mono, p->getName (100))->getValue()) << p->getName (100);

    expectImpulseAt (bypassedImpulse (*mono, 2148, 4096), 2148 + 1024);
}
