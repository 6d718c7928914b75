// orellin-snapshot, run as a user runs it.
#include "Processor/OrellinProcessor.h"
#include "ToolFiles.h"
#include "editor/Look.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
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
    testing::Values (
        BadCase { "NoOutput", {}, 2, "expected an OUTPUT.png file" },
        BadCase { "UnknownOption", { "--bogus", "OUT" }, 2, "unknown option '--bogus'" },
        BadCase { "TwoOutputs", { "OUT", "extra.png" }, 2, "too many arguments" },
        BadCase { "SetWithoutValue", { "OUT", "--set" }, 2, "--set needs a value" },
        BadCase { "SetWithoutEquals", { "--set", "gain", "OUT" }, 2, "--set takes ID=VALUE" },
        BadCase { "UnknownParameter", { "--set", "nosuch=1", "OUT" }, 1, "unknown parameter 'nosuch'" },
        BadCase { "ValueOutOfRange", { "--set", "gain=99", "OUT" }, 1, "gain takes 0 to 36" },
        BadCase { "MissingInput", { "--input", "/nonexistent/in.wav", "OUT" }, 1, "no such file" },
        BadCase { "MissingDirectory", { "/nonexistent/dir/out.png" }, 1, "no such directory" },
        BadCase { "MissingState", { "--state", "/nonexistent/s.bin", "OUT" }, 1, "cannot read state file" },
        BadCase { "BadEq", { "--eq", "half", "OUT" }, 2, "--eq takes open or closed" },
        BadCase { "BadZoom", { "--zoom", "80", "OUT" }, 2, "--zoom takes 100, 85 or 75" },
        BadCase { "MouseWithoutValue", { "OUT", "--mouse" }, 2, "--mouse needs a value" },
        BadCase { "BadMouseAction",
                  { "--mouse", "move 1,2; jump 3,4", "OUT" },
                  2,
                  "mouse step 2 'jump 3,4': unknown action 'jump'" },
        BadCase { "BadMousePoint", { "--mouse", "down 5", "OUT" }, 2, "mouse step 1 'down 5': down takes a point X,Y" },
        BadCase { "BadMouseModifier",
                  { "--mouse", "down 5,5 shift", "OUT" },
                  2,
                  "mouse step 1 'down 5,5 shift': unknown modifier 'shift'" },
        BadCase { "BadKey", { "--mouse", "key tab", "OUT" }, 2, "key takes escape, delete or one character" },
        BadCase { "BadWait", { "--mouse", "wait soon", "OUT" }, 2, "wait takes milliseconds" }),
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

struct WindowCase
{
    const char* zoom;
    const char* eq;
    int width, height;
};

class SnapshotWindow : public testing::TestWithParam<WindowCase>
{
};

