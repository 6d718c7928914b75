// The built bundles' files as a host reads them before loading any code: the symbols a binary
// exports and the LV2 metadata.
#include "PresetFormats.h"
#include "Processor/OrellinProcessor.h"
#include "ToolFiles.h"
#include "TtlFix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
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
    double defaultValue = 0.0, minimum = 0.0, maximum = 0.0;
    juce::String unit; // the units:unit term, "units:db"
    std::vector<Scale> points;
};

// The text after "key " up to the statement's separator.
juce::String valueOf (const juce::String& line, const char* key)
{
    return line.fromFirstOccurrenceOf (key, false, false).upToFirstOccurrenceOf (";", false, false).trim();
}

// The parameters of a plug-in description as JUCE lays it out: a subject line "plug:ID", then its
// properties and scale points one per line.
std::map<juce::String, TtlParameter> ttlParameters (const juce::String& ttl)
{
    std::map<juce::String, TtlParameter> params;
    std::set<juce::String> others; // port groups share the "plug:" prefix
    juce::String id;
    TtlParameter* current = nullptr;

    for (const auto& raw : juce::StringArray::fromLines (ttl))
    {
        const auto line = raw.trim();
        if (!raw.startsWithChar ('\t'))
        {
            id = raw.startsWith ("plug:") ? raw.substring (5).trim() : juce::String();
            current = id.isNotEmpty() ? &params[id] : nullptr;
            others.insert (id);
        }
        else if (current == nullptr)
            continue;
        else if (line == "a lv2:Parameter ;")
            others.erase (id);
        else if (line.startsWith ("lv2:default "))
            current->defaultValue = valueOf (line, "lv2:default ").getDoubleValue();
        else if (line.startsWith ("lv2:minimum "))
            current->minimum = valueOf (line, "lv2:minimum ").getDoubleValue();
        else if (line.startsWith ("lv2:maximum "))
            current->maximum = valueOf (line, "lv2:maximum ").getDoubleValue();
        else if (line.startsWith ("units:unit "))
            current->unit = valueOf (line, "units:unit ");
        else if (line.startsWith ("rdfs:label ") && raw.startsWith ("\t\t"))
            current->points.push_back (
                { line.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false), 0.0 });
        else if (line.startsWith ("rdf:value ") && !current->points.empty())
            current->points.back().value = valueOf (line, "rdf:value ").getDoubleValue();
    }
    for (const auto& other : others)
        params.erase (other);
    return params;
}

// Every line of the description, from the subject's own line up to the blank line after it.
juce::String subjectBlock (const juce::String& ttl, const juce::String& subject)
{
    const auto from = ttl.indexOf ("\n" + subject + "\n");
    if (from < 0)
        return {};
    const auto to = ttl.indexOf (from + 1, "\n\n");
    return ttl.substring (from + 1, to < 0 ? ttl.length() : to);
}

struct Lv2Bundle
{
    const char* name;
    const char* binary;
    const char* uri;
    int audioPorts;
    const char* pluginClass;
    bool parameters; // TV Orellin's; a companion has none
    bool presets;    // the factory presets, in TV Orellin's bundles
};

