// What the panel draws and how its timer follows the processor: latency note, meter, live switch
// texts, knob arcs and the colours where the colour is the message.
#include "EditorHelpers.h"

#include <cmath>
#include <limits>

namespace
{
// One latency in samples, the sample rate it is converted at, and the exact header text expected.
struct LatencyCase
{
    int samples;
    double rate;
    const char* text;
};

class LatencyNote : public testing::TestWithParam<LatencyCase>
{
};

TEST_P (LatencyNote, ReadsMillisecondsWithOneDecimalBelowTen)
{
    const auto& c = GetParam();
    EXPECT_EQ (tv::Editor::latencyText (c.samples, c.rate), juce::String (c.text))
        << c.samples << " samples at " << c.rate;
}

// 1024 samples at 48000 are 21.33 ms and lose the decimals, 256 are 5.33 ms and keep one, and 480
// are exactly 10 ms, where the decimal goes. Zero samples have a text of their own, while a rate
// of 0 must read as 0.0 ms instead of dividing by zero. The rate is cast to int for the test name
// because a name may not contain a decimal point.
INSTANTIATE_TEST_SUITE_P (Editor,
                          LatencyNote,
                          testing::Values (LatencyCase { 0, 48000.0, "ZERO LATENCY" },
                                           LatencyCase { 1024, 48000.0, "LATENCY 21 ms" },
                                           LatencyCase { 2048, 96000.0, "LATENCY 21 ms" },
                                           LatencyCase { 256, 48000.0, "LATENCY 5.3 ms" },
                                           LatencyCase { 240, 48000.0, "LATENCY 5.0 ms" },
                                           LatencyCase { 480, 48000.0, "LATENCY 10 ms" },
                                           LatencyCase { 1024, 0.0, "LATENCY 0.0 ms" }),
                          [] (const testing::TestParamInfo<LatencyCase>& p)
                          { return std::to_string (p.param.samples) + "At" + std::to_string (int (p.param.rate)); });

TEST (Editor, HeaderNoteFollowsTheProcessorsLatency)
{
    tv::test::PanelHarness h;
    h.open();
    h.render();
    EXPECT_EQ (h.editor->shownLatency, 0);
    // Calling prepareToPlay directly does not change what getSampleRate() reports, so the rate is
    // stored first, as a plug-in wrapper would do.
    h.processor->setRateAndBufferSizeDetails (48000.0, 512);
    h.processor->prepareToPlay (48000.0, 512);
    // The note is checked after a fresh render with no timer tick in between, so painting has to
    // be enough to bring shownLatency up to date.
    h.render();
    EXPECT_EQ (h.editor->shownLatency, 1024);
}

TEST (Editor, MeterRisesAtOnceAndFallsByAFifthPerTick)
{
    tv::test::PanelHarness h;
    h.build ({ "gain" });
    auto& ed = *h.editor;

    h.meter = 10.0f;
    // The tests call the timer callback by hand, so the number of ticks is exact and no message
    // loop has to run.
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterShown, 10.0f);

    h.meter = 0.0f;
    float want = 10.0f;
    for (int tick = 1; tick <= 5; ++tick)
    {
        ed.timerCallback();
        // From 10 the expected readings are 8, 6.4, 5.12, 4.096 and 3.2768. They are compared with
        // a small tolerance because the rounding of repeated float products may differ.
        want *= 0.8f;
        EXPECT_NEAR (ed.meterShown, want, 1e-5f) << "tick " << tick;
    }

    h.meter = 12.0f;
    ed.timerCallback();
    EXPECT_FLOAT_EQ (ed.meterShown, 12.0f);

