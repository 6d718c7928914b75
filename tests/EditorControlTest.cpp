// What the panel's switches, bypass buttons, mini switches and sleeping knobs show and do.
#include "EditorHelpers.h"

#include <vector>

namespace
{
// Components keep their alpha in 8 bits.
constexpr float kAlphaStep = 1.0f / 255.0f;

// One stored parameter value together with the caption and the lit state the button must have for
// it.
struct Shown
{
    float raw;
    const char* text;
    bool lit;
};

// The entry is the text the panel is built from and may carry a prefix, as in "~amx". The id is
// the bare parameter name used to find the control and to read its value.
struct SwitchCase
{
    const char* name;
    const char* entry;
    const char* id;
    std::vector<Shown> states;
    std::vector<float> clicks; // raw values after each click, starting from states[0]
};

class Switches : public testing::TestWithParam<SwitchCase>
{
};

TEST_P (Switches, ShowTheirChoiceAndCycleOnClick)
{
    const auto& want = GetParam();
    tv::test::PanelHarness h;
    h.build ({ want.entry });
    auto& button = *h.control (want.id).button;

    for (const auto& s : want.states)
    {
        // The first loop changes the parameter from outside, so it checks that the button follows
        // a change it did not make.
        h.set (want.id, s.raw);
        EXPECT_EQ (button.getButtonText(), juce::String (s.text)) << "raw " << s.raw;
        EXPECT_EQ (button.getToggleState(), s.lit) << "raw " << s.raw;
    }

    // The loop above leaves the parameter on its last state, so it is put back to the first, where
    // the expected click sequence begins.
    h.set (want.id, want.states.front().raw);
    for (size_t i = 0; i < want.clicks.size(); ++i)
    {
        button.onClick();
        EXPECT_EQ (h.raw (want.id), want.clicks[i]) << "click " << i + 1;
    }
}

// The "~" entries are lit on their first state, "On". The three-state switch clicks through 0, 2,
// 1, 0, that is On, High, Off, so the click order differs from the order of the stored values.
INSTANTIATE_TEST_SUITE_P (Editor,
                          Switches,
                          testing::Values (SwitchCase { "TwoStateLitOnSecond",
                                                        "bodyv",
                                                        "bodyv",
                                                        { { 0, "Male", false }, { 1, "Female", true } },
                                                        { 1, 0 } },
                                           SwitchCase { "TwoStateInvertedLitOnFirst",
                                                        "~amx",
                                                        "amx",
                                                        { { 0, "On", true }, { 1, "Off", false } },
                                                        { 1, 0 } },
                                           SwitchCase { "ThreeStateGoesOnHighOff",
                                                        "~enhs",
                                                        "enhs",
                                                        { { 0, "On", true }, { 1, "Off", false }, { 2, "High", true } },
                                                        { 2, 1, 0 } }),
                          [] (const testing::TestParamInfo<SwitchCase>& p) { return std::string (p.param.name); });

TEST (Editor, ThreeStateSwitchLightsOrangeOnHigh)
{
    tv::test::PanelHarness h;
    h.build ({ "~enhs" });
    auto& button = *h.control ("enhs").button;
    // On and High are both lit, so only the colour tells them apart. Going back to 0 afterwards
    // checks that the orange does not stick.
    h.set ("enhs", 2);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), tv::kDynOrange);
    h.set ("enhs", 0);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), tv::kCyan);
}

