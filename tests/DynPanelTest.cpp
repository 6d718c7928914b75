// The band panel the EQ drawer hangs under the selected band.
#include "eq/DynPanel.h"
#include "EditorHelpers.h"

#include "MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets its own processor, look and panel, with no editor around the panel. The panel is
// built from h's processor members, so h has to stay declared before it. Members are destroyed in
// reverse order, which takes the panel down while the processor still exists.
struct PanelFixture : testing::Test
{
    tv::test::PanelHarness h;
    tv::Look look; // the drawer's, which the panel draws with in the window
    tv::DynPanel panel { h.processor->state, h.processor->dynEq };

    PanelFixture() { panel.setLookAndFeel (&look); }
    // This body runs before any member is destroyed, so the panel lets go of look while both are
    // still alive. setLookAndFeel takes no ownership.
    ~PanelFixture() override { panel.setLookAndFeel (nullptr); }

    // The band index counts from 0 while parameter names count from 1, so select (7) goes with
    // "fq8dyn". layout() is called by hand so that the bounds are up to date before a test reads
    // them.
    void select (int band)
    {
        panel.bindBand (band);
        panel.setVisible (true);
        panel.layout();
    }

    // A band field in its own units, e.g. field ("thr") for "fq1thr" with band 0 selected.
    juce::String id (const char* field) const { return tv::FreeEq::pid (panel.band, field); }
    // These two work on whichever band the panel is bound to, so they need select() first. Setup
    // that comes before select() uses h.set with the full name instead.
    void set (const char* field, float value) const { h.set (id (field), value); }
    float raw (const char* field) const { return h.raw (id (field)); }

    // A double-click on a field, the text typed over what it shows, then Return (or Escape).
    void type (juce::Label& field, const juce::String& text, bool escape = false)
    {
        auto& mouse = static_cast<juce::Component&> (field); // the label's handlers, as its peer calls them
        mouse.mouseDoubleClick (
            tv::test::mouseEventAt (field, { 4.0f, 8.0f }, juce::ModifierKeys::leftButtonModifier, 2));
        auto* editor = field.getCurrentTextEditor();
        // A failed ASSERT returns from this helper only, not from the test that called it. It
        // keeps the lines below from using a null editor, and the caller then carries on with its
        // own checks.
        ASSERT_NE (editor, nullptr) << "no text field after a double-click";
        editor->setText (text, false); // as typed: the field has the keyboard focus meanwhile
        editor->keyPressed (juce::KeyPress (escape ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey));
        tv::test::runMessages (20); // the field posts its keys to itself
    }
};

TEST_F (PanelFixture, CompactUntilTheBandIsDynamicThenWide)
{
    select (0);
    EXPECT_EQ (panel.getBounds().getWidth(), 256);
    EXPECT_EQ (panel.getHeight(), 62);
    EXPECT_FALSE (panel.rangeBar.isVisible());
    EXPECT_FALSE (panel.autoButton.isVisible());
    EXPECT_EQ (panel.dynButton.getBounds(), juce::Rectangle<int> (192, 19, 54, 24));
    EXPECT_EQ (panel.shapeBox.getBounds(), juce::Rectangle<int> (12, 30, 106, 22));

    int layouts = 0;
    // Hooked up after select(), so the layout done there is not counted and the count covers only
    // what switching DYN causes.
    panel.onLayout = [&] { ++layouts; };
    set ("dyn", 1.0f); // through the DYN button's attachment, as a host or a click would
    EXPECT_EQ (panel.getWidth(), 830);
    // At least one call is needed so that the panel's owner learns of the new width. The exact
    // number of layout passes is left open.
    EXPECT_GE (layouts, 1);
    for (auto* c : std::initializer_list<juce::Component*> { &panel.rangeBar,
                                                             &panel.thresholdBar,
                                                             &panel.attackBar,
                                                             &panel.releaseBar,
                                                             &panel.autoButton })
        EXPECT_TRUE (c->isVisible());
    // The wide part runs in columns with 14 px between them: 260 + 113 + 14 = 387 for the AUTO
    // button, 387 + 50 + 14 = 451 for the threshold, then steps of 127. The last bar ends at 818,
    // which leaves 12 px to the 830 px edge, the same margin the shape box has on the left.
    EXPECT_EQ (panel.rangeBar.getBounds(), juce::Rectangle<int> (260, 8, 113, 38));
    EXPECT_EQ (panel.autoButton.getBounds(), juce::Rectangle<int> (387, 19, 50, 24));
    EXPECT_EQ (panel.thresholdBar.getBounds(), juce::Rectangle<int> (451, 8, 113, 38));
    EXPECT_EQ (panel.attackBar.getBounds(), juce::Rectangle<int> (578, 8, 113, 38));
    EXPECT_EQ (panel.releaseBar.getBounds(), juce::Rectangle<int> (705, 8, 113, 38));
    // The meter shares the threshold bar's column and width, starting 3 px under it (8 + 38 + 3 =
    // 49). A meter position therefore lines up with the threshold bar above it.
    EXPECT_EQ (panel.meterArea, juce::Rectangle<int> (451, 49, 113, 5));
    // The bar's own parts: a 16 px caption, 2 px gap and a 20 px value.
    EXPECT_EQ (panel.rangeBar.valueArea, juce::Rectangle<int> (0, 18, 113, 20));

    set ("dyn", 0.0f);
    EXPECT_EQ (panel.getWidth(), 256);
    EXPECT_FALSE (panel.releaseBar.isVisible());
}

