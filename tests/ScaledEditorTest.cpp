// The zoomable window the host receives, and the window-size file that remembers the zoom.
#include "editor/ScaledEditor.h"
#include "EditorHelpers.h"
#include "eq/EqDrawer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Stands in for the drawer: an editor that changes its own size.
struct Inner : juce::AudioProcessorEditor
{
    // The same size as the drawer when closed, so the window sizes expected from this double hold
    // for the real editor too.
    explicit Inner (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (1092, 315); }
};

struct ZoomFixture : testing::Test
{
    OrellinProcessor processor;
    // This path is deleted before and after each test, so the tests need a data folder of their
    // own, which TV_APPDATA_DIR supplies.
    juce::File file = tv::uiScaleFile();

    void SetUp() override { file.deleteFile(); }
    void TearDown() override { file.deleteFile(); }

    void write (const juce::String& text)
    {
        // The folder may not exist yet, and the file cannot be written without it.
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
    }
};

TEST_F (ZoomFixture, FileLivesInTheApplicationDataFolderGiven)
{
    const juce::File folder (juce::String::fromUTF8 (std::getenv ("TV_APPDATA_DIR")));
    EXPECT_EQ (file, folder.getChildFile ("Application Support/Tessivane/window-size.txt"));
}

// The raw text of the file and the zoom the window must open with.
struct ContentCase
{
    const char* text;
    float scale;
};

class ZoomFileContents : public ZoomFixture, public testing::WithParamInterface<ContentCase>
{
};