TEST (Editor, BypassButtonFollowsTheKnobAndTheStage)
{
    tv::test::PanelHarness h;
    h.open();
    auto& body = h.control ("body");
    auto& button = *body.button;

    h.set ("body", 4.5f);
    EXPECT_EQ (button.getButtonText(), "4.5 dB");
    // The synchronous notification updates the caption and the parameter before setValue returns,
    // so both can be checked without running the message loop.
    body.slider->setValue (6.2, juce::sendNotificationSync);
    EXPECT_EQ (button.getButtonText(), "6.2 dB");
    EXPECT_NEAR (h.raw ("body"), 6.2f, 1e-4f);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_NEAR (body.slider->getAlpha(), 1.0f, kAlphaStep);

    h.set ("bodybyp", 1);
    EXPECT_EQ (button.getButtonText(), "BYPASS");
    EXPECT_TRUE (button.getToggleState());
    EXPECT_NEAR (body.slider->getAlpha(), 0.35f, kAlphaStep);
    bool self = true, children = true;
    // Both flags are handed over by reference and start as true, so a false afterwards can only
    // come from the slider. A bypassed knob lets its clicks through to the editor behind it.
    body.slider->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);

    button.onClick();
    EXPECT_EQ (h.raw ("bodybyp"), 0.0f);
    // The caption returns to 6.2 dB because bypassing left the knob's own value untouched.
    EXPECT_EQ (button.getButtonText(), "6.2 dB");
    body.slider->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}

TEST (Editor, TamerSwitchReadsOffInItsOwnColours)
{
    tv::test::PanelHarness h;
    h.open();
    auto& button = *h.control ("harsh").button;
    EXPECT_EQ (h.raw ("harshbyp"), 1.0f); // a fresh instance starts with the tamer out
    EXPECT_EQ (button.getButtonText(), "OFF");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId).getARGB(), 0xFF3A4050u);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId), tv::kCream.withAlpha (juce::uint8 (0xCC)));
    // The body button serves as the contrast: it keeps the general bypass colour, so the tamer's
    // colours must be set for that button alone.
    EXPECT_EQ (h.control ("body").button->findColour (juce::TextButton::buttonOnColourId), tv::kBlue);
}

TEST (Editor, ClickOnBypassedKnobReleasesTheStageWithoutTurningIt)
{
    tv::test::PanelHarness h;
    h.open();
    h.set ("pres", 3.0f);
    h.set ("presbyp", 1);
    // getBounds() is relative to the knob's parent, which suits a click given in the editor's
    // coordinates.
    const auto knob = h.control ("pres").slider->getBounds();

    h.clickEditorAt (knob.getCentre());
    EXPECT_EQ (h.raw ("presbyp"), 0.0f);
    EXPECT_FLOAT_EQ (h.raw ("pres"), 3.0f);

    // The stage runs again, so a further click reaches the knob itself, not the editor.
    bool self = false, children = false;
    h.control ("pres").slider->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
}

TEST (Editor, FirstClickOnSleepingKnobOnlyWakesIt)
{
    tv::test::PanelHarness h;
    // The "?" makes a knob start asleep. The second entry also names a bypass parameter after ">",
    // so waking is tested both with and without a bypass.
    h.build ({ "?gain", "?thr>thrbyp" });
    for (const auto* id : { "gain", "thr" })
    {
        auto& c = h.control (id);
        // Remembered because the waking click lands in the middle of the knob and must not change
        // its value.
        const float before = h.raw (id);
        EXPECT_TRUE (c.dormant) << id;
        EXPECT_NEAR (c.slider->getAlpha(), 0.38f, kAlphaStep) << id;
        EXPECT_NEAR (c.label.getAlpha(), 0.55f, kAlphaStep) << id;
        bool self = true, children = true;
        c.slider->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self) << id;

        h.clickEditorAt (c.slider->getBounds().getCentre());
        EXPECT_FALSE (c.dormant) << id;
        EXPECT_NEAR (c.slider->getAlpha(), 1.0f, kAlphaStep) << id;
        EXPECT_NEAR (c.label.getAlpha(), 1.0f, kAlphaStep) << id;
        c.slider->getInterceptsMouseClicks (self, children);
        EXPECT_TRUE (self) << id;
        EXPECT_EQ (h.raw (id), before) << id;
    }
}

