// The built bundles' files as a host reads them before loading any code: the symbols a binary
// exports and the LV2 metadata.
#include "Processor/OrellinProcessor.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

namespace
{
// The dynamic symbols a binary defines, as "nm -D --defined-only" lists them.
std::set<juce::String> exportedSymbols (const juce::String& binary)
{
    const auto run = tv::test::runTool ("nm", { "-D", "--defined-only", binary }, 60000);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    std::set<juce::String> names;
    for (const auto& line : juce::StringArray::fromLines (run.output))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        if (fields.size() == 3)
            names.insert (fields[2]);
    }
    return names;
}

struct Scale
{
    juce::String label;
    double value = 0.0;
};

struct TtlParameter
{
    double minimum = 0.0, maximum = 0.0;
    std::vector<Scale> points;
};

// The parameters of a plug-in description as JUCE lays it out: a subject line "plug:ID", then its
// properties and scale points one per line.
std::map<juce::String, TtlParameter> ttlParameters (const juce::String& ttl)
{
    std::map<juce::String, TtlParameter> params;
    TtlParameter* current = nullptr;
    const auto number = [] (const juce::String& line, const char* key)
    { return line.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (";", false, false).trim(); };

    for (const auto& raw : juce::StringArray::fromLines (ttl))
    {
        const auto line = raw.trim();
        if (!raw.startsWithChar ('\t'))
            current = raw.startsWith ("plug:") ? &params[raw.substring (5).trim()] : nullptr;
        else if (current == nullptr)
            continue;
        else if (line.startsWith ("lv2:minimum "))
            current->minimum = number (line, "lv2:minimum ").getDoubleValue();
        else if (line.startsWith ("lv2:maximum "))
            current->maximum = number (line, "lv2:maximum ").getDoubleValue();
        else if (line.startsWith ("rdfs:label ") && raw.startsWith ("\t\t"))
            current->points.push_back (
                { line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false), 0.0 });
        else if (line.startsWith ("rdf:value ") && !current->points.empty())
            current->points.back().value = number (line, "rdf:value ").getDoubleValue();
    }
    return params;
}

struct Lv2Bundle
{
    const char* binary;
    const char* uri;
    int audioPorts;
};

class Lv2Metadata : public ::testing::TestWithParam<Lv2Bundle>
{
protected:
    juce::String text (const char* name) const
    {
        return juce::File (GetParam().binary).getSiblingFile (name).loadFileAsString();
    }
};

std::string bundleName (const ::testing::TestParamInfo<Lv2Bundle>& info)
{
    return info.param.audioPorts == 2 ? "Mono" : "Stereo";
}
} // namespace

TEST (Exports, BundlesExportTheirFormatsEntryPointsOnly)
{
    const std::set<juce::String> vst3 { "GetPluginFactory", "ModuleEntry", "ModuleExit" };
    const std::set<juce::String> lv2 { "lv2_descriptor", "lv2ui_descriptor" };
    EXPECT_EQ (exportedSymbols (ORELLIN_VST3_BINARY), vst3);
    EXPECT_EQ (exportedSymbols (ORELLIN_LV2_BINARY), lv2);
    EXPECT_EQ (exportedSymbols (ORELLIN_LV2_MONO_BINARY), lv2);
}

// Every choice's labels sit at the values the plug-in reads (its index), inside the range; no
// continuous parameter claims scale points.
TEST_P (Lv2Metadata, ScalePointsSitAtTheValuesThePlugInReads)
{
    const auto params = ttlParameters (text ("dsp.ttl"));
    OrellinProcessor reference;
    for (auto* p : reference.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto found = params.find (ranged->getParameterID());
        ASSERT_NE (found, params.end()) << ranged->getParameterID();
        const auto& ttl = found->second;
        const auto& range = ranged->getNormalisableRange();
        EXPECT_NEAR (ttl.minimum, range.start, 1e-6) << ranged->getParameterID();
        EXPECT_NEAR (ttl.maximum, range.end, 1e-6) << ranged->getParameterID();

        const auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p);
        if (choice == nullptr)
        {
            EXPECT_TRUE (ttl.points.empty()) << ranged->getParameterID();
            continue;
        }
        ASSERT_EQ (int (ttl.points.size()), choice->choices.size()) << ranged->getParameterID();
        for (size_t i = 0; i < ttl.points.size(); ++i)
        {
            EXPECT_EQ (ttl.points[i].label, choice->choices[int (i)]) << ranged->getParameterID();
            EXPECT_EQ (ttl.points[i].value, double (i)) << ranged->getParameterID() << " " << ttl.points[i].label;
        }
    }
}

TEST_P (Lv2Metadata, NamesThePlugInVendorReleaseAndPorts)
{
    EXPECT_TRUE (text ("manifest.ttl").contains (juce::String ("<") + GetParam().uri + ">\n\ta lv2:Plugin"));
    const auto dsp = text ("dsp.ttl");
    EXPECT_TRUE (dsp.contains ("foaf:mbox <mailto:" ORELLIN_COMPANY_EMAIL ">")) << dsp;
    EXPECT_TRUE (dsp.contains ("foaf:homepage <" ORELLIN_COMPANY_WEBSITE ">"));
    EXPECT_TRUE (dsp.contains ("doap:revision \"" ORELLIN_VERSION "\""));
    EXPECT_FALSE (dsp.contains ("<>")) << "an empty IRI";
    int audioPorts = 0;
    for (int at = dsp.indexOf ("lv2:AudioPort"); at >= 0; at = dsp.indexOf (at + 1, "lv2:AudioPort"))
        ++audioPorts;
    EXPECT_EQ (audioPorts, GetParam().audioPorts);
}

INSTANTIATE_TEST_SUITE_P (Bundles,
                          Lv2Metadata,
                          ::testing::Values (Lv2Bundle { ORELLIN_LV2_BINARY, ORELLIN_LV2_URI, 4 },
                                             Lv2Bundle { ORELLIN_LV2_MONO_BINARY, ORELLIN_LV2_MONO_URI, 2 }),
                          bundleName);
