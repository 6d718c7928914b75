// orellin-snapshot, run as a user runs it.
#include "Processor/OrellinProcessor.h"
#include "ToolFiles.h"
#include "editor/Look.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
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
                  { "--mouse", "down 5,5 meta", "OUT" },
                  2,
                  "mouse step 1 'down 5,5 meta': unknown modifier 'meta'" },
        BadCase { "BadDragModifier", { "--mouse", "drag 5,5 ctrl", "OUT" }, 2, "drag takes a point X,Y and shift" },
        BadCase { "BadKey", { "--mouse", "key pageup", "OUT" }, 2, "key takes return, escape, delete" },
        BadCase { "BadKeyModifier", { "--mouse", "key z meta", "OUT" }, 2, "key takes return, escape, delete" },
        BadCase { "TypeWithoutText", { "--mouse", "type ", "OUT" }, 2, "type takes the text to type" },
        BadCase { "BadWait", { "--mouse", "wait soon", "OUT" }, 2, "wait takes milliseconds" },
        BadCase { "HugeWheel",
                  { "--mouse", "move 5,5; wheel 5,5 1e30", "OUT" },
                  2,
                  "mouse step 2 'wheel 5,5 1e30': wheel takes X,Y DY, DY from -10 to 10" },
        // Points are checked against the window as it is when the step plays, after the settings
        // and the input have been processed.
        BadCase { "DragFarRight",
                  { "--mouse", "down 300,100; drag 1e6,100; up 300,100", "OUT" },
                  1,
                  "mouse step 2 'drag 1e6,100': the point lies outside the window (1092 x " },
        BadCase { "PointBeyondFloat",
                  { "--mouse", "move 1e300,-1e300", "OUT" },
                  1,
                  "mouse step 1 'move 1e300,-1e300': the point lies outside the window" },
        BadCase { "JustPastTheEdge", { "--zoom", "75", "--mouse", "double 819,10", "OUT" }, 1, "(819 x " },
        BadCase { "BelowTheClosedDrawer",
                  { "--eq", "closed", "--mouse", "move 10,10; up 597,450", "OUT" },
                  1,
                  "mouse step 2 'up 597,450': the point lies outside the window (1092 x 341 pixels)" },
        BadCase { "NegativeWheelPoint",
                  { "--mouse", "wheel -1,5 0.2", "OUT" },
                  1,
                  "mouse step 1 'wheel -1,5 0.2': the point lies outside" }),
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