TEST (Editor, SleepingKnobStaysAsleepWhileItsStageTogglesAndWakesBypassed)
{
    tv::test::PanelHarness h;
    h.build ({ "?thr>thrbyp" });
    auto& c = h.control ("thr");
    // Switching the bypass on and off again would normally bring a knob back to full strength.
    // While it sleeps, it has to keep its dimmed look and go on ignoring the mouse.
    h.set ("thrbyp", 1);
    h.set ("thrbyp", 0);
    EXPECT_TRUE (c.dormant);
    EXPECT_NEAR (c.slider->getAlpha(), 0.38f, kAlphaStep);
    bool self = true, children = true;
    c.slider->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);

    h.set ("thrbyp", 1);
    // Sleep takes precedence over bypass: this click only wakes the knob, and another would be
    // needed to release the stage. Once awake, the knob shows the bypassed alpha of 0.35. That is
    // over seven 8-bit steps from the sleeping 0.38, so the tolerance cannot confuse them.
    h.clickEditorAt (c.slider->getBounds().getCentre());
    EXPECT_FALSE (c.dormant);
    EXPECT_EQ (h.raw ("thrbyp"), 1.0f) << "the waking click does not also release the bypass";
    EXPECT_NEAR (c.slider->getAlpha(), 0.35f, kAlphaStep);
}

TEST (Editor, GlobalBypassButtonFollowsAndFlipsItsParameter)
{
    tv::test::PanelHarness h;
    h.open();
    auto& button = *h.editor->bypassButton;
    EXPECT_EQ (button.getButtonText(), "BYPASS");
    // The button carries these flags as named component properties. A property that was not set
    // reads as a void value and converts to false, so a missing flag fails here.
    EXPECT_TRUE (bool (button.getProperties()["tvFlat"]));
    EXPECT_TRUE (bool (button.getProperties()["tvPower"]));
    EXPECT_FALSE (button.getToggleState());
    h.set ("bypass", 1);
    EXPECT_TRUE (button.getToggleState());
    button.onClick();
    EXPECT_EQ (h.raw ("bypass"), 0.0f);
    EXPECT_FALSE (button.getToggleState());
}

TEST (Editor, ResetButtonReturnsItsParametersToDefaults)
{
    tv::test::PanelHarness h;
    // The entry gives the caption before the colon and the parameters after it. The list allows a
    // space after a comma, and the unknown name must be passed over without stopping the others.
    h.build ({ "*Reset:gain, hpf,nosuch", "gain" });
    // The reset button is taken by position, so its entry has to stay first in the list above.
    auto& reset = *h.editor->controls[0];
    EXPECT_EQ (reset.button->getButtonText(), "Reset");
    h.set ("gain", 12.0f);
    h.set ("hpf", 120.0f);
    // This parameter is not in the button's list, so it has to keep its 3 dB. The hpf default of
    // 40 also shows that a reset restores defaults and does not just write zeros.
    h.set ("out", 3.0f);
    reset.button->onClick();
    EXPECT_FLOAT_EQ (h.raw ("gain"), 0.0f);
    EXPECT_FLOAT_EQ (h.raw ("hpf"), 40.0f);
    EXPECT_FLOAT_EQ (h.raw ("out"), 3.0f);
}

// The factory's two mini switches: "HIGH" on the tamer, "VOICE" (the Voice noise law) on the noise
// reducer.
TEST (Editor, MiniSwitchesFollowAndFlipTheirParameters)
{
    tv::test::PanelHarness h;
    h.open();
    struct Case
    {
        const char *text, *knob, *param;
    };
    const Case cases[] = { { "HIGH", "harsh", "harshhi" }, { "VOICE", "nr", "nrmode" } };
    // An assertion rather than an expectation, because the loop indexes minis with the positions
    // of cases. The order of the two must match as well.
    ASSERT_EQ (h.editor->minis.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        auto& mini = *h.editor->minis[i].button;
        EXPECT_EQ (mini.getButtonText(), c.text);
        // Compares addresses: the mini switch has to point at the very control the panel holds for
        // that knob, not at a copy.
        EXPECT_EQ (h.editor->minis[i].control, &h.control (c.knob)) << c.text;
        EXPECT_FALSE (mini.getToggleState()) << c.text;
        mini.onClick();
        EXPECT_EQ (h.raw (c.param), 1.0f) << c.text;
        EXPECT_TRUE (mini.getToggleState()) << c.text;
        h.set (c.param, 0);
        EXPECT_FALSE (mini.getToggleState()) << c.text;
    }
}

