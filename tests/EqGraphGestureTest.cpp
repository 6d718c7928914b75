// Editing the equaliser on its graph with synthesized mouse, wheel and key events.
#include "GraphHelpers.h"

#include <cmath>

using tv::FreeEq;
using tv::test::GraphHarness;
using P = juce::Point<float>;

namespace
{
// These follow from the graph size the harness uses, and the pixel positions in the tests depend
// on them. Moving up means a smaller y and a higher gain.
constexpr float kZeroY = 109.0f;           // the 0 dB line of a 1092 x 250 graph
// About 5.17 pixels for one dB, so 12 pixels off the line are roughly 2.3 dB.
constexpr float kPxPerDb = 186.0f / 36.0f; // plot height over the gain span
// The frequency axis is logarithmic, 30 Hz to 20 kHz over 1022 pixels, so an octave has the same
// width everywhere, about 109 pixels.
const float kOctavePx = 1022.0f * std::log (2.0f) / std::log (20000.0f / 30.0f);
const P kEmpty { 500.0f, 40.0f };

juce::ModifierKeys right() { return juce::ModifierKeys::rightButtonModifier; }
juce::ModifierKeys altLeft() { return juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier; }
} // namespace

// ---------------------------------------------------------------------------------------------
// Creating bands

struct CreateCase
{
    const char* name;
    P at;
    int type; // -1: no band, a lasso starts
};

class EqGraphCreate : public testing::TestWithParam<CreateCase>
{
};

// The button is not released, so the lasso or the drag started by the press is still active when
// it is checked.
TEST_P (EqGraphCreate, APressOnTheLineOrAnEdgeMakesABandElseALasso)
{
    const auto& c = GetParam();
    GraphHarness h;
    h.down (c.at);
    if (c.type < 0)
    {
        EXPECT_EQ (h.bandsOn(), 0);
        EXPECT_TRUE (h.graph->lassoActive);
        return;
    }
    ASSERT_TRUE (h.graph->isOn (0));
    EXPECT_EQ (h.graph->shape (0), c.type);
    // Half a hertz allows for the frequency parameter's 1 Hz step.
    EXPECT_NEAR (h.raw (0, "f"), h.plot().freqAt (c.at.x), 0.5);
    // The gain starts at exactly 0 dB even when the press was 12 pixels off the line, and does not
    // take the height of the pointer.
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
    EXPECT_EQ (h.raw (0, "q"), 1.0f);
    EXPECT_EQ (h.graph->dragBand, 0);
    EXPECT_EQ (h.graph->focusBand, 0);
    EXPECT_FALSE (h.graph->lassoActive);
}