// Once the drawer is open, a point below the closed window's edge is inside.
TEST (SnapshotMouse, PointsAreCheckedAgainstTheWindowAsItIsThen)
{
    const auto played =
        play ({ "--eq", "closed", "--mouse", "down 95,325; up 95,325; move 597,600; wheel 597,600 -10" });
    EXPECT_EQ (played.run.exitCode, 0) << played.run.output;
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

// ---------------------------------------------------------------------------------------------
// A band made on the response line at 1 kHz, and the band panel under it (256 px, 254 px below
// the control panel): its frequency, gain and Q fields, and its DYN switch.
namespace band
{
const juce::String kMake = "down 597,450; up 597,450; wait 200; ";
constexpr int kPanelX = 597 - 128, kPanelY = 26 + 315 + 254;
juce::String at (int x, int y) { return juce::String (kPanelX + x) + "," + juce::String (kPanelY + y); }
const juce::String kFrequency = at (82, 18), kGain = at (150, 18), kQ = at (150, 41), kDyn = at (219, 31);
} // namespace band

struct TypedCase
{
    const char* name;
    juce::String script;
    float frequency, gain, q;
};

class SnapshotTyping : public testing::TestWithParam<TypedCase>
{
};

TEST_P (SnapshotTyping, TheBandPanelTakesTypedValues)
{
    const auto& c = GetParam();
    const auto played = play ({ "--eq", "open", "--mouse", band::kMake + c.script });
    ASSERT_EQ (played.run.exitCode, 0) << played.run.output;
    ASSERT_EQ (played.raw ("fq1on"), 1.0f);
    EXPECT_NEAR (played.raw ("fq1f"), c.frequency, 0.5f);
    EXPECT_NEAR (played.raw ("fq1g"), c.gain, 1.0e-3f);
    EXPECT_NEAR (played.raw ("fq1q"), c.q, 1.0e-3f);
}

const float kMadeAt = std::round (frequencyAt (597.0f));

INSTANTIATE_TEST_SUITE_P (
    Snapshot,
    SnapshotTyping,
    testing::Values (
        // Gain and Q first: a new frequency moves the band, and the panel with it.
        TypedCase { "GoodTextWithAndWithoutUnits",
                    "double " + band::kGain + "; type +3 dB; key return; double " + band::kQ
                        + "; type 1.4; key return; double " + band::kFrequency + "; type 2.5k; key return",
                    2500.0f,
                    3.0f,
                    1.4f },
        TypedCase { "JunkKeepsTheValue", "double " + band::kGain + "; type loud; key return", kMadeAt, 0.0f, 1.0f },
        TypedCase { "EscapeCancels", "double " + band::kFrequency + "; type 5k; key escape", kMadeAt, 0.0f, 1.0f }),
    [] (const auto& p) { return std::string (p.param.name); });

struct KeyCase
{
    const char* name;
    juce::String script;
    bool on;
    float frequency, gain;
};

class SnapshotKeys : public testing::TestWithParam<KeyCase>
{
};

TEST_P (SnapshotKeys, ReachTheGraph)
{
    const auto& c = GetParam();
    const auto played = play ({ "--eq", "open", "--mouse", band::kMake + c.script });
    ASSERT_EQ (played.run.exitCode, 0) << played.run.output;
    EXPECT_EQ (played.raw ("fq1on"), c.on ? 1.0f : 0.0f);
    if (c.on)
    {
        EXPECT_NEAR (played.raw ("fq1f"), c.frequency, 0.5f);
        EXPECT_NEAR (played.raw ("fq1g"), c.gain, 0.001f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Snapshot,
    SnapshotKeys,
    testing::Values (
        // Arrow steps a moment apart make one undo step; the undo before it removes the band.
        KeyCase { "ArrowsUndoAndRedo",
                  "key up; key up shift; key right; key z ctrl; key z ctrl; key z ctrl shift; key y ctrl",
                  true,
                  std::round (kMadeAt* std::exp2 (1.0f / 12.0f)),
                  0.6f },
        KeyCase { "ANewChangeDropsTheRedo", "key up; key z ctrl; key down; key y ctrl", true, kMadeAt, -0.5f },
        KeyCase { "ControlClickRemovesTheBand", "down 597,450 ctrl; up 597,450", false, 0.0f, 0.0f },
        // 100 px up with Shift and 10 px more without are 20 px: 3.9 dB on the 186 px plot, not +18.
        KeyCase { "ShiftDragMovesATenthAsFar",
                  "down 597,450; drag 597,350 shift; drag 597,340; up 597,340",
                  true,
                  kMadeAt,
                  3.9f }),
    [] (const auto& p) { return std::string (p.param.name); });

// A button as the theme's look draws it with the theme's colours, without the keyboard focus.
struct ThemeButton
{
    const char* name;
    juce::Rectangle<int> where; // in the window
    juce::Colour on, textOn;
    bool lit;
};

juce::Image themeButton (const ThemeButton& b)
{
    tv::Look look;
    juce::TextButton button (b.name);
    button.setLookAndFeel (&look);
    button.setColour (juce::TextButton::buttonColourId, tv::kPanel);
    button.setColour (juce::TextButton::buttonOnColourId, b.on);
    button.setColour (juce::TextButton::textColourOffId, tv::kCream.withAlpha (juce::uint8 (0xBF)));
    button.setColour (juce::TextButton::textColourOnId, b.textOn);
    button.setToggleState (b.lit, juce::dontSendNotification);
    button.setBounds (b.where.withZeroOrigin());
    button.setVisible (true);
    auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    button.setLookAndFeel (nullptr);
    return image;
}

// The pixels of a window's button that differ from the theme's drawing of it (where that is opaque).
int offTheme (const juce::Image& window, const ThemeButton& b)
{
    const auto want = themeButton (b);
    int wrong = 0;
    for (int y = 0; y < want.getHeight(); ++y)
        for (int x = 0; x < want.getWidth(); ++x)
        {
            const auto w = want.getPixelAt (x, y);
            const auto got = window.getPixelAt (b.where.getX() + x, b.where.getY() + y);
            if (w.getAlpha() == 255
                && std::max ({ std::abs (w.getRed() - got.getRed()),
                               std::abs (w.getGreen() - got.getGreen()),
                               std::abs (w.getBlue() - got.getBlue()) })
                       > 2)
                ++wrong;
        }
    return wrong;
}

// The drawer's buttons carry the theme's exact colours, whether or not they have the keyboard
// focus: a click gives it to DYN, then to EQ BYPASS.
TEST (SnapshotMouse, TheDrawersButtonsCarryTheThemeColoursFocusedOrNot)
{
    // DYN on widens the band panel (830 px), which then sits at 597 - 415.
    constexpr int wideX = 597 - 415;
    const ThemeButton dyn { "DYN", { wideX + 192, band::kPanelY + 19, 54, 24 }, tv::kDynOrange, tv::kBg, true };
    const ThemeButton autoLit { "AUTO", { wideX + 387, band::kPanelY + 19, 50, 24 }, tv::kCyan, tv::kBg, true };
    const ThemeButton undo { "UNDO", { 1092 - 172, 341 + 222, 56, 18 }, tv::kCyan, tv::kBg, false };
    ThemeButton bypass { "EQ BYPASS", { 1092 - 110, 341 + 222, 84, 18 }, tv::kBlue, juce::Colours::white, false };

    const juce::String clickDyn = "down " + band::kDyn + "; up " + band::kDyn + "; wait 200; ";
    const auto dynFocused = play ({ "--eq", "open", "--mouse", band::kMake + clickDyn + "move 300,200" });
    ASSERT_EQ (dynFocused.run.exitCode, 0) << dynFocused.run.output;
    ASSERT_EQ (dynFocused.raw ("fq1dyn"), 1.0f);
    EXPECT_EQ (offTheme (dynFocused.image, dyn), 0) << "DYN, focused";
    EXPECT_EQ (offTheme (dynFocused.image, autoLit), 0) << "AUTO";
    EXPECT_EQ (offTheme (dynFocused.image, undo), 0) << "UNDO";
    EXPECT_EQ (offTheme (dynFocused.image, bypass), 0) << "EQ BYPASS";

    const auto bypassFocused = play (
        { "--eq", "open", "--mouse", band::kMake + clickDyn + "down 1024,572; up 1024,572; wait 200; move 300,200" });
    ASSERT_EQ (bypassFocused.run.exitCode, 0) << bypassFocused.run.output;
    ASSERT_EQ (bypassFocused.raw ("fqbyp"), 1.0f);
    bypass.lit = true;
    EXPECT_EQ (offTheme (bypassFocused.image, bypass), 0) << "EQ BYPASS, focused";
    EXPECT_EQ (offTheme (bypassFocused.image, dyn), 0) << "DYN, not focused";
}
} // namespace
