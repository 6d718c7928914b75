// orellin-snapshot, run as a user runs it.
#include "ToolFiles.h"
#include "editor/Look.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace
{
tv::test::ToolRun snapshot (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_SNAPSHOT_PATH, args, 60000);
}

struct BadCase
{
    const char* name;
    std::vector<const char*> args; // "OUT" stands for a writable output file
    int exitCode;
    const char* message;
};

class SnapshotErrors : public testing::TestWithParam<BadCase>
{
};

TEST_P (SnapshotErrors, ExplainInOneLineAndWriteNothing)
{
    const auto& c = GetParam();
    juce::TemporaryFile out (".png");
    juce::StringArray args;
    for (auto* a : c.args)
        args.add (juce::String (a) == "OUT" ? out.getFile().getFullPathName() : juce::String (a));

    const auto run = snapshot (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.startsWith ("orellin-snapshot: ")) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
    EXPECT_FALSE (out.getFile().exists());
}

INSTANTIATE_TEST_SUITE_P (
    Snapshot,
    SnapshotErrors,
    testing::Values (BadCase { "NoOutput", {}, 2, "expected an OUTPUT.png file" },
                     BadCase { "UnknownOption", { "--bogus", "OUT" }, 2, "unknown option '--bogus'" },
                     BadCase { "TwoOutputs", { "OUT", "extra.png" }, 2, "too many arguments" },
                     BadCase { "SetWithoutValue", { "OUT", "--set" }, 2, "--set needs a value" },
                     BadCase { "SetWithoutEquals", { "--set", "gain", "OUT" }, 2, "--set takes ID=VALUE" },
                     BadCase { "UnknownParameter", { "--set", "nosuch=1", "OUT" }, 1, "unknown parameter 'nosuch'" },
                     BadCase { "ValueOutOfRange", { "--set", "gain=99", "OUT" }, 1, "gain takes 0 to 36" },
                     BadCase { "MissingInput", { "--input", "/nonexistent/in.wav", "OUT" }, 1, "no such file" },
                     BadCase { "MissingDirectory", { "/nonexistent/dir/out.png" }, 1, "no such directory" }),
    [] (const testing::TestParamInfo<BadCase>& p) { return std::string (p.param.name); });

TEST (Snapshot, WritesThePanelWithTheGivenSettings)
{
    juce::TemporaryFile out (".png");
    const auto run = snapshot ({ "--panel", "--set", "bodybyp=Bypass", out.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto image = juce::ImageFileFormat::loadFrom (out.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 1092);
    EXPECT_EQ (image.getHeight(), 315);

    // The body stage's bypass button (third cell, bottom edge) is lit blue.
    const auto lit = image.getPixelAt (190 + 2 * 104 + 14 + 8, 48 + 102 + 10);
    EXPECT_NEAR (lit.getHue(), tv::kBlue.getHue(), 0.02f);
    EXPECT_GT (lit.getSaturation(), 0.5f);
}

TEST (Snapshot, WholeWindowIsWhatTheHostReceives)
{
    juce::TemporaryFile out (".png");
    const auto run = snapshot ({ out.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom (out.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_GE (image.getWidth(), 1092);
    EXPECT_GE (image.getHeight(), 315);
}
} // namespace