// The edge cases press far above or below the line, as an edge makes a pass band there too. On the
// line the reach is 12 pixels: 12 still makes a band, 13 starts a lasso. The pairs 76 and 77, and
// 12 and 13, hold both limits to the pixel.
INSTANTIATE_TEST_SUITE_P (
    EqGraph,
    EqGraphCreate,
    testing::Values (CreateCase { "LeftEdgeAt76IsAHighPass", { 76.0f, 60.0f }, FreeEq::highPass },
                     CreateCase { "At77OffTheLineALasso", { 77.0f, 60.0f }, -1 },
                     CreateCase { "RightEdgeIsALowPass", { 1038.0f, 190.0f }, FreeEq::lowPass },
                     CreateCase { "OnTheLineBelow80HzALowShelf", { 126.0f, kZeroY + 10.0f }, FreeEq::lowShelf },
                     CreateCase { "OnTheLineInTheMiddleABell", { 597.0f, kZeroY - 12.0f }, FreeEq::bell },
                     CreateCase { "OnTheLineAbove8kHzAHighShelf", { 988.0f, kZeroY }, FreeEq::highShelf },
                     CreateCase { "JustOffTheLineALasso", { 597.0f, kZeroY - 13.0f }, -1 }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST (EqGraph, NoBandIsMadeOutsideThePlotOrWithEveryBandInUse)
{
    GraphHarness h;
    h.click ({ 60.0f, 8.0f });   // above the active area
    h.click ({ 30.0f, kZeroY }); // left of the plot
    EXPECT_EQ (h.bandsOn(), 0);

    for (int b = 0; b < 8; ++b)
        h.band (b, FreeEq::bell, 100.0f + 100.0f * float (b), 0.0f);
    // This spot at the right edge would make a low pass if a band were free. With all eight in use
    // the click must neither add a band nor take over the last one.
    h.click ({ 1050.0f, 60.0f });
    EXPECT_EQ (h.bandsOn(), 8);
    EXPECT_EQ (h.raw (7, "f"), 800.0f);
}

TEST (EqGraph, ANewBandStaysAtZeroDecibelsInsideTheDeadZone)
{
    GraphHarness h;
    h.down ({ 597.0f, kZeroY });
    // Two pixels are about 0.4 dB, more than the gain's step, so without the dead zone the new
    // band would leave 0 dB. The frequency follows the pointer meanwhile.
    h.drag ({ 700.0f, kZeroY + 2.0f });
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
    EXPECT_NEAR (h.raw (0, "f"), h.plot().freqAt (700.0f), 0.5);
    // Beyond the dead zone the gain is the full distance from the line, with nothing taken off for
    // the zone: 3 dB down gives -3, within half of a 0.1 dB step.
    h.drag ({ 700.0f, kZeroY + 3.0f * kPxPerDb });
    EXPECT_NEAR (h.raw (0, "g"), -3.0f, 0.051f);
    h.up ({ 700.0f, kZeroY + 3.0f * kPxPerDb });
    EXPECT_EQ (h.graph->dragBand, -1);
    EXPECT_FALSE (h.graph->freshlyCreated);
}

// The pointer also rises by 40 pixels, nearly 8 dB, to show that the vertical part is ignored. One
// octave to the left halves 5000 Hz to 2500.
TEST (EqGraph, DraggingAPassBandMovesOnlyItsFrequency)
{
    GraphHarness h;
    h.band (0, FreeEq::lowPass, 5000.0f, 0.0f, 2.0f);
    const auto c = h.graph->centre (0);
    h.down (c);
    h.drag (c + P (-kOctavePx, -40.0f));
    h.up (c + P (-kOctavePx, -40.0f));
    EXPECT_NEAR (h.raw (0, "f"), 2500.0f, 1.0f);
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
}

// ---------------------------------------------------------------------------------------------
// The lasso group

TEST (EqGraph, AGroupDraggedAnOctaveKeepsItsRatiosAndOffsets)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 500.0f, 3.0f);
    h.band (1, FreeEq::bell, 2000.0f, -4.0f);
    h.band (2, FreeEq::highPass, 100.0f, 0.0f);
    h.band (3, FreeEq::highShelf, 15000.0f, 2.0f);
    h.band (4, FreeEq::bell, 300.0f, -15.0f); // outside the lasso

    // The rectangle reaches down to y = 140, about 6 dB below the line. It takes in the handle at
    // -4 dB and leaves out the one at -15 dB.
    h.down ({ 100.0f, 20.0f });
    h.drag ({ 1060.0f, 140.0f });
    h.up ({ 1060.0f, 140.0f });
    // One bit for each band, bit 0 for band 0, so bands 0 to 3 are in the group.
    EXPECT_EQ (h.graph->groupMask, 0b1111u);
    EXPECT_FALSE (h.graph->lassoActive);

    const auto c = h.graph->centre (0);
    const P to = c + P (kOctavePx, 2.0f * kPxPerDb);
    h.down (c);
    h.drag (to);
    h.up (to);

    // Dragging one member moves the group by an octave up and 2 dB down. The shelf at 15000 Hz
    // would reach 30000 and stops at 20000, without holding the others back. The high pass keeps
    // its gain of 0, and the band outside the group does not move.
    const float wantFreq[] = { 1000.0f, 4000.0f, 200.0f, 20000.0f, 300.0f };
    const float wantGain[] = { 1.0f, -6.0f, 0.0f, 0.0f, -15.0f };
    for (int b = 0; b < 5; ++b)
    {
        EXPECT_NEAR (h.raw (b, "f"), wantFreq[b], 1.0f) << "band " << b;
        EXPECT_NEAR (h.raw (b, "g"), wantGain[b], 0.051f) << "band " << b;
    }
}