TEST_F (PanelFixture, PassBandsDisableDynAndStayCompact)
{
    // The dyn parameter stays on for the whole test, so the compact width below comes from the
    // shape and not from a switched-off band.
    h.set ("fq1dyn", 1.0f);
    for (int shape : { 3, 4 })
    {
        h.set ("fq1t", float (shape));
        select (0);
        EXPECT_FALSE (panel.hasGain) << shape;
        EXPECT_FALSE (panel.dynButton.isEnabled()) << shape;
        // One 8-bit step is 1/255, about 0.0039, so the tolerance of 0.005 allows for the rounding
        // of the stored alpha.
        EXPECT_NEAR (panel.dynButton.getAlpha(), 0.35f, 0.005f) << shape; // kept in 8 bits
        EXPECT_EQ (panel.getWidth(), 256) << shape;
    }

    // The timer notices a shape change made elsewhere (host, graph) and widens the panel again.
    set ("t", 0.0f);
    // Called directly, so the test neither waits for a real timer tick nor depends on its rate.
    // The panel goes wide at once because dyn was left at 1.
    panel.timerCallback();
    EXPECT_TRUE (panel.hasGain);
    EXPECT_TRUE (panel.dynButton.isEnabled());
    EXPECT_EQ (panel.getWidth(), 830);
}

struct AutoCase
{
    float freq;
    const char* attack;
    const char* release;
};

// PanelFixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PanelAutoTexts : public PanelFixture, public testing::WithParamInterface<AutoCase>
{
};

TEST_P (PanelAutoTexts, FollowTheBandFrequency)
{
    const auto& c = GetParam();
    h.set ("fq1f", c.freq);
    h.set ("fq1dyn", 1.0f);
    // Written straight into the EQ's published value, with no audio run. -31.26 has to be shown as
    // -31.3, which tells rounding from cutting off the second decimal.
    h.processor->dynEq.dynThresholdDb[0] = -31.26f;
    select (0);
    panel.timerCallback();
    // The test sets none of the automatic switches, so this also relies on the bars being
    // automatic by default. In that mode the text takes the place of the slider, which is hidden.
    ASSERT_TRUE (panel.attackBar.isAuto);
    EXPECT_FALSE (panel.attackBar.slider.isVisible());
    EXPECT_EQ (panel.attackBar.autoText(), c.attack) << c.freq;
    EXPECT_EQ (panel.releaseBar.autoText(), c.release) << c.freq;
    EXPECT_EQ (panel.thresholdBar.autoText(), "-31.3 dB");

    // Index -1 unbinds the panel. There is then no band frequency to work a time out from, so the
    // text has to be empty.
    panel.bindBand (-1);
    EXPECT_EQ (panel.attackBar.autoText(), "");
}

// Attack is 2000 / f ms held between 1 and 20, release is 8000 / f ms but at least 40. At 100 Hz
// that gives 20 and 80 ms. At 20 Hz the attack would be 100 ms and stops at 20, while the release
// reaches 400. At 10 kHz both sit on their lower limits, and at 400 Hz only the release does (20
// becomes 40).
INSTANTIATE_TEST_SUITE_P (Panel,
                          PanelAutoTexts,
                          testing::Values (AutoCase { 100.0f, "20.0 ms", "80 ms" },
                                           AutoCase { 10000.0f, "1.0 ms", "40 ms" },
                                           AutoCase { 20.0f, "20.0 ms", "400 ms" },
                                           AutoCase { 400.0f, "5.0 ms", "40 ms" }));

