// The built VST3's window in a host: JUCE's own plug-in hosting opens the editor on an X display
// and reads the size the plug-in asks for at each zoom, and again after a click on the drawer's toggle;
// and what the screen shows when the pointer rests on the zoom button.
#include "HostFixture.h"
#include "MessageLoop.h"
#include "ToolFiles.h"
#include "XErrors.h"
#include "XPointer.h"
#include "editor/ScaledEditor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace
{
// Set in the copy of this test that runs under its own X server.
constexpr const char* kChildVariable = "ORELLIN_TEST_UNDER_X";

// Waits until the window has the size wanted (the plug-in resizes through the host's message loop),
// giving up after a few seconds.
juce::Point<int> sizeAfterSettling (juce::Component& window, juce::Point<int> wanted)
{
    for (int i = 0; i < 60 && juce::Point<int> (window.getWidth(), window.getHeight()) != wanted; ++i)
        tv::test::runMessages (50);
    return { window.getWidth(), window.getHeight() };
}

// What the host's window should measure at one zoom, and where on it the drawer's toggle is.
struct Zoom
{
    const char* percent;
    float scale;
    juce::Point<int> open, closed;
};

// The toggle's centre in the host's window: the button sits at (60, 289), 70 x 20, in the
// unscaled panel, which the window draws scaled below its bar.
juce::Point<int> toggleCentre (float scale)
{
    return { juce::roundToInt ((60.0f + 35.0f) * scale),
             juce::roundToInt ((289.0f + 10.0f) * scale) + tv::ScaledEditor::kBarHeight };
}

// A user's click: the pointer comes to rest over the point, then the button goes down and up, with
// the host's message loop running in between as it would.
void clickAt (tv::test::XPointer& pointer, juce::Point<int> onScreen)
{
    pointer.moveTo (onScreen.x, onScreen.y);
    tv::test::runMessages (150);
    pointer.press();
    tv::test::runMessages (50);
    pointer.release();
    tv::test::runMessages (50);
}

// The host opens the plug-in's window: the host's view attaches the plug-in's window when it
// becomes visible on the desktop.
std::unique_ptr<juce::AudioProcessorEditor> openWindow (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
        return nullptr;
    editor->setVisible (false);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    return editor;
}

void closeWindow (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    // JUCE's X embedding answers each resize of the plug-in's window with a call posted on its own
    // raw pointer, which crashes if it runs after the host's window has gone: the last resize's
    // reply, late on a loaded machine, is given time to arrive and run first.
    tv::test::runMessages (1000);
    editor.reset();
    tv::test::runMessages (100);
}

juce::MemoryBlock savedState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

// The plug-in in the host: its window starts with the drawer as the state says (open for a fresh
// instance), at the zoom of the window-size file, and follows the drawer when the user clicks its
// toggle.
void openAndMeasure()
{
    tv::test::tolerateXErrors();
    tv::test::XPointer pointer;
    ASSERT_TRUE (pointer.isUsable()) << "the X server offers no XTEST extension";
    auto plugin = tv::test::PluginLoader (tv::test::kVst3Bundle).load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    juce::MemoryBlock closedState;
    for (const auto& zoom : { Zoom { "100", 1.0f, { 1092, 665 }, { 1092, 341 } },
                              Zoom { "85", 0.85f, { 928, 569 }, { 928, 294 } },
                              Zoom { "75", 0.75f, { 819, 505 }, { 819, 262 } } })
    {
        SCOPED_TRACE (juce::String (zoom.percent) + " %");
        ASSERT_TRUE (tv::uiScaleFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (tv::uiScaleFile().replaceWithText (zoom.percent));
        auto editor = openWindow (*plugin);
        ASSERT_NE (editor, nullptr);

        const auto opened = sizeAfterSettling (*editor, zoom.open);
        std::cout << "host window at " << zoom.percent << " %: " << opened.x << " x " << opened.y;
        EXPECT_EQ (opened, zoom.open);

        const auto toggle = editor->getScreenPosition() + toggleCentre (zoom.scale);
        clickAt (pointer, toggle);
        const auto closed = sizeAfterSettling (*editor, zoom.closed);
        std::cout << ", drawer closed " << closed.x << " x " << closed.y;
        EXPECT_EQ (closed, zoom.closed) << "after a click on the drawer's toggle";
        closedState = savedState (*plugin);

        clickAt (pointer, toggle);
        const auto reopened = sizeAfterSettling (*editor, zoom.open);
        std::cout << ", open again " << reopened.x << " x " << reopened.y << "\n";
        EXPECT_EQ (reopened, zoom.open) << "after a second click on the drawer's toggle";
        EXPECT_NE (savedState (*plugin), closedState) << "the host's saved state does not follow the drawer";

        closeWindow (editor);
    }

    // A project saved with the drawer closed opens its window closed (at the last zoom, 75 %).
    auto reopened = tv::test::PluginLoader (tv::test::kVst3Bundle).load (48000.0, 512);
    ASSERT_NE (reopened, nullptr);
    reopened->prepareToPlay (48000.0, 512);
    reopened->setStateInformation (closedState.getData(), int (closedState.getSize()));
    auto editor = openWindow (*reopened);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (sizeAfterSettling (*editor, { 819, 262 }), juce::Point<int> (819, 262))
        << "the window of a restored project with the drawer closed";
    closeWindow (editor);
    reopened->releaseResources();
    plugin->releaseResources();
}

// The window shows its zoom button's tooltip when the pointer rests on it, before the user has
// clicked anywhere in it (the window never had the keyboard focus): a box in the theme's panel
// colour appears below the pointer.
void hoverShowsTheTooltip()
{
    tv::test::tolerateXErrors();
    tv::test::XPointer pointer;
    ASSERT_TRUE (pointer.isUsable()) << "the X server offers no XTEST extension";
    ASSERT_TRUE (tv::uiScaleFile().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (tv::uiScaleFile().replaceWithText ("100"));
    auto plugin = tv::test::PluginLoader (tv::test::kVst3Bundle).load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    auto editor = openWindow (*plugin);
    ASSERT_NE (editor, nullptr);
    ASSERT_EQ (sizeAfterSettling (*editor, { 1092, 665 }), juce::Point<int> (1092, 665));

    // The zoom button's centre, and the area left of and below it where its tip goes.
    const auto button = editor->getScreenPosition() + juce::Point<int> (1092 - 50 + 22, 4 + 9);
    const juce::Rectangle<int> tipArea (button.x - 140, button.y + 4, 140, 30);
    const auto shows = [&] (std::uint32_t rgb)
    {
        const auto pixels = pointer.screen (tipArea.getX(), tipArea.getY(), tipArea.getWidth(), tipArea.getHeight());
        return std::count (pixels.begin(), pixels.end(), rgb);
    };
    const auto panel = tv::kPanel.getARGB() & 0xFFFFFFu;
    pointer.moveTo (button.x - 300, button.y + 200); // resting elsewhere first
    tv::test::runMessages (1500);
    const auto before = shows (panel);

    pointer.moveTo (button.x, button.y);
    tv::test::runMessages (1500);
    const auto after = shows (panel);
    std::cout << "panel-coloured pixels under the zoom button: " << before << " before the hover, " << after
              << " after\n";
    EXPECT_GT (after - before, 600) << "no tooltip under the zoom button";

    closeWindow (editor);
    plugin->releaseResources();
}

// JUCE holds one X connection per process, opened at start-up: a window test runs in a copy of this
// test binary started under an X server of its own.
void runUnderX (const juce::String& test)
{
    const auto xvfbRun = tv::test::findProgram ("xvfb-run");
    if (xvfbRun == juce::File())
        GTEST_SKIP() << "xvfb-run is not installed, so no X server can be started";
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const auto run = tv::test::runTool (xvfbRun.getFullPathName(),
                                        { "-a",
                                          "-s",
                                          "-screen 0 1600x1200x24",
                                          "env",
                                          juce::String (kChildVariable) + "=1",
                                          self.getFullPathName(),
                                          "--gtest_filter=HostWindow." + test },
                                        120000);
    if (run.output.contains ("Xvfb failed to start") || run.output.contains ("cannot open display"))
        GTEST_SKIP() << "no X server could be started:\n" << run.output;
    for (const auto* note : { "host window", "panel-coloured" })
        if (run.output.contains (note))
            std::cout << run.output.fromFirstOccurrenceOf (note, true, false).upToFirstOccurrenceOf ("\n", false, false)
                      << "\n";
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
}
} // namespace

TEST (HostWindow, Vst3WindowOpensAtTheStoredZoomAndFollowsTheDrawer)
{
    if (std::getenv (kChildVariable) != nullptr)
        openAndMeasure();
    else
        runUnderX ("Vst3WindowOpensAtTheStoredZoomAndFollowsTheDrawer");
}

TEST (HostWindow, Vst3WindowShowsTheZoomButtonsTooltipOnHover)
{
    if (std::getenv (kChildVariable) != nullptr)
        hoverShowsTheTooltip();
    else
        runUnderX ("Vst3WindowShowsTheZoomButtonsTooltipOnHover");
}