TEST (EqGraph, EscapeDropsTheGroupAndDeleteRemovesIt)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 500.0f, 3.0f);
    h.band (1, FreeEq::bell, 2000.0f, -4.0f);
    h.band (2, FreeEq::bell, 8000.0f, 6.0f);

    // A key handler returns false for a key it has no use for, which lets the key travel on to the
    // parent or the host. That is why the return value is checked along with the effect.
    EXPECT_FALSE (h.key (juce::KeyPress::escapeKey)) << "nothing to drop";
    h.graph->groupMask = 0b011;
    EXPECT_TRUE (h.key (juce::KeyPress::escapeKey));
    EXPECT_EQ (h.graph->groupMask, 0u);

    h.graph->groupMask = 0b011;
    // The Shift variant must be refused and leave the group alone, since the next line still finds
    // both bands to delete.
    EXPECT_FALSE (h.graph->keyPressed (juce::KeyPress (127, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (h.key (127));
    EXPECT_EQ (h.bandsOn(), 1);
    EXPECT_TRUE (h.graph->isOn (2));

    EXPECT_FALSE (h.key (127)) << "no group and no focus";
    // Moving the pointer over the handle gives the band the focus, which is what the delete key
    // falls back on when there is no group.
    h.move (h.graph->centre (2));
    EXPECT_TRUE (h.key (juce::KeyPress::deleteKey));
    EXPECT_EQ (h.bandsOn(), 0);

    // Each deletion is its own undo step: the last one comes back, while the group deleted before
    // it stays removed.
    h.graph->undoLast();
    EXPECT_TRUE (h.graph->isOn (2));
    EXPECT_FALSE (h.graph->isOn (0));
}

// ---------------------------------------------------------------------------------------------
// Removing bands

TEST (EqGraph, APopupClickRemovesABandAndCanBeUndone)
{
    // The right button, and the Control key with the left one (not a popup click to the
    // framework outside macOS).
    for (const auto mods :
         { right(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        GraphHarness h;
        h.band (0, FreeEq::bell, 1000.0f, 6.0f);
        h.click (h.graph->centre (0), mods);
        EXPECT_FALSE (h.graph->isOn (0)) << mods.getRawFlags();
        h.graph->undoLast();
        EXPECT_TRUE (h.graph->isOn (0));
        EXPECT_EQ (h.raw (0, "g"), 6.0f);

        // This point lies below the band and away from its handle. The band must survive and no
        // second one may appear.
        h.click ({ 597.0f, kZeroY }, mods);
        EXPECT_EQ (h.bandsOn(), 1) << "a popup click on the line makes no band";
    }
}

// The double-click is made of two presses on the handle, which begin drags of their own. Neither
// may leave the band in place or make another one.
TEST (EqGraph, DoubleClickingABandRemovesIt)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 6.0f);
    h.doubleClick (h.graph->centre (0));
    EXPECT_EQ (h.bandsOn(), 0);
    h.graph->undoLast();
    EXPECT_TRUE (h.graph->isOn (0));
}

// A double-click on a plot edge, where the first press already makes a band.
struct EdgeDoubleClick
{
    const char* name;
    P at;
    juce::uint32 gapMs; // between the first press and the double-click
    int wantType;       // -1: removed again
};

class EqGraphEdgeDoubleClick : public testing::TestWithParam<EdgeDoubleClick>
{
};

// The first press creates a pass band, and the double-click that follows would normally remove the
// band under it. Within the time limit it counts as part of the same gesture, so exactly one band
// must be left.
TEST_P (EqGraphEdgeDoubleClick, MakesOnePassBandOrRemovesItWhenSlow)
{
    const auto& c = GetParam();
    GraphHarness h;
    h.down (c.at);
    h.up (c.at);
    h.now += c.gapMs;
    h.down (c.at, juce::ModifierKeys::leftButtonModifier, 2);
    h.up (c.at);
    // The framework reports a double-click after the second release, so the graph has already
    // handled two full presses by the time this call arrives.
    h.graph->mouseDoubleClick (h.event (c.at, juce::ModifierKeys::leftButtonModifier, 2));

    if (c.wantType < 0)
    {
        EXPECT_EQ (h.bandsOn(), 0);
        return;
    }
    ASSERT_EQ (h.bandsOn(), 1);
    EXPECT_EQ (h.graph->shape (0), c.wantType);
    EXPECT_EQ (h.raw (0, "g"), 0.0f);
    EXPECT_EQ (h.raw (0, "q"), 1.0f);
    EXPECT_EQ (h.graph->focusBand, 0);
    // The memory of the fresh band is cleared here, so that a later double-click on it removes it.
    EXPECT_EQ (h.graph->createdBand, -1);
}

// The limit is exclusive: a gap of 899 ms keeps the band, 900 ms removes it.
INSTANTIATE_TEST_SUITE_P (
    EqGraph,
    EqGraphEdgeDoubleClick,
    testing::Values (EdgeDoubleClick { "LeftOnTheLine", { 60.0f, kZeroY }, 300, FreeEq::highPass },
                     EdgeDoubleClick { "LeftFarFromTheLine", { 60.0f, 190.0f }, 300, FreeEq::highPass },
                     EdgeDoubleClick { "RightFarFromTheLine", { 1050.0f, 30.0f }, 899, FreeEq::lowPass },
                     EdgeDoubleClick { "LeftTooSlow", { 60.0f, kZeroY }, 900, -1 }),
    [] (const auto& p) { return std::string (p.param.name); });

// ---------------------------------------------------------------------------------------------
// The wheel

TEST (EqGraph, WheelStepsCloserThan700MsMakeOneUndoStep)
{
    // One gap on either side of the 700 ms limit, with the clock moved by hand so that the test
    // does not wait.
    for (const juce::uint32 gap : { 500u, 800u })
    {
        GraphHarness h;
        h.band (0, FreeEq::bell, 1000.0f, 6.0f, 1.0f);
        const auto c = h.graph->centre (0);
        h.wheel (c, 0.1f);
        h.now += gap;
        h.wheel (c, 0.1f);
        // A step of 0.1 multiplies Q by 1.15, so two make 1.15 * 1.15 = 1.3225 whatever the gap.
        // Only the number of undo steps depends on the time.
        EXPECT_NEAR (h.raw (0, "q"), 1.32f, 0.011f);
        EXPECT_EQ (h.graph->undo.stack.size(), gap < 700 ? 1u : 2u) << gap;
        h.graph->undoLast();
        // Undoing a joined pair goes back to 1.0, while undoing the second of two separate steps
        // goes back to 1.15.
        EXPECT_NEAR (h.raw (0, "q"), gap < 700 ? 1.0f : 1.15f, 0.011f) << gap;
    }
}

TEST (EqGraph, WheelStepIsClampedAndQStaysInRange)
{
    struct Case
    {
        float q, dy, want;
    };
    for (const auto& c : { Case { 1.0f, 2.0f, 1.25f },
                           Case { 1.0f, 0.001f, 1.02f },
                           Case { 1.0f, -0.1f, 0.85f },
                           Case { 29.0f, 1.0f, 30.0f },
                           Case { 0.31f, -1.0f, 0.3f } })
    {
        GraphHarness h;
        h.band (0, FreeEq::bell, 1000.0f, 6.0f, c.q);
        h.wheel (h.graph->centre (0), c.dy);
        EXPECT_NEAR (h.raw (0, "q"), c.want, 0.006f) << "q=" << c.q << " dy=" << c.dy;
    }
}

// A pass band uses the wheel for its slope, one index at a time whatever the size of the movement.
TEST (EqGraph, WheelOnAPassBandStepsTheSlopeAtMostEvery250Ms)
{
    GraphHarness h;
    h.band (0, FreeEq::lowPass, 5000.0f, 0.0f, 4.0f);
    const auto c = h.graph->centre (0);
    h.wheel (c, 0.5f);
    EXPECT_EQ (h.graph->slopeIndex (0), 4);
    h.now += 250;
    // An event without vertical movement counts as a step down.
    h.wheel (c, 0.0f);
    EXPECT_EQ (h.graph->slopeIndex (0), 3);
    h.now += 249;
    h.wheel (c, -1.0f);
    EXPECT_EQ (h.graph->slopeIndex (0), 3) << "too soon";
    // This is 250 ms after the last step that was carried out. The refused event in between did
    // not start the wait again, so steady scrolling cannot block the slope for good.
    h.now += 1;
    h.wheel (c, -1.0f);
    EXPECT_EQ (h.graph->slopeIndex (0), 2);
}

// Only the horizontal distance counts for the wheel, so the pointer may be far below the handle,
// as it is here at y = 190. The reach ends between 59 and 61 pixels.
TEST (EqGraph, WheelFindsTheHorizontallyNearestBandThenTheSelectedOne)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 6.0f, 1.0f);
    h.band (1, FreeEq::bell, 200.0f, 6.0f, 1.0f);
    const auto c = h.graph->centre (0);
    h.wheel ({ c.x + 59.0f, 190.0f }, 0.1f);
    EXPECT_NEAR (h.raw (0, "q"), 1.15f, 0.006f);

    // Both bands are out of reach here, and band 1 lies more than two octaves away. It is changed
    // only once it is the selected one.
    h.wheel ({ c.x + 61.0f, 190.0f }, 0.1f);
    EXPECT_NEAR (h.raw (0, "q"), 1.15f, 0.006f) << "too far, nothing selected";
    h.graph->selectedBand = 1;
    h.wheel ({ c.x + 61.0f, 190.0f }, 0.1f);
    EXPECT_NEAR (h.raw (1, "q"), 1.15f, 0.006f);
}