TEST_F (PanelFixture, AutoClickTurnsAllAutomaticThenAllManualKeepingTheValuesInUse)
{
    h.set ("fq1f", 250.0f);
    h.set ("fq1dyn", 1.0f);
    // Only attack and release are made manual. The threshold stays automatic, so the test starts
    // from a mixed state, in which the AUTO button has to show as off.
    h.set ("fq1aatt", 0.0f);
    h.set ("fq1arel", 0.0f);
    select (0);
    panel.timerCallback();
    EXPECT_FALSE (panel.autoButton.getToggleState());
    EXPECT_TRUE (panel.thresholdBar.isAuto);
    EXPECT_FALSE (panel.attackBar.isAuto);

    // From a mixed state the first click switches the remaining fields to automatic. Only a click
    // made when all three are automatic turns them manual.
    panel.autoButton.onClick();
    for (auto* field : { "athr", "aatt", "arel" })
        EXPECT_EQ (raw (field), 1.0f) << field;
    panel.timerCallback();
    EXPECT_TRUE (panel.autoButton.getToggleState());

    // Set while the threshold is still automatic, because the click to manual copies the value in
    // use at that moment. The copy has to be limited to the parameter's range, so -83 ends up as
    // -70.
    h.processor->dynEq.dynThresholdDb[0] = -83.0f; // below the threshold's range
    panel.autoButton.onClick();
    for (auto* field : { "athr", "aatt", "arel" })
        EXPECT_EQ (raw (field), 0.0f) << field;
    EXPECT_NEAR (raw ("att"), 8.0f, 0.05f);   // 2000 / 250
    EXPECT_NEAR (raw ("rel"), 40.0f, 0.5f);   // 8000 / 250 = 32, at least 40
    EXPECT_NEAR (raw ("thr"), -70.0f, 0.05f); // clamped to the threshold's range
    panel.timerCallback();
    EXPECT_FALSE (panel.autoButton.getToggleState());
    EXPECT_TRUE (panel.attackBar.slider.isVisible());
}

struct MeterCase
{
    const char* name;
    float x; // offset from the meter's left edge, in px
    float threshold;
};

class PanelMeterDrag : public PanelFixture, public testing::WithParamInterface<MeterCase>
{
};

TEST_P (PanelMeterDrag, SetsTheThresholdAfterSwitchingToManual)
{
    const auto& c = GetParam();
    h.set ("fq1f", 1000.0f);
    h.set ("fq1dyn", 1.0f);
    // -30 differs from the value each case expects, so a press that did nothing would fail the
    // test. The automatic switches keep their defaults, which makes the press responsible for the
    // change to manual.
    h.set ("fq1thr", -30.0f);
    select (0);
    const auto meter = panel.meterArea.toFloat();
    // The meter is 5 px high, so 8 px below its centre is 5.5 px outside its lower edge. The press
    // counts only because of the margin around the meter.
    const juce::Point<float> at (meter.getX() + c.x, meter.getCentreY() + 8.0f); // inside the 9 px margin

    panel.mouseDown (tv::test::mouseEventAt (panel, at));
    EXPECT_TRUE (panel.thresholdDragging);
    EXPECT_NEAR (raw ("thr"), c.threshold, 0.051f) << c.name;
    // Attack and release leave automatic mode with the values it was using.
    EXPECT_EQ (raw ("athr"), 0.0f);
    EXPECT_EQ (raw ("aatt"), 0.0f);
    // At 1000 Hz the automatic attack is 2000 / 1000 = 2 ms. The release would be 8 ms and is held
    // at its lower limit of 40.
    EXPECT_NEAR (raw ("att"), 2.0f, 0.05f);
    EXPECT_NEAR (raw ("rel"), 40.0f, 0.5f);

    // Far beyond the left end, the drag still belongs to the meter and the threshold stops at the
    // bottom of its range.
    panel.mouseDrag (tv::test::mouseEventAt (panel, at.translated (-1000.0f, 0.0f)));
    EXPECT_NEAR (raw ("thr"), -70.0f, 0.05f) << c.name;
    panel.mouseUp (tv::test::mouseEventAt (panel, at));
    EXPECT_FALSE (panel.thresholdDragging);
}