    // Values the meter cannot show count as no reduction.
    for (float bad : { -6.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // Starting from zero keeps the fall out of the result: from 12, a reading taken as 0 would
        // still leave 9.6 on the meter.
        ed.meterShown = 0.0f;
        h.meter = bad;
        ed.timerCallback();
        EXPECT_EQ (ed.meterShown, 0.0f) << bad;
    }
}

TEST (Editor, FactoryMeterReadsTheCompressorsReduction)
{
    tv::test::PanelHarness h;
    h.open();
    // The reduction is written straight into the processor, so no audio has to run. Unlike
    // build(), which reads the harness's own meter value, open() tests the source that the factory
    // connects.
    h.processor->compReductionDb = 7.5f;
    h.editor->timerCallback();
    EXPECT_FLOAT_EQ (h.editor->meterShown, 7.5f);
}

// One status value of the processor, the text the switch should show for it, and whether it counts
// as a warning.
struct StatusCase
{
    int automixStatus;
    const char* text;
    bool warning;
};

class AutomixStatus : public testing::TestWithParam<StatusCase>
{
};

TEST_P (AutomixStatus, SwitchShowsTheLookupsState)
{
    const auto& c = GetParam();
    tv::test::PanelHarness h;
    h.open();
    // The parameter is 0 in every case, so a difference in the text can come only from
    // automixStatus.
    h.set ("amx", 0);
    h.processor->automixStatus = c.automixStatus;
    h.editor->timerCallback();
    const auto& button = *h.control ("amx").button;
    EXPECT_EQ (button.getButtonText(), juce::String (c.text));
    EXPECT_EQ (h.editor->buttonStatuses[0].warn, c.warning);
}

// Statuses 1 and 2 share a text, 3 is the one that warns, and 7 stands for a value outside the
// known ones, which falls back to "Off". The test names use the number because the texts repeat
// and names must be unique.
INSTANTIATE_TEST_SUITE_P (Editor,
                          AutomixStatus,
                          testing::Values (StatusCase { 0, "Off", false },
                                           StatusCase { 1, "Synced", false },
                                           StatusCase { 2, "Synced", false },
                                           StatusCase { 3, "No mixer", true },
                                           StatusCase { 7, "Off", false }),
                          [] (const testing::TestParamInfo<StatusCase>& p)
                          { return "Status" + std::to_string (p.param.automixStatus); });

TEST (Editor, WarningBlinksOrangeAndItsEndRestoresTheSwitchColours)
{
    tv::test::PanelHarness h;
    // The ~ prefix makes the entry a switch, so the control has the button that is used below.
    h.build ({ "~amx" });
    juce::String status = "!No mixer";
    tv::Editor::ButtonStatus st;
    st.id = "amx";
    // The lambda reads the local string by reference, so assigning to it later changes what the
    // next tick sees. A leading "!" marks a warning and is not shown: "!No mixer" appears as "No
    // mixer".
    st.status = [&status] { return status; };
    h.editor->buttonStatuses.push_back (st);
    auto& button = *h.control ("amx").button;
    // The colours are taken before the first tick, since the warning overwrites them and the end
    // of the test compares against them.
    const auto face = button.findColour (juce::TextButton::buttonColourId);
    const auto text = button.findColour (juce::TextButton::textColourOffId);

    h.editor->timerCallback();
    EXPECT_EQ (button.getButtonText(), "No mixer");
    const auto warn = button.findColour (juce::TextButton::buttonColourId);
    EXPECT_NEAR (warn.getHue(), tv::kDynOrange.getHue(), 0.01f);
    EXPECT_NEAR (warn.getSaturation(), tv::kDynOrange.getSaturation(), 0.01f);
    // The blink switches between two brightness levels, 1.0 and 0.45. The test does not set its
    // phase, so either one is accepted, while hue and saturation must match in both.
    EXPECT_TRUE (std::abs (warn.getBrightness() - 1.0f) < 0.01f || std::abs (warn.getBrightness() - 0.45f) < 0.01f)
        << warn.getBrightness();
    // The on colour blinks as well, so the warning looks the same whether the switch is on or off.
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), warn);

    status = "Off";
    h.editor->timerCallback();
    EXPECT_EQ (button.getButtonText(), "Off");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), face);
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), text);
    EXPECT_EQ (button.findColour (juce::TextButton::buttonOnColourId), tv::kCyan);
}

// Colour distance in 8-bit steps, largest channel.
int distance (juce::Colour a, juce::Colour b)
{
    // The channels are 8-bit but are promoted to int before the subtraction, so a negative
    // difference does not wrap. Channels 10, 200, 30 against 14, 195, 30 give 5.
    return std::max ({ std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

// A point on a knob's ring at a proportion of its travel, in editor pixels.
juce::Point<int> ringPoint (const tv::Editor::Control& c, double proportion)
{
    auto& slider = *c.slider;
    // The look's layout leaves out the value box and is in the slider's own coordinates. Adding
    // the slider's position turns it into editor pixels, which is what a rendered image of the
    // editor needs.
    const auto area = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds + slider.getPosition();
    const auto k = tv::KnobGeometry::inside (area.toFloat());
    const auto rotary = slider.getRotaryParameters();
    const float angle =
        rotary.startAngleRadians + float (proportion) * (rotary.endAngleRadians - rotary.startAngleRadians);
    // Rotary angles run clockwise from the top, so x takes the sine and y subtracts the cosine: an
    // angle of 0 gives the point straight above the centre.
    return juce::Point<float> (k.cx + k.ringRadius * std::sin (angle), k.cy - k.ringRadius * std::cos (angle))
        .roundToInt();
}

TEST (EditorPixels, ValueArcsCarryTheirStagesTint)
{
    tv::test::PanelHarness h;
    h.open();
    const std::pair<const char*, juce::Colour> arcs[] { { "gain", tv::kCyan },
                                                        { "body", tv::kDynOrange },
                                                        { "enh", juce::Colour (0xFFC77DFF) } };
    for (const auto& [id, colour] : arcs)
        h.set (id, h.param (id).convertFrom0to1 (1.0f));
    const auto image = h.render();
    for (const auto& [id, colour] : arcs)
    {
        // With the knob at its maximum the value arc covers the whole ring, so the point at half
        // travel lies well inside it, away from the ends.
        const auto at = ringPoint (h.control (id), 0.5);
        EXPECT_LE (distance (image.getPixelAt (at.x, at.y), colour), 8) << id;
    }
}

TEST (EditorPixels, ArcTintSetOnTheLookIsIgnored)
{
    tv::Look look;
    // A slider without a colour of its own inherits this red through findColour(), so the drawing
    // code has to tell a colour set on the slider from one set on the look. The ring must stay
    // cyan here.
    look.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);
    // Without a value box the ring can use the whole component, so the geometry below is computed
    // from the same 104 x 104 square.
    slider.setBounds (0, 0, 104, 104);
    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), true, 1.0f);
    const auto k = tv::KnobGeometry::inside ({ 0.0f, 0.0f, 104.0f, 104.0f });
    EXPECT_LE (distance (image.getPixelAt (juce::roundToInt (k.cx), juce::roundToInt (k.cy - k.ringRadius)), tv::kCyan),
               8);
    slider.setLookAndFeel (nullptr);
}