// ---------------------------------------------------------------------------------------------
// Pills, focus, selection and solo

TEST (EqGraph, FocusStaysWithinEightyPixels)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 12.0f);
    const auto c = h.graph->centre (0);
    h.move (c);
    EXPECT_EQ (h.graph->focusBand, 0);
    EXPECT_EQ (h.graph->hoverBand, 0);
    h.move (c + P (0.0f, 80.0f));
    EXPECT_EQ (h.graph->focusBand, 0);
    EXPECT_EQ (h.graph->hoverBand, -1);
    h.move (c + P (0.0f, 81.0f));
    EXPECT_EQ (h.graph->focusBand, -1);
}

TEST (EqGraph, PillsSoloAndBypassTheFocusedBand)
{
    GraphHarness h;
    h.band (2, FreeEq::bell, 1000.0f, 6.0f);
    const auto c = h.graph->centre (2);
    const auto area = h.plot();
    // The pills belong to the focused band, so the pointer has to pass over the handle before they
    // can be clicked.
    h.move (c);

    h.click (area.soloPill (c).getCentre());
    EXPECT_EQ (h.processor->soloBand.load(), 2);
    EXPECT_TRUE (h.graph->undo.stack.empty()) << "solo takes no snapshot";
    h.move (area.soloPill (c).getCentre());
    h.click (area.soloPill (c).getCentre());
    EXPECT_EQ (h.processor->soloBand.load(), -1);

    h.click (area.bypassPill (c).getCentre());
    EXPECT_EQ (h.raw (2, "byp"), 1.0f);
    // Bypass changes a parameter and can be undone, so it takes a snapshot, unlike solo.
    EXPECT_EQ (h.graph->undo.stack.size(), 1u);
    h.click (area.bypassPill (c).getCentre());
    EXPECT_EQ (h.raw (2, "byp"), 0.0f);

    // A soloed band's pill answers even when another band has the focus.
    h.processor->soloBand = 2;
    h.graph->focusBand = -1;
    h.click (area.soloPill (c).getCentre());
    EXPECT_EQ (h.processor->soloBand.load(), -1);
}

