// The built VST3's window in a host: JUCE's own plug-in hosting opens the editor on an X display
// and reads the size the plug-in asks for at each zoom.
#include "HostFixture.h"
#include "MessageLoop.h"
#include "ToolFiles.h"
#include "XErrors.h"
#include "editor/ScaledEditor.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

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

juce::File findProgram (const juce::String& name)
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", ""), ":", ""))
        if (const auto file = juce::File (folder).getChildFile (name); folder.isNotEmpty() && file.existsAsFile())
            return file;
    return {};
}

// The plug-in in the host: its window starts with the drawer as the state says (open for a fresh
// instance), at the zoom of the window-size file.
void openAndMeasure()
{
    tv::test::tolerateXErrors();
    auto plugin = tv::test::PluginLoader (tv::test::kVst3Bundle).load (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto measure = [&] (const char* percent, juce::Point<int> before)
    {
        ASSERT_TRUE (tv::uiScaleFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (tv::uiScaleFile().replaceWithText (percent));
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // The host's view attaches the plug-in's window when it becomes visible on the desktop.
        editor->setVisible (false);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        const auto opened = sizeAfterSettling (*editor, before);
        std::cout << "host window at " << percent << " %: " << opened.x << " x " << opened.y << "\n";
        EXPECT_EQ (opened, before) << percent;

        editor.reset();
        tv::test::runMessages (100);
    };

    measure ("100", { 1092, 665 });
    measure ("85", { 928, 569 });
    plugin->releaseResources();
}
} // namespace

TEST (HostWindow, Vst3WindowOpensAtTheStoredZoom)
{
    if (std::getenv (kChildVariable) != nullptr)
    {
        openAndMeasure();
        return;
    }

    // JUCE holds one X connection per process, opened at start-up: the window part runs in a copy
    // of this test started under an X server of its own.
    const auto xvfbRun = findProgram ("xvfb-run");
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
                                          "--gtest_filter=HostWindow.*" },
                                        120000);
    if (run.output.contains ("Xvfb failed to start") || run.output.contains ("cannot open display"))
        GTEST_SKIP() << "no X server could be started:\n" << run.output;
    std::cout << run.output.fromFirstOccurrenceOf ("host window", true, false).upToLastOccurrenceOf ("\n", false, false)
              << "\n";
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("[  PASSED  ] 1 test")) << run.output;
}
