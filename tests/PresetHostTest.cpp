// The factory presets as hosts load them from the built bundles, through JUCE's own hosting: an LV2
// host by the preset's URI (its preset menu), a VST3 host from the .vstpreset file.
#include "HostFixture.h"
#include "Preset.h"

namespace
{
using namespace tv::test;
using tv::render::Preset;

// Every parameter away from what any preset sets, so that a value a preset fails to set shows.
void scramble (juce::AudioPluginInstance& plugin)
{
    for (auto* p : ownParameters (plugin))
        p->setValueNotifyingHost (0.37f);
    settle (plugin);
}

// The plug-in's parameters match the preset's values on the parameters' own grid. Found by name: an
// LV2 host lists them in an order of its own, and spreads each value linearly over its range (LV2
// knows no skew).
void expectValues (juce::AudioPluginInstance& plugin, const Preset& preset)
{
    OrellinProcessor reference;
    const auto values = tv::render::presetValues (preset);
    const bool lv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    ASSERT_EQ (ownParameters (plugin).size(), int (values.size()));
    for (size_t i = 0; i < values.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (reference.getParameters()[int (i)]);
        auto* hosted = findByName (plugin, ranged->getName (100));
        ASSERT_NE (hosted, nullptr) << ranged->getName (100);
        const auto& range = ranged->getNormalisableRange();
        const float v = hosted->getValue();
        const float plain =
            range.snapToLegalValue (lv2 ? range.start + v * (range.end - range.start) : range.convertFrom0to1 (v));
        EXPECT_EQ (plain, values[i].second) << preset.name << " " << values[i].first;
    }
}

struct Vst3Visitor : juce::ExtensionsVisitor
{
    explicit Vst3Visitor (juce::MemoryBlock file) : data (std::move (file)) {}
    void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (data); }
    juce::MemoryBlock data;
    bool loaded = false;
};
} // namespace

TEST (HostPresets, Vst3LoadsEachPresetFileWithExactlyItsValues)
{
    PluginLoader loader (kVst3Bundle);
    auto plugin = loader.load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    const juce::File folder (ORELLIN_VST3_PRESETS_DIR);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*.vstpreset"),
               int (tv::render::factoryPresets().size()));
    for (const auto& preset : tv::render::factoryPresets())
    {
        scramble (*plugin);
        juce::MemoryBlock file;
        ASSERT_TRUE (folder.getChildFile (preset.label + ".vstpreset").loadFileAsData (file)) << preset.label;
        Vst3Visitor visitor (file);
        plugin->getExtensions (visitor);
        ASSERT_TRUE (visitor.loaded) << preset.name;
        settle (*plugin);
        expectValues (*plugin, preset);
    }
}

class HostLv2Presets : public ::testing::TestWithParam<Bundle>
{
};

TEST_P (HostLv2Presets, ListsEachPresetByLabelAndLoadsExactlyItsValues)
{
    PluginLoader loader (GetParam());
    auto plugin = loader.load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    for (const auto& preset : tv::render::factoryPresets())
    {
        int program = -1;
        for (int i = 0; i < plugin->getNumPrograms(); ++i)
            if (plugin->getProgramName (i) == preset.label)
            {
                EXPECT_EQ (program, -1) << preset.label << " is listed twice";
                program = i;
            }
        ASSERT_GE (program, 0) << preset.label << " is not in the preset menu";
        scramble (*plugin);
        plugin->setCurrentProgram (program);
        settle (*plugin);
        expectValues (*plugin, preset);
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          HostLv2Presets,
                          ::testing::Values (kLv2Bundle, kLv2MonoBundle),
                          [] (const auto& c) { return c.index == 0 ? "Stereo" : "Mono"; });