TEST_P (SnapshotWindow, IsWhatTheHostReceivesAtTheZoomGiven)
{
    const auto& c = GetParam();
    juce::TemporaryFile out (".png");
    const auto run = snapshot ({ "--zoom", c.zoom, "--eq", c.eq, out.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto image = juce::ImageFileFormat::loadFrom (out.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), c.width);
    EXPECT_EQ (image.getHeight(), c.height);
    EXPECT_EQ (image.getPixelAt (5, 5), tv::kBg); // the zoom bar
}

INSTANTIATE_TEST_SUITE_P (Snapshot,
                          SnapshotWindow,
                          testing::Values (WindowCase { "100", "open", 1092, 665 },
                                           WindowCase { "85", "closed", 928, 294 },
                                           WindowCase { "75", "open", 819, 505 }),
                          [] (const auto& p) { return std::string (p.param.eq) + p.param.zoom; });

// A mouse script on the window at 100 %, and the state block a host would save after it.
struct Played
{
    tv::test::ToolRun run;
    juce::Image image;
    std::unique_ptr<OrellinProcessor> processor = std::make_unique<OrellinProcessor>();

    float raw (const char* id) const
    {
        auto* p = processor->state.getParameter (id);
        return p != nullptr ? p->convertFrom0to1 (p->getValue()) : -1000.0f;
    }
};

// xvfb starts an X server for the run, as a user's desktop has one.
enum class Display
{
    none,
    xvfb
};

Played play (const juce::StringArray& options, Display display = Display::none)
{
    juce::TemporaryFile out (".png"), state (".bin");
    Played played;
    auto args = options;
    args.addArray ({ "--save-state", state.getFile().getFullPathName(), out.getFile().getFullPathName() });
    if (display == Display::xvfb)
    {
        juce::StringArray command { "-a", ORELLIN_SNAPSHOT_PATH };
        command.addArray (args);
        played.run = tv::test::runTool (tv::test::findProgram ("xvfb-run").getFullPathName(), command, 60000);
    }
    else
    {
        played.run = snapshot (args);
    }
    played.image = juce::ImageFileFormat::loadFrom (out.getFile());
    juce::MemoryBlock block;
    if (state.getFile().loadFileAsData (block))
        played.processor->setStateInformation (block.getData(), int (block.getSize()));
    return played;
}

// The graph under the panel at 100 %: its plot starts 46 px in, is 1022 px wide from 30 Hz to
// 20 kHz, and has 0 dB at 341 + 16 + 186 / 2.
constexpr int kZeroDbY = 26 + 315 + 16 + 93;
float frequencyAt (float x) { return 30.0f * std::pow (20000.0f / 30.0f, (x - 46.0f) / 1022.0f); }

class SnapshotClick : public testing::TestWithParam<Display>
{
};

// The same with a display present: the tool stays off screen and the X server has nothing to
// object to.
TEST_P (SnapshotClick, OnTheResponseLineCreatesABellUnderThePointer)
{
    if (GetParam() == Display::xvfb && tv::test::findProgram ("xvfb-run") == juce::File())
        GTEST_SKIP() << "xvfb-run is not installed";
    const auto played = play ({ "--eq",
                                "open",
                                "--mouse",
                                "move 597," + juce::String (kZeroDbY) + "; down 597," + juce::String (kZeroDbY)
                                    + "; up 597," + juce::String (kZeroDbY) },
                              GetParam());
    ASSERT_EQ (played.run.exitCode, 0) << played.run.output;
    EXPECT_EQ (played.raw ("fq1on"), 1.0f);
    EXPECT_EQ (played.raw ("fq1t"), 0.0f); // Bell
    EXPECT_NEAR (played.raw ("fq1f"), frequencyAt (597.0f), 1.0f);
    EXPECT_EQ (played.raw ("fq1g"), 0.0f);
    EXPECT_EQ (played.raw ("fq2on"), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Snapshot,
                          SnapshotClick,
                          testing::Values (Display::none, Display::xvfb),
                          [] (const auto& p) { return p.param == Display::xvfb ? "WithADisplay" : "Headless"; });

TEST (SnapshotMouse, TheDrawerToggleOpensTheDrawerAndTheWindowFollows)
{
    const auto played = play ({ "--eq", "closed", "--mouse", "down 95,325; up 95,325" });
    ASSERT_EQ (played.run.exitCode, 0) << played.run.output;
    ASSERT_TRUE (played.image.isValid());
    EXPECT_EQ (played.image.getHeight(), 665);
    EXPECT_TRUE (played.processor->eqOpen.load());
}

TEST (SnapshotMouse, TheBandPanelFollowsTheNewBandAndItsDynSwitchWorks)
{
    // A new band at 1 kHz puts the band panel (256 px) under its handle, 254 px below the panel's
    // top; its DYN switch sits 192 px in and 19 px down.
    const juce::String y (kZeroDbY);
    const auto played = play ({ "--eq",
                                "open",
                                "--mouse",
                                "down 597," + y + "; wait 100; up 597," + y + "; wait 200; down 688,626; up 688,626" });
    ASSERT_EQ (played.run.exitCode, 0) << played.run.output;
    EXPECT_EQ (played.raw ("fq1on"), 1.0f);
    EXPECT_EQ (played.raw ("fq1dyn"), 1.0f);
}
} // namespace
