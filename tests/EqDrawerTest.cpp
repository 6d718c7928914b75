// The window content: the control panel with the EQ drawer below it and the band panel under the
// selected band.
#include "eq/EqDrawer.h"
#include "EditorHelpers.h"

#include <gtest/gtest.h>

namespace
{
// Members are destroyed in reverse order, so the drawer goes before the processor whose state,
// scope and atomics it was given. A test calls make before it uses the drawer.
struct DrawerFixture : testing::Test
{
    std::unique_ptr<OrellinProcessor> processor = std::make_unique<OrellinProcessor>();
    std::unique_ptr<tv::EqDrawer> drawer;

    void make (int editorWidth, int editorHeight, bool open, bool withPanel = true)
    {
        // The open state is stored before the drawer is built, so that the drawer starts in that
        // state instead of being toggled into it.
        processor->eqOpen = open;
        auto* editor = new tv::Editor (
            *processor,
            processor->state,
            {},
            "T",
            "B",
            [] { return 0.0f; },
            nullptr);
        editor->setSize (editorWidth, editorHeight);
        drawer = std::make_unique<tv::EqDrawer> (
            *processor,
            editor,
            processor->state,
            processor->scope,
            [] { return 48000.0; },
            processor->eqOpen,
            &processor->soloBand,
            withPanel ? &processor->dynEq : nullptr);
    }

    void set (const juce::String& id, float raw) const
    {
        // Parameter ids count bands from 1 while the code counts from 0: band 3 is switched by
        // "fq4on". The value is given in the parameter's own unit and normalised to 0..1 for the
        // host call.
        auto* p = processor->state.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    }

    // A band switched on at a frequency, selected as a press in the graph selects it.
    void selectBand (int band, float freq)
    {
        set (tv::FreeEq::pid (band, "f"), freq);
        set (tv::FreeEq::pid (band, "on"), 1.0f);
        // The graph's field and the drawer are both told, because no mouse event runs here that
        // would carry the selection from one to the other.
        drawer->graph.selectedBand = band;
        drawer->select (band);
    }

    // Whether anything but the background is drawn in the strip under the graph.
    bool hintDrawn() const
    {
        // A visible band panel would also count as drawn, as it hangs in this same strip. The
        // result speaks for the hint only once the panel is known to be hidden.
        const int top = drawer->editor->getHeight() + tv::EqDrawer::kGraphHeight;
        const auto image = drawer->createComponentSnapshot ({ 0, top, drawer->getWidth(), 66 }, false, 1.0f);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != tv::kBg)
                    return true;
        return false;
    }
};

// One editor size and open state, with the drawer size expected from it.
struct SizeCase
{
    const char* name;
    int editorWidth, editorHeight;
    bool open, withPanel;
    int width, height;
};

class DrawerSizes : public DrawerFixture, public testing::WithParamInterface<SizeCase>
{
};

// The editor keeps its own size at the top left in every case, and the toggle sits 26 pixels above
// the editor's bottom edge, so opening the drawer moves neither of them.
TEST_P (DrawerSizes, FollowTheEditorAndTheOpenState)
{
    const auto& c = GetParam();
    make (c.editorWidth, c.editorHeight, c.open, c.withPanel);
    EXPECT_EQ (drawer->getWidth(), c.width) << c.name;
    EXPECT_EQ (drawer->getHeight(), c.height) << c.name;
    EXPECT_EQ (drawer->graph.isVisible(), c.open) << c.name;
    EXPECT_EQ (drawer->editor->getBounds(), juce::Rectangle<int> (0, 0, c.editorWidth, c.editorHeight));
    EXPECT_EQ (drawer->toggle.getBounds(), juce::Rectangle<int> (60, c.editorHeight - 26, 70, 20));
    if (c.open)
    {
        EXPECT_EQ (drawer->graph.getBounds(), juce::Rectangle<int> (0, c.editorHeight, c.width, 250));
    }
}