class Lv2Metadata : public ::testing::TestWithParam<Lv2Bundle>
{
protected:
    juce::File file (const char* name) const { return juce::File (GetParam().binary).getSiblingFile (name); }
    juce::String text (const char* name) const { return file (name).loadFileAsString(); }
    juce::String pluginBlock() const
    {
        return subjectBlock (text ("dsp.ttl"), juce::String ("<") + GetParam().uri + ">");
    }
};
std::string bundleName (const ::testing::TestParamInfo<Lv2Bundle>& info) { return info.param.name; }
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
// continuous parameter claims scale points. Range and default are the processor's own, to the
// float.
TEST_P (Lv2Metadata, ScalePointsSitAtTheValuesThePlugInReads)
{
    const auto params = ttlParameters (text ("dsp.ttl"));
    if (!GetParam().parameters)
    {
        EXPECT_TRUE (params.empty());
        return;
    }
    OrellinProcessor reference;
    EXPECT_EQ (params.size(), size_t (reference.getParameters().size()));
    for (auto* p : reference.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto found = params.find (ranged->getParameterID());
        ASSERT_NE (found, params.end()) << ranged->getParameterID();
        const auto& ttl = found->second;
        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (float (ttl.minimum), range.start) << ranged->getParameterID();
        EXPECT_EQ (float (ttl.maximum), range.end) << ranged->getParameterID();
        // JUCE prints the default rounded: "10" where the normalised default maps back to 10.000001.
        const auto defaultValue = ranged->convertFrom0to1 (ranged->getDefaultValue());
        EXPECT_NEAR (ttl.defaultValue, defaultValue, 1e-5 * std::max (1.0f, std::abs (defaultValue)))
            << ranged->getParameterID();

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

// The parameters are floats: a linter and a strict host want every value of a range as a decimal
// (or double) literal, "36.0" and not "36", in every file of the bundle.
TEST_P (Lv2Metadata, RangeLiteralsAreDecimals)
{
    const std::regex decimal ("-?[0-9]+\\.[0-9]+([eE][-+]?[0-9]+)?");
    int literals = 0;
    for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        for (const auto& raw : juce::StringArray::fromLines (text (name)))
        {
            const auto line = raw.trim();
            for (const auto* key : { "lv2:default ", "lv2:minimum ", "lv2:maximum ", "rdf:value " })
                if (line.startsWith (key))
                {
                    ++literals;
                    const auto value =
                        juce::StringArray::fromTokens (line.substring (int (std::strlen (key))), " \t;", "")[0];
                    EXPECT_TRUE (std::regex_match (value.toStdString(), decimal)) << name << ": " << line;
                }
        }
    EXPECT_GE (literals, 6) << "JUCE's own control ports have ranges too";
}

// Units as the LV2 units vocabulary names them, on every parameter whose attributes name one.
TEST_P (Lv2Metadata, ParametersCarryTheirUnits)
{
    if (!GetParam().parameters)
        return; // none to carry one, as ScalePointsSitAtTheValuesThePlugInReads finds
    const std::map<juce::String, juce::String> terms { { "", "" },
                                                       { "dB", "units:db" },
                                                       { "Hz", "units:hz" },
                                                       { "ms", "units:ms" },
                                                       { "%", "units:pc" } };
    const auto params = ttlParameters (text ("dsp.ttl"));
    OrellinProcessor reference;
    std::set<juce::String> used;
    for (auto* p : reference.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        ASSERT_EQ (terms.count (p->getLabel()), 1u) << id << " has the unit " << p->getLabel();
        ASSERT_EQ (params.count (id), 1u) << id;
        EXPECT_EQ (params.at (id).unit, terms.at (p->getLabel())) << id;
        used.insert (params.at (id).unit);
    }
    EXPECT_EQ (used.size(), terms.size()) << "every unit is in use";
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

// What hosts sort and show the plug-in by, and what a linter asks for: its class, licence, project
// (described in the bundle), a comment, and a version that reads as a release.
TEST_P (Lv2Metadata, GivesClassLicenceProjectCommentAndAReleaseVersion)
{
    const auto plugin = pluginBlock();
    ASSERT_TRUE (plugin.isNotEmpty());
    EXPECT_TRUE (
        plugin.contains (juce::String ("\n\ta lv2:Plugin , ") + GetParam().pluginClass + " , doap:Project ;\n"))
        << plugin;
    EXPECT_TRUE (plugin.contains ("\n\tdoap:license <" ORELLIN_LICENSE_URI "> ;\n"));
    EXPECT_TRUE (plugin.contains ("\n\tlv2:project <" ORELLIN_PROJECT_URI "> ;\n"));
    const auto comment = plugin.fromFirstOccurrenceOf ("\n\trdfs:comment \"", false, false)
                             .upToFirstOccurrenceOf ("\" ;\n", false, false);
    EXPECT_TRUE (comment.isNotEmpty() && comment.length() < 100) << comment;

    EXPECT_EQ (subjectBlock (text ("dsp.ttl"), "<" ORELLIN_PROJECT_URI ">"),
               "<" ORELLIN_PROJECT_URI ">\n\ta doap:Project ;\n\tdoap:name \"" ORELLIN_PROJECT_NAME
               "\" ;\n\tdoap:license <" ORELLIN_LICENSE_URI "> .\n");

    const auto version = tv::lv2ttl::lv2Version (ORELLIN_VERSION);
    ASSERT_TRUE (version.has_value());
    EXPECT_TRUE (plugin.contains ("\n\tlv2:minorVersion " + juce::String (version->minor) + " ;\n")) << plugin;
    EXPECT_TRUE (plugin.contains ("\n\tlv2:microVersion " + juce::String (version->micro) + " ;\n")) << plugin;
    EXPECT_TRUE (version->minor > 0 && version->minor % 2 == 0 && version->micro % 2 == 0);
}

// sord_validate reads the bundle with the LV2 vocabularies and their schemas, as lv2lint's authors
// ask before lv2lint: every term defined, every literal of its range's type, every subject of its
// property's domain. What remains is JUCE's own and kept: choices marked lv2:enumeration (hosts
// draw them as menus), the preset's program key, and two entries of the UI's feature lists.
TEST_P (Lv2Metadata, PassesTheLv2Validator)
{
    const auto validator = tv::test::findProgram ("sord_validate");
    const juce::File vocabularies ("/usr/lib/lv2");
    ASSERT_TRUE (validator.existsAsFile() && vocabularies.isDirectory())
        << "needs Debian's sordi and lv2-dev (tools/build.sh installs them)";
    // The LV2 vocabularies and their schemas, not whatever plug-ins this machine has installed there:
    // those bundles ship no binary.
    juce::StringArray args;
    for (const auto& bundle : vocabularies.findChildFiles (juce::File::findDirectories, false, "*.lv2"))
        if (const auto manifest = bundle.getChildFile ("manifest.ttl");
            manifest.existsAsFile() && !manifest.loadFileAsString().contains ("lv2:binary"))
            for (const auto& ttl : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
                args.add (ttl.getFullPathName());
    for (const auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl" })
        if (GetParam().presets || juce::String (name) != "presets.ttl")
            args.add (file (name).getFullPathName());
    const auto run = tv::test::runTool (validator.getFullPathName(), args, 60000);
    ASSERT_GE (run.exitCode, 0) << run.output;

    // One finding per "error:" or "warning:" line with the lines that continue it.
    juce::StringArray findings;
    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.startsWith ("error") || line.startsWith ("warning"))
            findings.add (line);
        else if (!findings.isEmpty() && (line.startsWithChar ('\t') || line.startsWithChar (' ')))
            findings.getReference (findings.size() - 1) += " " + line.trim();
    ASSERT_TRUE (run.output.contains (" errors among ")) << run.output;

    const juce::String uri (GetParam().uri);
    for (const auto& finding : findings)
    {
        const bool enumeration = finding.contains ("not in domain <http://lv2plug.in/ns/lv2core#Port>")
                                 && finding.contains ("lv2core#portProperty") && finding.contains (uri + ":");
        // The keys of the wrapper's state, which the presets use too.
        const bool program = finding.contains (uri + ":Program") || finding.contains (uri + ":StateString");
        const bool uiLists = finding.contains ("Object not in range") && finding.contains (uri + ":UI ");
        EXPECT_TRUE (enumeration || program || uiLists) << finding;
    }
}

// The factory presets: each listed in the manifest with its label, described in presets.ttl with
// the state block the wrapper restores and every parameter's value, inside its parameter's range
// (a choice's at one of its scale points).
TEST_P (Lv2Metadata, FactoryPresetsAreListedWithTheirLabelsAndValuesInRange)
{
    if (!GetParam().presets)
    {
        EXPECT_FALSE (file ("presets.ttl").exists());
        return;
    }
    const auto manifest = text ("manifest.ttl"), presets = text ("presets.ttl");
    const auto params = ttlParameters (text ("dsp.ttl"));
    const juce::String uri (GetParam().uri);
    for (const auto& preset : tv::render::factoryPresets())
    {
        const auto subject = "<" + tv::presets::lv2PresetUri (uri, preset) + ">";
        const auto head =
            subject + "\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:label \"" + preset.label + "\" ;\n";
        EXPECT_TRUE (subjectBlock (manifest, subject).startsWith (head)) << subjectBlock (manifest, subject);
        EXPECT_TRUE (subjectBlock (manifest, subject).trimEnd().endsWith ("\trdfs:seeAlso <presets.ttl> ."))
            << preset.name;

        const auto block = subjectBlock (presets, subject);
        ASSERT_TRUE (block.startsWith (head)) << block;
        const auto state = block.fromFirstOccurrenceOf ("plug:StateString \"", false, false)
                               .upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock stored;
        ASSERT_TRUE (stored.fromBase64Encoding (state)) << preset.name;
        EXPECT_EQ (stored, tv::render::presetState (preset)) << preset.name;

        std::map<juce::String, double> values;
        for (const auto& raw : juce::StringArray::fromLines (block))
            if (const auto line = raw.trim(); line.startsWith ("plug:") && !line.startsWith ("plug:StateString"))
            {
                const auto id = line.substring (5).upToFirstOccurrenceOf (" ", false, false);
                const auto literal = line.fromFirstOccurrenceOf (" ", false, false).trimCharactersAtEnd (" ;");
                EXPECT_TRUE (literal.startsWithChar ('"') && literal.endsWith ("\"^^xsd:float")) << line;
                values[id] = literal.substring (1).upToFirstOccurrenceOf ("\"", false, false).getDoubleValue();
            }
        const auto expected = tv::render::presetValues (preset);
        ASSERT_EQ (values.size(), expected.size()) << preset.name << ": every parameter, once";
        for (const auto& [id, value] : expected)
        {
            ASSERT_EQ (params.count (id), 1u) << id;
            const auto& param = params.at (id);
            EXPECT_NEAR (values[id], value, 1e-5 * std::max (1.0f, std::abs (value))) << preset.name << " " << id;
            EXPECT_TRUE (values[id] >= param.minimum && values[id] <= param.maximum) << preset.name << " " << id;
            const bool onAPoint = std::any_of (param.points.begin(),
                                               param.points.end(),
                                               [&] (const Scale& point) { return point.value == values[id]; });
            EXPECT_TRUE (param.points.empty() || onAPoint) << preset.name << " " << id;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (
    Bundles,
    Lv2Metadata,
    ::testing::Values (
        Lv2Bundle { "Stereo", ORELLIN_LV2_BINARY, ORELLIN_LV2_URI, 4, "lv2:DynamicsPlugin", true, true },
        Lv2Bundle { "Mono", ORELLIN_LV2_MONO_BINARY, ORELLIN_LV2_MONO_URI, 2, "lv2:DynamicsPlugin", true, true },
        Lv2Bundle { "Automix",
                    ORELLIN_AUTOMIX_LV2_BINARY,
                    ORELLIN_AUTOMIX_LV2_URI,
                    4,
                    "lv2:UtilityPlugin",
                    false,
                    false },
        Lv2Bundle { "AutomixMono",
                    ORELLIN_AUTOMIX_LV2_MONO_BINARY,
                    ORELLIN_AUTOMIX_LV2_MONO_URI,
                    2,
                    "lv2:UtilityPlugin",
                    false,
                    false },
        Lv2Bundle { "Viewer",
                    ORELLIN_VIEWER_LV2_BINARY,
                    ORELLIN_VIEWER_LV2_URI,
                    4,
                    "lv2:AnalyserPlugin",
                    false,
                    false }),
    bundleName);