TEST (Editor, MiniSwitchForUnknownKnobOrParameterIsSkipped)
{
    tv::test::PanelHarness h;
    h.build ({ "gain" });
    // The two calls each get one name right: first a real parameter with an unknown knob, then a
    // real knob with an unknown parameter. Either mistake alone has to be enough to add nothing.
    h.editor->addMiniToggle ("nosuch", "harshhi", "HIGH");
    h.editor->addMiniToggle ("gain", "nosuch", "HIGH");
    EXPECT_TRUE (h.editor->minis.empty());
}
} // namespace

// A knob's value box reads in the parameter's unit and takes a typed value after a double-click; a
// single click opens nothing, and text that is no value leaves the knob where it was.
TEST (Editor, ValueBoxTakesATypedValueAfterADoubleClick)
{
    tv::test::PanelHarness h;
    h.open();
    auto& slider = *h.control ("gain").slider;
    juce::Label* box = nullptr;
    // The box is looked for by type, so the test does not depend on its place among the slider's
    // children. Should there be several labels, the last one is used.
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr);

    h.set ("gain", 4.5f);
    EXPECT_EQ (box->getText(), "4.5 dB");

    auto& boxMouse = static_cast<juce::Component&> (*box); // the label's handlers, as the peer calls them
    const auto at = box->getLocalBounds().getCentre().toFloat();
    boxMouse.mouseDown (tv::test::mouseEventAt (*box, at));
    boxMouse.mouseUp (tv::test::mouseEventAt (*box, at));
    EXPECT_FALSE (box->isBeingEdited()) << "a single click";

    struct Case
    {
        const char* typed;
        float want;
    };
    // The cases build on one another and must run in this order: "soft" is no value, so it expects
    // the 7.5 that the case before it left behind.
    for (const auto& c : { Case { "12", 12.0f }, Case { "7.5 dB", 7.5f }, Case { "soft", 7.5f } })
    {
        boxMouse.mouseDoubleClick (tv::test::mouseEventAt (*box, at, juce::ModifierKeys::leftButtonModifier, 2));
        ASSERT_TRUE (box->isBeingEdited());
        auto* field = box->getCurrentTextEditor();
        ASSERT_NE (field, nullptr);
        field->setText (c.typed, false); // as typed: the field has the keyboard focus meanwhile
        field->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        tv::test::runMessages (20); // the field posts its Return to itself
        EXPECT_NEAR (h.raw ("gain"), c.want, 1.0e-4f) << c.typed;
        // The box shows the value in its own format and not the text as typed, so "12" comes back
        // as "12.0 dB".
        EXPECT_EQ (box->getText(), juce::String (c.want, 1) + " dB") << c.typed;
    }
}

// Shift while dragging a knob moves it a tenth as far; the drag goes on from there without Shift.
TEST (Editor, ShiftDragsAKnobATenthAsFar)
{
    tv::test::PanelHarness h;
    h.open();
    auto& knob = *h.control ("out").slider; // -12 to 24 dB over a 250 px drag
    // In the knob's local coordinates, since the events are addressed to the knob itself. Moving
    // up means a smaller y and raises the value.
    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    const auto shiftLeft =
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    knob.mouseDown (tv::test::mouseEventAt (knob, centre));
    knob.mouseDrag (tv::test::mouseEventAt (knob, centre.translated (0.0f, -50.0f), shiftLeft));
    EXPECT_NEAR (h.raw ("out"), 0.7f, 0.051f); // 5 px of 250 over 36 dB
    // The position is 100 px from the press, but the first 50 px were made with Shift and count as
    // 5. The other 50 count in full, so 55 * 36 / 250 = 7.92 dB.
    knob.mouseDrag (tv::test::mouseEventAt (knob, centre.translated (0.0f, -100.0f)));
    EXPECT_NEAR (h.raw ("out"), 7.9f, 0.051f); // 55 px
    knob.mouseUp (tv::test::mouseEventAt (knob, centre));
}
