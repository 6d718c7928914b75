// The LV2 metadata fixer on text laid out as JUCE writes it, and the version it maps.
#include "TtlFix.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
using tv::lv2ttl::Metadata;

const std::string kJuceTtl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "\n"
                             "plug:gain\n"
                             "\ta lv2:Parameter ;\n"
                             "\trdfs:label \"Input\" ;\n"
                             "\trdfs:range atom:Float ;\n"
                             "\tlv2:default 0 ;\n"
                             "\tlv2:minimum -50 ;\n"
                             "\tlv2:maximum 36 .\n"
                             "\n"
                             "plug:q\n"
                             "\ta lv2:Parameter ;\n"
                             "\trdfs:label \"Q\" ;\n"
                             "\trdfs:range atom:Float ;\n"
                             "\tlv2:default 1e-05 ;\n"
                             "\tlv2:minimum 0.3 ;\n"
                             "\tlv2:maximum 30 .\n"
                             "\n"
                             "plug:mode\n"
                             "\ta lv2:Parameter ;\n"
                             "\trdfs:label \"Mode\" ;\n"
                             "\trdfs:range atom:Float ;\n"
                             "\tlv2:default 2 ;\n"
                             "\tlv2:minimum 0 ;\n"
                             "\tlv2:maximum 4\t ;\n"
                             "\tlv2:portProperty lv2:enumeration ;\n"
                             "\tlv2:scalePoint [\n"
                             "\t\trdfs:label \"A\" ;\n"
                             "\t\trdf:value 0 ;\n"
                             "\t], [\n"
                             "\t\trdfs:label \"B\" ;\n"
                             "\t\trdf:value 0.25 ;\n"
                             "\t] .\n"
                             "\n"
                             "plug:paramgroup_x\n"
                             "\ta pg:Group ;\n"
                             "\tlv2:symbol \"paramgroup_x\" .\n"
                             "\n"
                             "<https://example.org/p>\n"
                             "\ta lv2:Plugin ;\n"
                             "\tdoap:name \"P\" ;\n"
                             "\tlv2:minorVersion 0 ;\n"
                             "\tlv2:microVersion 3 ;\n"
                             "\tdoap:maintainer [\n"
                             "\t\tfoaf:mbox <me@example.org> ;\n"
                             "\t] ;\n"
                             "\tlv2:port [\n"
                             "\t\tlv2:index 7 ;\n"
                             "\t\tlv2:default 1.0 ;\n"
                             "\t] .\n";

Metadata metadata()
{
    Metadata m;
    m.pluginClass = "lv2:EQPlugin";
    m.license = "https://example.org/license";
    m.project = "https://example.org/project";
    m.projectName = "Project";
    m.comment = "Says \"hi\" \\ twice";
    m.version = "1.2.3";
    m.units = { { "gain", "dB" }, { "q", "" }, { "mode", "%" } };
    return m;
}

// The whole output: JUCE's text with exactly these changes, each at one place, and the project
// described at the end. Everything else (a double's exponent, 0.3, a port's 1.0, an index, a group)
// stays as written.
TEST (Lv2TtlFix, CompletesJucesTextAndLeavesItsOwnResultAlone)
{
    const std::pair<std::string, std::string> edits[] {
        { "plug:gain\n\ta lv2:Parameter ;\n", "plug:gain\n\ta lv2:Parameter ;\n\tunits:unit units:db ;\n" },
        { "\tlv2:default 0 ;\n\tlv2:minimum -50 ;\n\tlv2:maximum 36 .\n",
          "\tlv2:default 0.0 ;\n\tlv2:minimum -50.0 ;\n\tlv2:maximum 36.0 .\n" },
        { "\tlv2:maximum 30 .\n", "\tlv2:maximum 30.0 .\n" },
        { "plug:mode\n\ta lv2:Parameter ;\n", "plug:mode\n\ta lv2:Parameter ;\n\tunits:unit units:pc ;\n" },
        { "\tlv2:default 2 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 4\t ;\n",
          "\tlv2:default 2.0 ;\n\tlv2:minimum 0.0 ;\n\tlv2:maximum 4.0\t ;\n" },
        { "\t\trdf:value 0 ;\n", "\t\trdf:value 0.0 ;\n" },
        { "\t\trdf:value 0.25 ;\n", "\t\trdf:value 1.0 ;\n" },
        { "\ta lv2:Plugin ;\n",
          "\ta lv2:Plugin , lv2:EQPlugin , doap:Project ;\n\tdoap:license <https://example.org/license> ;\n"
          "\tlv2:project <https://example.org/project> ;\n\trdfs:comment \"Says \\\"hi\\\" \\\\ twice\" ;\n" },
        { "\tlv2:minorVersion 0 ;\n\tlv2:microVersion 3 ;\n", "\tlv2:minorVersion 1004 ;\n\tlv2:microVersion 6 ;\n" },
        { "<me@example.org>", "<mailto:me@example.org>" },
    };
    auto want = kJuceTtl;
    for (const auto& [from, to] : edits)
    {
        const auto at = want.find (from);
        ASSERT_NE (at, std::string::npos) << from;
        ASSERT_EQ (want.find (from, at + 1), std::string::npos) << from;
        want.replace (at, from.size(), to);
    }
    want = "# Completed after export by orellin-lv2-ttl.\n" + want
           + "\n<https://example.org/project>\n\ta doap:Project ;\n\tdoap:name \"Project\" ;\n"
             "\tdoap:license <https://example.org/license> .\n";

    std::string fixed, again;
    ASSERT_EQ (tv::lv2ttl::fixDspTtl (kJuceTtl, metadata(), fixed), std::nullopt);
    EXPECT_EQ (fixed, want);
    ASSERT_EQ (tv::lv2ttl::fixDspTtl (fixed, metadata(), again), std::nullopt);
    EXPECT_EQ (again, fixed);
}