// Opening adds 324 pixels, 250 for the graph and 74 for the strip below: 220 + 324 = 544. It also
// widens a 700 pixel editor to 850, room for the 830 pixel panel and a margin of 10 on both sides.
// Without a panel there is no strip and no widening, so the height is 220 + 250 = 470.
INSTANTIATE_TEST_SUITE_P (Drawer,
                          DrawerSizes,
                          testing::Values (SizeCase { "NarrowEditorOpen", 700, 220, true, true, 850, 544 },
                                           SizeCase { "NarrowEditorClosed", 700, 220, false, true, 700, 220 },
                                           SizeCase { "WideEditorOpen", 1092, 315, true, true, 1092, 639 },
                                           SizeCase { "WideEditorClosed", 1092, 315, false, true, 1092, 315 },
                                           SizeCase { "NoPanelOpen", 700, 220, true, false, 700, 470 }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_F (DrawerFixture, ToggleFlipsTheStoredOpenStateAndTheSize)
{
    make (1092, 315, false);
    EXPECT_EQ (drawer->toggle.getButtonText(), juce::String::fromUTF8 ("EQ \xe2\x96\xbe"));
    EXPECT_FALSE (drawer->toggle.getToggleState());

    drawer->toggle.triggerClick();
    // triggerClick only posts the click, so the message loop has to run before its effect can be
    // seen.
    tv::test::runMessages (50);
    EXPECT_TRUE (processor->eqOpen.load());
    EXPECT_EQ (drawer->getHeight(), 315 + 324);
    EXPECT_EQ (drawer->toggle.getButtonText(), juce::String::fromUTF8 ("EQ \xe2\x96\xb4"));

    drawer->toggle.triggerClick();
    tv::test::runMessages (50);
    EXPECT_FALSE (processor->eqOpen.load());
    EXPECT_EQ (drawer->getHeight(), 315);
    EXPECT_FALSE (drawer->graph.isVisible());
}

TEST_F (DrawerFixture, PanelHangsUnderTheBandAndStaysInside)
{
    make (1092, 315, true);
    selectBand (0, 20.0f); // handle at the plot's left edge
    ASSERT_TRUE (drawer->panel->isVisible());
    // The panel starts 4 pixels below the 250 pixel graph. Centred under this handle it would
    // leave the drawer, so its x is held at the margin of 10.
    EXPECT_EQ (drawer->panel->getPosition(), juce::Point<int> (10, 315 + 254));

    selectBand (1, 20000.0f); // handle at the plot's right edge
    EXPECT_EQ (drawer->panel->band, 1);
    // At the right the limit is the drawer width less the panel width and the margin: 1092 - 256 -
    // 10 = 826. With the wide panel it becomes 252.
    EXPECT_EQ (drawer->panel->getX(), 1092 - 256 - 10);
    // Widened by DYN, the panel moves left at once to stay inside the drawer.
    set ("fq2dyn", 1.0f);
    EXPECT_EQ (drawer->panel->getWidth(), 830);
    EXPECT_EQ (drawer->panel->getX(), 1092 - 830 - 10);

    selectBand (2, 1000.0f);
    const auto c = drawer->graph.centre (2);
    // Away from both margins the panel is centred under the handle, and 128 is half of its 256
    // pixels.
    EXPECT_EQ (drawer->panel->getX(), juce::roundToInt (c.x) - 128);
}

// A value typed into the band panel is one step of the graph's undo, and drops what was undone.
TEST_F (DrawerFixture, ATypedValueIsOneUndoStepOfTheGraph)
{
    make (1092, 315, true);
    selectBand (0, 1000.0f);
    auto& graph = drawer->graph;
    // This builds a redo entry first: a snapshot at 0 dB, a change to 4 dB, then an undo. Without
    // it the later check that typing drops the redo would pass for nothing.
    graph.undo.push (processor->state);
    set ("fq1g", 4.0f);
    graph.undoLast();
    ASSERT_TRUE (graph.undo.canRedo (processor->state));

    // The synchronous notification makes the field's listener run before setText returns, so the
    // gain can be read on the next line.
    drawer->panel->gainField.setText ("-6 dB", juce::sendNotificationSync);
    EXPECT_EQ (graph.read (0, "g"), -6.0f);
    EXPECT_FALSE (graph.undo.canRedo (processor->state));
    graph.undoLast();
    EXPECT_EQ (graph.read (0, "g"), 0.0f);
}

// The left margin wins when both limits cannot be met. In an 800 pixel drawer the right limit
// would be 800 - 830 - 10 = -40, yet the result is 10.
TEST (DrawerPlacement, ANarrowDrawerKeepsThePanelAtTheLeftMargin)
{
    EXPECT_EQ (tv::EqDrawer::panelX (500.0f, 800, 830), 10);
    EXPECT_EQ (tv::EqDrawer::panelX (500.0f, 850, 830), 10);
    EXPECT_EQ (tv::EqDrawer::panelX (500.0f, 2000, 830), 85);
    // The centre is rounded before half the width is taken off in whole pixels: 501 - 112 = 389.
    // Rounding 500.6 - 112.5 at the end would give 388.
    EXPECT_EQ (tv::EqDrawer::panelX (500.6f, 2000, 225), 389);
}

TEST_F (DrawerFixture, SwitchingTheBandOffHidesThePanelWithinOneTick)
{
    make (1092, 315, true);
    selectBand (3, 500.0f);
    ASSERT_TRUE (drawer->panel->isVisible());

    // The parameter changes without going through the graph, as host automation would do it. The
    // drawer's tick has to notice and clear the panel's band and the graph's selection together.
    set ("fq4on", 0.0f);
    drawer->tick.timerCallback();
    EXPECT_FALSE (drawer->panel->isVisible());
    EXPECT_EQ (drawer->panel->band, -1);
    EXPECT_EQ (drawer->graph.selectedBand, -1);
    EXPECT_TRUE (hintDrawn());
}

TEST_F (DrawerFixture, ClosingHidesThePanelAndReopeningWaitsForAPress)
{
    make (1092, 315, true);
    selectBand (0, 300.0f);
    ASSERT_TRUE (drawer->panel->isVisible());

    processor->eqOpen = false;
    // Writing the flag alone changes nothing on screen; layout applies it. Closing also drops the
    // selection, so that reopening shows the hint and not the old panel.
    drawer->layout();
    EXPECT_FALSE (drawer->panel->isVisible());
    EXPECT_EQ (drawer->graph.selectedBand, -1);

    processor->eqOpen = true;
    drawer->layout();
    EXPECT_FALSE (drawer->panel->isVisible());
    EXPECT_TRUE (hintDrawn());

    // Pressing the same band again must not be taken for an unchanged selection, which would leave
    // the panel hidden.
    selectBand (0, 300.0f); // the band selected before, pressed again
    EXPECT_TRUE (drawer->panel->isVisible());
    EXPECT_EQ (drawer->panel->band, 0);
}

// The band is on and the graph's field names it, yet the panel must stay hidden and without a band
// as long as the drawer is closed.
TEST_F (DrawerFixture, SelectingWhileClosedShowsNothing)
{
    make (1092, 315, false);
    selectBand (0, 300.0f);
    EXPECT_FALSE (drawer->panel->isVisible());
    EXPECT_EQ (drawer->panel->band, -1);
}

// Index 5 here is the band with the "fq6" parameters. A stored range counts only while the band's
// dynamics are on, so -9 dB reads as 0 until "fq6dyn" is set.
TEST_F (DrawerFixture, GraphReadsTheLiveGainAndTheRangeOfDynamicBandsOnly)
{
    make (1092, 315, true);
    processor->dynEq.dynGainDb[5] = -2.5f;
    EXPECT_EQ (drawer->graph.dynGainOf (5), -2.5f);
    set ("fq6rng", -9.0f);
    EXPECT_EQ (drawer->graph.dynRangeOf (5), 0.0f);
    set ("fq6dyn", 1.0f);
    EXPECT_NEAR (drawer->graph.dynRangeOf (5), -9.0f, 1e-4f);
    // The graph must point at the processor's own atomic, because a copy would let the audio and
    // the display disagree about the soloed band.
    EXPECT_EQ (drawer->graph.soloBand, &processor->soloBand);
}

TEST (EditorFactory, BuildsTheDrawerWithTheTwoOverlays)
{
    tv::test::PanelHarness h;
    h.open();
    // A cast to a reference throws if the window is of another type, which fails the test here
    // instead of at a null pointer later.
    auto& drawer = dynamic_cast<tv::EqDrawer&> (*h.window);
    ASSERT_NE (drawer.panel, nullptr);
    ASSERT_EQ (drawer.graph.overlays.size(), 2u);

    // What one overlay must show, and the parameters that switch its trace. The levels are raw
    // parameter values.
    struct Expected
    {
        int id;
        juce::uint32 colour;
        const char* name;
        const char *level, *bypass;
        float activeLevel;
    };
    const Expected expected[] { { 0, 0xFFFF9F43, "BODY", "body", "bodybyp", 0.06f },
                                { 1, 0xFFC77DFF, "BRISEL", "enh", "enhbyp", 0.6f } };
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& o = drawer.graph.overlays[i];
        const auto& e = expected[i];
        EXPECT_EQ (o.id, e.id);
        EXPECT_EQ (o.colour, juce::Colour (e.colour));
        EXPECT_EQ (o.name(), e.name);
        // Bypass is cleared first so that the level alone decides the next two checks. After that,
        // bypass alone has to switch an active trace off.
        h.set (e.bypass, 0.0f);
        h.set (e.level, 0.0f);
        EXPECT_FALSE (o.active()) << e.name;
        h.set (e.level, e.activeLevel);
        EXPECT_TRUE (o.active()) << e.name;
        h.set (e.bypass, 1.0f);
        EXPECT_FALSE (o.active()) << e.name;
        // The knob of the stage carries the trace's colour.
        EXPECT_EQ (h.control (e.level).slider->findColour (juce::Slider::rotarySliderFillColourId),
                   juce::Colour (e.colour));
    }
}
} // namespace