TEST (EditorPixels, MeterBarHangsFromTheTopAndFillsAtFullScale)
{
    tv::test::PanelHarness h;
    h.build ({ "gain" });
    const auto bar = h.editor->meterBounds;
    const int x = bar.getCentreX();

    h.meter = 9.0f; // half the 18 dB scale
    h.editor->timerCallback();
    auto image = h.render();
    // At half scale the fill ends near the middle of the bar, so the point a quarter down is lit
    // and the one three quarters down still shows the panel colour.
    EXPECT_LE (distance (image.getPixelAt (x, bar.getY() + bar.getHeight() / 4), tv::kCyan), 8);
    EXPECT_LE (distance (image.getPixelAt (x, bar.getY() + bar.getHeight() * 3 / 4), tv::kPanel), 8);

    // A reading above the scale must fill the bar and no more. One tick is enough, because a rise
    // from 9 to 30 is shown at once.
    h.meter = 30.0f;
    h.editor->timerCallback();
    image = h.render();
    EXPECT_LE (distance (image.getPixelAt (x, bar.getBottom() - 5), tv::kCyan), 8);
}

TEST (EditorPixels, HarshnessArcMarksTheDetectedShareOfTheTravel)
{
    tv::test::PanelHarness h;
    h.open();
    h.set ("harshbyp", 0);
    // With the knob at its minimum no value arc covers the ring, so the points below show either
    // the bare track or the harshness arc.
    h.set ("harsh", 0.0f);
    h.processor->harshnessDb = 21.0f; // half of the knob's 42
    const auto& tame = h.control ("harsh");
    const auto track = tv::kBg.brighter (0.25f);

    auto image = h.render();
    // The first render takes the share over at once: 21 of 42 is 0.5. The arc then lies on the
    // upper part of the travel, so 0.8 is marked and 0.2 is not.
    EXPECT_FLOAT_EQ (h.editor->knobThresholds[0].shown, 0.5f);
    auto at = ringPoint (tame, 0.8);
    // The arc is a translucent cream, so the expected colour is the track mixed with cream at 0x8C
    // of 255, about 55 percent.
    EXPECT_LE (distance (image.getPixelAt (at.x, at.y), track.interpolatedWith (tv::kCream, 0x8C / 255.0f)), 12);
    at = ringPoint (tame, 0.2);
    EXPECT_LE (distance (image.getPixelAt (at.x, at.y), track), 8);

    // Where the knob's setting already covers the detected harshness, the arc turns orange.
    h.set ("harsh", 42.0f);
    image = h.render();
    at = ringPoint (tame, 0.8);
    EXPECT_LE (distance (image.getPixelAt (at.x, at.y), tv::kDynOrange), 8);

    // The arc falls back slowly once the harshness is gone.
    h.processor->harshnessDb = 0.0f;
    h.render();
    // One render brings the share from 0.5 down to 0.425, which is 0.85 of it. The fall advances
    // with painting, so another render before this check would change the number.
    EXPECT_NEAR (h.editor->knobThresholds[0].shown, 0.425f, 1e-6f);
}

TEST (EditorPixels, BackgroundIsPlainUnlessTheNeonBackdropIsOn)
{
    tv::test::PanelHarness h;
    h.build ({ "gain" });
    // For a 364 wide panel this is the point 304, 8 in the header, where the exact background
    // colour is expected.
    const juce::Point<int> corner (h.editor->getWidth() - 60, 8);
    EXPECT_EQ (h.render().getPixelAt (corner.x, corner.y), tv::kBg);

    // The call itself turns the backdrop on, even with false as its argument, as the changed pixel
    // below shows.
    h.editor->setNeonBackdrop (false);
    EXPECT_GT (distance (h.render().getPixelAt (corner.x, corner.y), tv::kBg), 8);
    // The cache holds twice the editor's size in each direction, 728 x 440 here, although the
    // snapshot is taken at a scale of 1.
    EXPECT_EQ (h.editor->backdropCache.getWidth(), 2 * h.editor->getWidth());
    EXPECT_EQ (h.editor->backdropCache.getHeight(), 2 * h.editor->getHeight());
}
} // namespace