// The solo lasts as long as the button is held. The release is sent without the Alt key, so
// letting go of Alt first must not leave the band soloed.
TEST (EqGraph, AltPressSolosABandWhileHeld)
{
    GraphHarness h;
    h.band (1, FreeEq::bell, 1000.0f, 6.0f);
    const auto c = h.graph->centre (1);
    h.down (c, altLeft());
    EXPECT_EQ (h.processor->soloBand.load(), 1);
    h.up (c);
    EXPECT_EQ (h.processor->soloBand.load(), -1);

    // A solo that was already on belongs to someone else, so the press and release must leave it
    // as it was.
    h.processor->soloBand = 5; // another audition keeps going
    h.band (5, FreeEq::bell, 100.0f, 6.0f);
    h.down (c, altLeft());
    h.up (c);
    EXPECT_EQ (h.processor->soloBand.load(), 5);
}

// The callback reports changes only. The timer runs twice while band 3 is the current one, yet a
// single 3 is recorded, followed by -1 once the band is off.
TEST (EqGraph, TimerFollowsTheHeldBandAndDropsBandsSwitchedOff)
{
    GraphHarness h;
    std::vector<int> selected;
    h.graph->onSelect = [&] (int b) { selected.push_back (b); };
    h.band (3, FreeEq::bell, 1000.0f, 6.0f);
    h.down (h.graph->centre (3));
    h.graph->timerCallback();
    h.up (h.graph->centre (3));
    h.graph->timerCallback();
    EXPECT_EQ (h.graph->selectedBand, 3);

    // Switching the band off by its parameter has to end its solo as well, or the output would
    // stay on a band that the graph no longer shows.
    h.processor->soloBand = 3;
    h.set (3, "on", 0.0f);
    h.graph->timerCallback();
    EXPECT_EQ (h.graph->selectedBand, -1);
    EXPECT_EQ (h.processor->soloBand.load(), -1);
    EXPECT_EQ (selected, (std::vector<int> { 3, -1 }));
}