// A bundle that would go out without its units, class or version stops the build instead.
TEST (Lv2TtlFix, RefusesWhatItCannotCompleteAndSaysWhy)
{
    struct Case
    {
        const char* name;
        std::function<void (std::string&, Metadata&)> change;
        const char* error;
    };
    const Case cases[] {
        { "UnknownParameter",
          [] (std::string&, Metadata& m) { m.units.erase ("q"); },
          "the parameter 'q' is not one of the plug-in's" },
        // Moved in whole: GCC 12 warns, wrongly, of an overlapping copy for a short literal.
        { "UnitWithoutTerm",
          [] (std::string&, Metadata& m) { m.units["gain"] = std::string ("V"); },
          "the unit 'V' of 'gain' has no LV2 term" },
        { "NoPlugin",
          [] (std::string& ttl, Metadata&) { ttl = ttl.substr (0, ttl.find ("<https://example.org/p>")); },
          "no plug-in with lv2:minorVersion and lv2:microVersion" },
        { "NoVersion",
          [] (std::string& ttl, Metadata&) { ttl.erase (ttl.find ("\tlv2:microVersion 3 ;\n"), 22); },
          "no plug-in with lv2:minorVersion and lv2:microVersion" },
        { "LicenceNotAnIri",
          [] (std::string&, Metadata& m) { m.license = "All rights reserved"; },
          "'All rights reserved' is not an IRI" },
        { "ProjectNotAnIri", [] (std::string&, Metadata& m) { m.project = "<x>"; }, "'<x>' is not an IRI" },
        { "NoClass", [] (std::string&, Metadata& m) { m.pluginClass.clear(); }, "must not be empty" },
        { "BadVersion",
          [] (std::string&, Metadata& m) { m.version = "1.0"; },
          "the version '1.0' is not MAJOR.MINOR.PATCH with MINOR below 500" },
    };
    for (const auto& c : cases)
    {
        auto ttl = kJuceTtl;
        auto m = metadata();
        c.change (ttl, m);
        std::string fixed = "untouched";
        const auto error = tv::lv2ttl::fixDspTtl (ttl, m, fixed);
        ASSERT_TRUE (error.has_value()) << c.name;
        EXPECT_NE (error->find (c.error), std::string::npos) << c.name << ": " << *error;
        EXPECT_EQ (fixed, "untouched") << c.name;
    }
}

// Hosts take an odd or zero minor version, or an odd micro version, for a development release,
// and pick the higher of two installed versions.
TEST (Lv2Version, ReleasesMapToEvenVersionsInTheirOrder)
{
    const char* releases[] { "0.1.0", "0.9.9", "1.0.0", "1.0.1", "1.2.3", "1.499.999999", "2.0.0", "10.4.2" };
    std::pair<int, int> previous { -1, -1 };
    for (const auto* release : releases)
    {
        const auto v = tv::lv2ttl::lv2Version (release);
        ASSERT_TRUE (v.has_value()) << release;
        EXPECT_TRUE (v->minor > 0 && v->minor % 2 == 0 && v->micro % 2 == 0) << release;
        EXPECT_GT (std::make_pair (v->minor, v->micro), previous) << release;
        previous = { v->minor, v->micro };
    }
    EXPECT_EQ (tv::lv2ttl::lv2Version ("1.0.0")->minor, 1000);
    EXPECT_EQ (tv::lv2ttl::lv2Version ("1.2.3")->minor, 1004);
    EXPECT_EQ (tv::lv2ttl::lv2Version ("1.2.3")->micro, 6);
}

TEST (Lv2Version, RefusesWhatIsNotAVersion)
{
    for (const auto* text : { "",
                              "1",
                              "1.0",
                              "1.0.0.0",
                              "1.500.0",
                              "a.b.c",
                              "-1.0.0",
                              "1..0",
                              " 1.0.0",
                              "1.0.0 ",
                              "1.0.x",
                              "1.0.9999999" })
        EXPECT_FALSE (tv::lv2ttl::lv2Version (text).has_value()) << "'" << text << "'";
}
} // namespace