TEST_P (ZoomFileContents, GiveTheStartingZoom)
{
    // The file has to be written before the window is made, as the starting zoom is checked
    // without any further step. Blanks around the number are accepted, while a number that is no
    // zoom step, such as 80 or -75, gives full size.
    write (GetParam().text);
    tv::ScaledEditor window (processor, new Inner (processor));
    EXPECT_EQ (window.scale, GetParam().scale) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P (Zoom,
                          ZoomFileContents,
                          testing::Values (ContentCase { "75", 0.75f },
                                           ContentCase { " 75 \n", 0.75f },
                                           ContentCase { "\t85\r\n", 0.85f },
                                           ContentCase { "100", 1.0f },
                                           ContentCase { "80", 1.0f },
                                           ContentCase { "", 1.0f },
                                           ContentCase { "large", 1.0f },
                                           ContentCase { "-75", 1.0f }));

TEST_F (ZoomFixture, MissingFileGivesFullSizeAndOpeningWritesNothing)
{
    tv::ScaledEditor window (processor, new Inner (processor));
    EXPECT_EQ (window.scale, 1.0f);
    EXPECT_EQ (window.getWidth(), 1092);
    // The bar above the editor is 26 pixels high and is added to the height only.
    EXPECT_EQ (window.getHeight(), 315 + 26);
    EXPECT_EQ (window.zoomButton.getButtonText(), "100%");
    // The button starts 50 pixels from the right edge and is 44 wide, which leaves a margin of 6.
    EXPECT_EQ (window.zoomButton.getBounds(), juce::Rectangle<int> (1092 - 50, 4, 44, 18));
    EXPECT_FALSE (file.exists());
}

TEST_F (ZoomFixture, ThreeClicksCycleBackToFullSizeAndLeaveItInTheFile)
{
    tv::ScaledEditor window (processor, new Inner (processor));
    // Only the editor is scaled, never the bar: at 85 the height is 315 * 0.85 = 267.75, rounded
    // to 268, plus 26 = 294. At 75 it is 236 + 26 = 262.
    const std::pair<const char*, juce::Point<int>> steps[] { { "85", { 928, 294 } },
                                                             { "75", { 819, 262 } },
                                                             { "100", { 1092, 341 } } };
    for (const auto& [percent, size] : steps)
    {
        window.zoomButton.triggerClick();
        // triggerClick() only posts the click, so messages have to run before its effect can be
        // seen.
        tv::test::runMessages (30);
        EXPECT_EQ (file.loadFileAsString(), percent);
        EXPECT_EQ (window.zoomButton.getButtonText(), juce::String (percent) + "%");
        EXPECT_EQ (window.getWidth(), size.x) << percent;
        EXPECT_EQ (window.getHeight(), size.y) << percent;
        EXPECT_EQ (window.zoomButton.getX(), size.x - 50);
    }
}

TEST_F (ZoomFixture, FollowsTheWrappedEditorScaled)
{
    write ("85");
    // The window takes over the editor; the plain pointer is kept to resize it from outside and is
    // valid only while the window lives.
    auto* inner = new Inner (processor);
    tv::ScaledEditor window (processor, inner);
    EXPECT_EQ (window.getWidth(), 928);
    EXPECT_EQ (window.getHeight(), 294);
    EXPECT_EQ (inner->getPosition(), juce::Point<int> (0, 0));
    // The shift comes after the scaling, so the editor sits exactly 26 pixels down at any zoom.
    EXPECT_TRUE (inner->getTransform() == juce::AffineTransform::scale (0.85f).translated (0.0f, 26.0f));

    // The window must follow without being told: 639 * 0.85 = 543.15, rounded to 543, plus 26 =
    // 569. Likewise a width of 700 gives 595.
    inner->setSize (1092, 639);
    EXPECT_EQ (window.getHeight(), 569);
    inner->setSize (700, 315);
    EXPECT_EQ (window.getWidth(), 595);
}

TEST_F (ZoomFixture, AFolderThatCannotBeWrittenStillZooms)
{
    ASSERT_TRUE (file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
    // A plain file under the folder's name makes it impossible to create the folder, for any user.
    // The level above must exist first so that this file can be written.
    ASSERT_TRUE (file.getParentDirectory().replaceWithText ("a file where the folder belongs"));
    tv::ScaledEditor window (processor, new Inner (processor));
    // Called directly, so the new zoom can be checked at once without running messages.
    window.zoomClicked();
    EXPECT_EQ (window.scale, 0.85f);
    EXPECT_EQ (window.getWidth(), 928);
    // TearDown deletes only the window-size file, so this obstacle has to go here or later tests
    // could not create the folder.
    file.getParentDirectory().deleteFile();
}

TEST_F (ZoomFixture, PaintsTheBarOverTheBackground)
{
    tv::ScaledEditor window (processor, new Inner (processor));
    const auto image = window.createComponentSnapshot ({ 0, 0, 300, 26 }, false, 1.0f);
    const auto near = [] (juce::Colour a, juce::Colour b) // one step of blending error
    {
        return std::abs (a.getRed() - b.getRed()) <= 1 && std::abs (a.getGreen() - b.getGreen()) <= 1
               && std::abs (a.getBlue() - b.getBlue()) <= 1;
    };
    EXPECT_EQ (image.getPixelAt (10, 10), tv::kBg);
    // The last of the bar's 26 rows is a faint line, cream at an alpha of 15 out of 255 over the
    // background. Row 24, checked next, must still be plain, so the line is one pixel high.
    EXPECT_TRUE (near (image.getPixelAt (10, 25), tv::kBg.overlaidWith (tv::kCream.withAlpha (juce::uint8 (0x0F)))));
    EXPECT_EQ (image.getPixelAt (10, 24), tv::kBg);
}

struct WindowCase
{
    // Serves both as the contents of the window-size file and as part of the test's name.
    const char* percent;
    bool open;
    int width, height;
};

class PluginWindow : public ZoomFixture, public testing::WithParamInterface<WindowCase>
{
};

// The window as the host receives it from the plug-in's entry point, with the drawer both ways,
// and then with the drawer's toggle clicked.
TEST_P (PluginWindow, IsTheDrawerAtTheStoredZoomAndFollowsTheToggle)
{
    const auto& c = GetParam();
    write (c.percent);
    std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
    // Set before the editor is created, because the window's first size is checked with no toggle
    // in between.
    dynamic_cast<OrellinProcessor&> (*plugin).eqOpen = c.open;
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
    auto* window = dynamic_cast<tv::ScaledEditor*> (editor.get());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getWidth(), c.width) << c.percent;
    EXPECT_EQ (window->getHeight(), c.height) << c.percent;

    auto* drawer = dynamic_cast<tv::EqDrawer*> (window->inner.get());
    ASSERT_NE (drawer, nullptr);
    drawer->toggle.triggerClick();
    tv::test::runMessages (30);
    const float scale = window->scale;
    // The height after the click, so the open state is the reverse of the case: a closed drawer
    // gains 324 and an open one returns to 315. At 85 a closed one grows to 639 * 0.85, rounded to
    // 543, plus 26 = 569.
    const int grown = juce::roundToInt ((315.0f + (c.open ? 0.0f : 324.0f)) * scale) + 26;
    EXPECT_EQ (window->getHeight(), grown) << c.percent;
    EXPECT_EQ (window->getWidth(), c.width);
    // An editor refers to its processor and has to be destroyed before it.
    editor.reset();
}

// The names come out as 85Open or 100Closed: they must be unique and may hold no percent sign.
INSTANTIATE_TEST_SUITE_P (Zoom,
                          PluginWindow,
                          testing::Values (WindowCase { "100", false, 1092, 341 },
                                           WindowCase { "100", true, 1092, 665 },
                                           WindowCase { "85", false, 928, 294 },
                                           WindowCase { "85", true, 928, 569 },
                                           WindowCase { "75", false, 819, 262 },
                                           WindowCase { "75", true, 819, 505 }),
                          [] (const auto& p)
                          { return std::string (p.param.percent) + (p.param.open ? "Open" : "Closed"); });
} // namespace