TEST (EqGraph, HidingOrClosingTheGraphEndsTheAudition)
{
    GraphHarness h;
    // The framework tells a component about its visibility only when it changes, so the graph must
    // be visible before it can be hidden.
    h.graph->setVisible (true);
    h.processor->soloBand = 4;
    h.graph->setVisible (false);
    EXPECT_EQ (h.processor->soloBand.load(), -1);
    h.processor->soloBand = 4;
    // The processor outlives the graph, so a solo left behind by the destructor would go on with
    // no control to end it.
    h.graph.reset();
    EXPECT_EQ (h.processor->soloBand.load(), -1);
}

// ---------------------------------------------------------------------------------------------
// Fine moves: Shift while dragging, arrow keys

TEST (EqGraph, ShiftDragsAHandleATenthAsFarAndGoesOnFromThere)
{
    const auto shiftLeft = juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier;
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 0.0f);
    const auto c = h.graph->centre (0);
    h.down (c);
    // An octave right and 6 dB up with Shift move the band a tenth of that.
    h.drag (c + P (kOctavePx, -6.0f * kPxPerDb), shiftLeft);
    EXPECT_NEAR (h.raw (0, "f"), 1000.0f * std::exp2 (0.1f), 1.0f);
    EXPECT_NEAR (h.raw (0, "g"), 0.6f, 0.051f);
    // Without Shift, one more octave to the right is a whole octave, from where the band is.
    h.drag (c + P (2.0f * kOctavePx, -6.0f * kPxPerDb));
    // The pointer is now two octaves from the press, but only the last one counts in full: 0.1 + 1
    // octaves give about 2144 Hz, where counting from the press would give 4000. The height did
    // not change, so the gain stays at 0.6 dB.
    EXPECT_NEAR (h.raw (0, "f"), 1000.0f * std::exp2 (1.1f), 2.0f);
    EXPECT_NEAR (h.raw (0, "g"), 0.6f, 0.051f);
    h.up (c);
}

// One arrow key press on a selected band. The flag "consumed" is what the key handler has to
// return.
struct NudgeCase
{
    const char* name;
    int type;
    float freq;
    int key;
    bool shift;
    bool consumed;
    float wantFreq, wantGain;
};

class EqGraphNudge : public testing::TestWithParam<NudgeCase>
{
};

TEST_P (EqGraphNudge, ArrowKeysMoveTheSelectedBand)
{
    const auto& c = GetParam();
    GraphHarness h;
    h.band (0, c.type, c.freq, 2.0f);
    h.graph->selectedBand = 0;
    EXPECT_EQ (h.key (c.key, c.shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys()), c.consumed);
    EXPECT_NEAR (h.raw (0, "f"), c.wantFreq, 0.01f);
    EXPECT_NEAR (h.raw (0, "g"), c.wantGain, 0.001f);
}