// The 113 px of the meter span -70 to 0 dB evenly, so 56.5 px gives -70 + 70 * 56.5 / 113 = -35.
// At 116 px the press is 3 px past the end, still within the margin, and is held at 0 dB.
INSTANTIATE_TEST_SUITE_P (Panel,
                          PanelMeterDrag,
                          testing::Values (MeterCase { "LeftEnd", 0.0f, -70.0f },
                                           MeterCase { "RightEnd", 113.0f, 0.0f },
                                           MeterCase { "PastTheRight", 116.0f, 0.0f },
                                           MeterCase { "Middle", 56.5f, -35.0f }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_F (PanelFixture, ShiftDragsTheThresholdATenthAsFar)
{
    h.set ("fq1dyn", 1.0f);
    h.set ("fq1athr", 0.0f);
    select (0);
    const auto meter = panel.meterArea.toFloat();
    const juce::Point<float> at (meter.getCentreX(), meter.getCentreY());
    const float dbPerPx = 70.0f / meter.getWidth();
    panel.mouseDown (tv::test::mouseEventAt (panel, at));
    // Read after the press, because the press itself moves the threshold to the pointer. The drags
    // below are measured from that value.
    const float start = raw ("thr");
    const auto shiftLeft =
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // One pixel is 70 / 113, about 0.62 dB. With Shift, 40 px count as 4, so the threshold drops
    // by about 2.5 dB.
    panel.mouseDrag (tv::test::mouseEventAt (panel, at.translated (-40.0f, 0.0f), shiftLeft));
    EXPECT_NEAR (raw ("thr"), start - 4.0f * dbPerPx, 0.051f);
    // Shift is released and the pointer goes 10 px further, to 50 px in all. Those 10 px count in
    // full on top of the earlier 4, giving 14. Working from the total distance would make the
    // threshold jump by 50 px worth.
    panel.mouseDrag (tv::test::mouseEventAt (panel, at.translated (-50.0f, 0.0f)));
    EXPECT_NEAR (raw ("thr"), start - 14.0f * dbPerPx, 0.051f);
    panel.mouseUp (tv::test::mouseEventAt (panel, at));
}

TEST_F (PanelFixture, MeterIgnoresPressesOutsideItOrOnACompactPanel)
{
    h.set ("fq1dyn", 1.0f);
    h.set ("fq1athr", 0.0f);
    h.set ("fq1thr", -30.0f);
    select (0);
    const auto meter = panel.meterArea.toFloat();
    // 12 px above the meter is beyond the 9 px margin. The x is that of the left end, so a press
    // wrongly accepted would show up as -70 instead of -30.
    panel.mouseDown (tv::test::mouseEventAt (panel, { meter.getX(), meter.getY() - 12.0f }));
    EXPECT_FALSE (panel.thresholdDragging);
    EXPECT_NEAR (raw ("thr"), -30.0f, 0.05f);

    set ("dyn", 0.0f);
    // The rectangle was copied while the panel was wide and now lies outside its 256 px. Calling
    // mouseDown directly skips the usual hit test, so the panel itself has to turn the press down.
    // Accepting it would set -35 dB.
    panel.mouseDown (tv::test::mouseEventAt (panel, meter.getCentre()));
    EXPECT_FALSE (panel.thresholdDragging);
    EXPECT_NEAR (raw ("thr"), -30.0f, 0.05f);
}

TEST_F (PanelFixture, RangeStripShowsTheGainChangeAgainstTheRange)
{
    h.set ("fq1dyn", 1.0f);
    select (0);
    auto& meters = h.processor->dynEq;
    meters.dynGainDb[0] = -3.0f; // half of the default -6 dB range
    // Each call paints the panel anew and reads two pixels 5 px under the range bar. A change of
    // -3 dB in a -6 dB range fills half of the 113 px, about 56, so the pixel at 20 is lit and the
    // one at 100 is background.
    const auto strip = [&]
    {
        const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
        return std::pair { image.getPixelAt (panel.rangeBar.getX() + 20, panel.rangeBar.getBottom() + 5),
                           image.getPixelAt (panel.rangeBar.getX() + 100, panel.rangeBar.getBottom() + 5) };
    };
    auto [inside, beyond] = strip();
    EXPECT_EQ (inside, tv::kDynOrange);
    EXPECT_EQ (beyond, tv::kBg);

    // A range of zero leaves no ratio to draw. The strip has to stay empty even though the gain
    // change still reads -3 dB.
    set ("rng", 0.0f);
    std::tie (inside, beyond) = strip();
    EXPECT_EQ (inside, tv::kBg);
}
struct TypedCase
{
    const char* name;
    int shape;
    const char* field; // "f", "g" or "q"
    const char* typed;
    bool escape;
    float want; // in the field's units
    const char* shown;
    bool applied; // one band edit for the graph's undo
};

class PanelTyping : public PanelFixture, public testing::WithParamInterface<TypedCase>
{
};

TEST_P (PanelTyping, TakesExactValuesAndKeepsTheOldOnJunkAndEscape)
{
    const auto& c = GetParam();
    h.set ("fq1t", float (c.shape));
    h.set ("fq1f", 1000.0f);
    h.set ("fq1g", -2.0f);
    h.set ("fq1q", 0.7f);
    select (0);
    int edits = 0;
    // Counted from here on, so the setup above is left out. A typed value that is taken must
    // report exactly one edit, while junk and Escape must report none.
    panel.onBandEdit = [&] { ++edits; };
    const juce::String id (c.field);
    auto& field = id == "f" ? panel.frequencyField : id == "g" ? panel.gainField : panel.qField;
    ASSERT_TRUE (field.isVisible());
    type (field, c.typed, c.escape);
    EXPECT_NEAR (raw (c.field), c.want, 1.0e-3f);
    EXPECT_EQ (field.getText(), c.shown);
    EXPECT_FALSE (field.isBeingEdited());
    EXPECT_EQ (edits, c.applied ? 1 : 0);
}

// A number beyond the range is limited and still counts as an edit: 40 dB becomes 18, a slope of 9
// becomes 2. A unit that belongs to another field is refused, so "3 Hz" leaves the gain at -2 dB.
// With shapes 1 and 2 the Q field reads as a slope.
INSTANTIATE_TEST_SUITE_P (
    Panel,
    PanelTyping,
    testing::Values (TypedCase { "Kilohertz", 0, "f", "2.5k", false, 2500.0f, "2.50 kHz", true },
                     TypedCase { "HertzWithUnit", 0, "f", "440 Hz", false, 440.0f, "440 Hz", true },
                     TypedCase { "KilohertzWithUnit", 0, "f", "3 kHz", false, 3000.0f, "3.00 kHz", true },
                     TypedCase { "FrequencyJunk", 0, "f", "high", false, 1000.0f, "1.00 kHz", false },
                     TypedCase { "FrequencyEscape", 0, "f", "2k", true, 1000.0f, "1.00 kHz", false },
                     TypedCase { "Gain", 0, "g", "+3", false, 3.0f, "+3.0 dB", true },
                     TypedCase { "GainWithUnit", 0, "g", "-4.5 dB", false, -4.5f, "-4.5 dB", true },
                     TypedCase { "GainClampedToTheRange", 0, "g", "40", false, 18.0f, "+18.0 dB", true },
                     TypedCase { "GainInAForeignUnit", 0, "g", "3 Hz", false, -2.0f, "-2.0 dB", false },
                     TypedCase { "Q", 0, "q", "1.4", false, 1.4f, "Q 1.40", true },
                     TypedCase { "QEscape", 0, "q", "5", true, 0.7f, "Q 0.70", false },
                     TypedCase { "ShelfSlope", 2, "q", "1.5", false, 1.5f, "slope 1.50", true },
                     TypedCase { "ShelfSlopeKeptInItsRange", 1, "q", "9", false, 2.0f, "slope 2.00", true }),
    [] (const auto& p) { return std::string (p.param.name); });

// A band bar reads in its unit; a double-click types a value into it rather than resetting it.
TEST_F (PanelFixture, ABarTakesATypedValueAfterADoubleClick)
{
    h.set ("fq1dyn", 1.0f);
    h.set ("fq1rel", 300.0f);
    select (0);
    auto& slider = panel.releaseBar.slider;
    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "300 ms");

    // The bar hears its value box's mouse, as the framework wires a bar slider.
    const auto at = box->getLocalBounds().getCentre().toFloat();
    // A real double-click arrives as two presses and releases with click counts 1 and 2, followed
    // by the double-click itself. The full sequence is replayed because the slider could also
    // react to the plain presses.
    for (const int clicks : { 1, 2 })
    {
        slider.mouseDown (tv::test::mouseEventAt (*box, at, juce::ModifierKeys::leftButtonModifier, clicks));
        slider.mouseUp (tv::test::mouseEventAt (*box, at, {}, clicks));
    }
    static_cast<juce::Component&> (*box).mouseDoubleClick (
        tv::test::mouseEventAt (*box, at, juce::ModifierKeys::leftButtonModifier, 2));
    // The slider gets the double-click as well as the label. The label opens its text field, and
    // the slider must leave the value alone.
    slider.mouseDoubleClick (tv::test::mouseEventAt (*box, at, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (raw ("rel"), 300.0f) << "not reset to its default";
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // Typed in seconds into a bar that reads in milliseconds, so the text must be converted and
    // then shown again as 500 ms.
    editor->setText ("0.5 s", false);
    editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    tv::test::runMessages (20);
    EXPECT_EQ (raw ("rel"), 500.0f);
    EXPECT_EQ (box->getText(), "500 ms");
}

TEST_F (PanelFixture, PassBandsShowNeitherGainNorQ)
{
    select (0);
    EXPECT_TRUE (panel.gainField.isVisible());
    EXPECT_TRUE (panel.qField.isVisible());
    set ("t", 3.0f); // High Pass, changed elsewhere
    panel.timerCallback();
    EXPECT_TRUE (panel.frequencyField.isVisible());
    EXPECT_FALSE (panel.gainField.isVisible());
    EXPECT_FALSE (panel.qField.isVisible());
}

// Every text the panel can show fits its box, at each zoom the window has: the widest values of
// every field, the band number, the shape names and the bars' captions and values.
TEST_F (PanelFixture, NoTextOverflowsItsBoxAtAnyZoom)
{
    struct Shown
    {
        juce::String text;
        juce::Font font;
        int width; // the room the text has
    };
    std::vector<Shown> shown;
    // The label's own border takes space from the text, so the whole label width would let through
    // text that is already squeezed.
    const auto room = [] (const juce::Label& l) { return l.getWidth() - l.getBorderSize().getLeftAndRight(); };

    h.set ("fq8dyn", 1.0f);
    select (7);
    for (const float freq : { 20000.0f, 9999.0f, 999.0f })
        for (const float gain : { -18.0f, 18.0f, -17.9f })
            for (const auto& [shape, q] : { std::pair { 0, 30.0f }, { 0, 0.3f }, { 1, 0.4f }, { 2, 2.0f } })
            {
                set ("t", float (shape));
                set ("f", freq);
                set ("g", gain);
                set ("q", q);
                // Brings the three field texts up to date with the parameters just set, without
                // waiting for the timer. Otherwise the loop would collect old texts.
                panel.refreshFields();
                for (const auto* field : { &panel.frequencyField, &panel.gainField, &panel.qField })
                    shown.push_back ({ field->getText(), field->getFont(), room (*field) });
            }
    // The title's text and font are spelled out here instead of being read from a label, so they
    // have to follow any change in how the panel draws it.
    shown.push_back ({ "Band 8", juce::Font (tv::kSmallText, juce::Font::bold), tv::DynPanel::kTitleBox.getWidth() });

    const auto* shapeText = dynamic_cast<juce::Label*> (panel.shapeBox.getChildComponent (0));
    ASSERT_NE (shapeText, nullptr);
    for (int i = 0; i < panel.shapeBox.getNumItems(); ++i)
        shown.push_back ({ panel.shapeBox.getItemText (i), shapeText->getFont(), room (*shapeText) });

    for (auto* bar : { &panel.rangeBar, &panel.thresholdBar, &panel.attackBar, &panel.releaseBar })
        shown.push_back ({ bar->label.getText(), bar->label.getFont(), room (bar->label) });
    const auto* valueBox = dynamic_cast<juce::Label*> (panel.rangeBar.slider.getChildComponent (0));
    ASSERT_NE (valueBox, nullptr);
    // These strings are written out by hand and measured against the range bar's box, which stands
    // for the other bars because they have the same size.
    for (const char* value : { "-18.0 dB", "-70.0 dB", "200.0 ms", "2000 ms" })
        shown.push_back ({ value, valueBox->getFont(), room (*valueBox) });

    for (const float zoom : { 1.0f, 0.85f, 0.75f })
        for (const auto& s : shown)
        {
            juce::GlyphArrangement glyphs;
            // The font height and the room are both scaled, so a 100 px room at 75 % must hold the
            // text in 75 px. Measuring at each zoom matters because glyph widths need not shrink
            // in exact proportion. In getBoundingBox, -1 takes in all glyphs and false leaves out
            // whitespace.
            glyphs.addLineOfText (s.font.withHeight (s.font.getHeight() * zoom), s.text, 0.0f, 0.0f);
            EXPECT_LE (glyphs.getBoundingBox (0, -1, false).getWidth(), float (s.width) * zoom)
                << "'" << s.text << "' at " << zoom * 100.0f << " %";
        }
}
} // namespace