// Up and down move the gain by 0.5 dB, or by 0.1 dB with Shift. A pass band leaves the vertical
// arrows unused, so the key is not consumed and its stored gain stays at 2.
INSTANTIATE_TEST_SUITE_P (
    EqGraph,
    EqGraphNudge,
    testing::Values (
        // A twelfth of an octave (1000 * 2^(1/12) = 1059.5), a tenth of that with Shift (1005.8).
        NudgeCase { "Right", FreeEq::bell, 1000.0f, juce::KeyPress::rightKey, false, true, 1059.0f, 2.0f },
        NudgeCase { "Left", FreeEq::bell, 1000.0f, juce::KeyPress::leftKey, false, true, 944.0f, 2.0f },
        NudgeCase { "ShiftRight", FreeEq::bell, 1000.0f, juce::KeyPress::rightKey, true, true, 1006.0f, 2.0f },
        NudgeCase { "Up", FreeEq::bell, 1000.0f, juce::KeyPress::upKey, false, true, 1000.0f, 2.5f },
        NudgeCase { "ShiftDown", FreeEq::bell, 1000.0f, juce::KeyPress::downKey, true, true, 1000.0f, 1.9f },
        // At 30 Hz a fine step rounds to nothing at the parameter's 1 Hz step: it moves by one step.
        NudgeCase { "FineStepAtTheBottom", FreeEq::bell, 30.0f, juce::KeyPress::rightKey, true, true, 31.0f, 2.0f },
        NudgeCase { "PassBandHasNoGain", FreeEq::highPass, 100.0f, juce::KeyPress::upKey, false, false, 100.0f, 2.0f }),
    [] (const auto& p) { return std::string (p.param.name); });

// Three steps 300 ms apart add up to 1.5 dB and share one snapshot. The fourth comes 1000 ms after
// the third, beyond the limit for joining, and takes a snapshot of its own.
TEST (EqGraph, ArrowKeysNeedASelectedBandAndQuickStepsMakeOneUndoStep)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 0.0f);
    EXPECT_FALSE (h.key (juce::KeyPress::upKey)) << "nothing selected";
    EXPECT_FALSE (h.key (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier));

    h.graph->selectedBand = 0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE (h.key (juce::KeyPress::upKey));
        h.now += 300;
    }
    EXPECT_NEAR (h.raw (0, "g"), 1.5f, 0.001f);
    h.now += 700;
    EXPECT_TRUE (h.key (juce::KeyPress::upKey));
    h.graph->undoLast();
    EXPECT_NEAR (h.raw (0, "g"), 1.5f, 0.001f) << "a step after a pause is its own";
    h.graph->undoLast();
    EXPECT_NEAR (h.raw (0, "g"), 0.0f, 0.001f);
}

// Each drag is one undo step, so the history runs 1000, 2000, 4000 Hz and the keys walk back and
// forth along it.
TEST (EqGraph, CommandKeysUndoAndRedo)
{
    const auto command = juce::ModifierKeys::commandModifier;
    const auto commandShift =
        juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 0.0f);
    for (int edit = 0; edit < 2; ++edit) // an octave up each
    {
        // The handle is looked up again for each edit, because the first drag has moved it by an
        // octave.
        const auto c = h.graph->centre (0);
        h.down (c);
        h.drag (c + P (kOctavePx, 0.0f));
        h.up (c + P (kOctavePx, 0.0f));
    }
    ASSERT_NEAR (h.raw (0, "f"), 4000.0f, 4.0f);

    EXPECT_TRUE (h.key ('z', command));
    EXPECT_NEAR (h.raw (0, "f"), 2000.0f, 2.0f);
    // The case of the letter does not matter. Whether it is undo or redo is decided by the Shift
    // modifier, which is not set here.
    EXPECT_TRUE (h.key ('Z', command));
    EXPECT_NEAR (h.raw (0, "f"), 1000.0f, 1.0f);
    EXPECT_TRUE (h.key ('z', commandShift));
    EXPECT_NEAR (h.raw (0, "f"), 2000.0f, 2.0f);
    EXPECT_TRUE (h.key ('y', command));
    EXPECT_NEAR (h.raw (0, "f"), 4000.0f, 4.0f);
    // The key is consumed even with an empty redo history, so that it does not reach the host and
    // trigger a redo there.
    EXPECT_TRUE (h.key ('y', command)) << "nothing left to redo, still the graph's key";
    EXPECT_NEAR (h.raw (0, "f"), 4000.0f, 4.0f);
    EXPECT_FALSE (h.key ('x', command));
}
