/*
 * Shows and edits one equalizer band at a time, with its dynamics controls in a row that opens to
 * the right. bindBand() ties the widgets to the band's parameters, and par() and setPar() read and
 * write parameters in plain units. A timer polls what does not announce itself here: the automatic
 * flags, a shape that gains or loses its gain control, the texts and the engine's meter values.
 * hasGain and the DYN state decide which controls are visible and how wide the panel is, so
 * layout() must follow a change of either, and whoever binds a band calls it afterwards.
 */
#include "eq/DynPanel.h"

#include "Processor/ParameterText.h"
#include "dsp/FreeEq.h"
#include "editor/Look.h"

#include <cmath>

namespace tv
{
namespace
{
constexpr int kContentX = 10;
constexpr int kTop = 8;
// This is 236 px, the compact panel's content width. In the wide panel 830 - 20 - 236 - 70 - 50
// leaves 454 px, so integer division gives each bar 113 px and 2 px stay unused.
constexpr int kLeftBlock = DynPanel::kCompactWidth - 2 * kContentX;
constexpr int kGap = 14;
constexpr int kAutoWidth = 50;
// Four bars, AUTO and their gaps share what the left block leaves of the wide panel.
constexpr int kBarWidth = (DynPanel::kWideWidth - 2 * kContentX - kLeftBlock - 5 * kGap - kAutoWidth) / 4;
constexpr int kBarHeight = 38;
constexpr int kButtonHeight = 24;

void styleButton (juce::TextButton& b, juce::Colour on)
{
    b.setColour (juce::TextButton::buttonColourId, kPanel);
    b.setColour (juce::TextButton::buttonOnColourId, on);
    b.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0xBF)));
    b.setColour (juce::TextButton::textColourOnId, kBg);
}

juce::String frequencyText (float f)
{
    return f >= 1000.0f ? juce::String (f / 1000.0f, 2) + " kHz" : juce::String (juce::roundToInt (f)) + " Hz";
}

juce::String gainText (float g)
{
    // The rounded text is tested, because -0.04 would otherwise read -0.0; a gain of 3 becomes
    // +3.0 dB.
    const auto number = juce::String (g, 1);
    return (g > 0.0f ? "+" : "") + (number == "-0.0" ? juce::String ("0.0") : number) + " dB";
}

// The shelf slope shown and typed: the band's Q within the range a shelf slope has.
float shelfSlope (float q) { return juce::jlimit (0.4f, 2.0f, q); }
} // namespace

// Higher bands react faster: 1000 Hz gives 2 ms, while frequencies up to 100 Hz stay at 20 ms and
// those from 2000 Hz at 1 ms. The floor of 20 Hz keeps a zero frequency from dividing by zero.
float DynPanel::autoAttackMs (float freq) { return juce::jlimit (1.0f, 20.0f, 2000.0f / std::max (freq, 20.0f)); }

float DynPanel::autoReleaseMs (float freq) { return juce::jlimit (40.0f, 400.0f, 8000.0f / std::max (freq, 20.0f)); }

DynPanel::DynPanel (juce::AudioProcessorValueTreeState& parameters, DynEq& engine) : state (parameters), dynEq (engine)
{
    styleButton (dynButton, kDynOrange);
    dynButton.setClickingTogglesState (true);
    // The attachment sets the toggle state too, so a DYN change from the host opens or closes the
    // row just as a click does.
    dynButton.onStateChange = [this]
    {
        // Hover and press changes come here too; only a change of the on state relayouts.
        if (dynButton.getToggleState() != dynShown)
        {
            dynShown = dynButton.getToggleState();
            layout();
        }
    };
    addAndMakeVisible (dynButton);

    styleButton (autoButton, kCyan);
    autoButton.onClick = [this] { autoClicked(); };
    addChildComponent (autoButton);

    for (auto* bar : { &rangeBar, &thresholdBar, &attackBar, &releaseBar })
        addChildComponent (*bar);

    // The attachment selects an item by its position, so this order must match the values of the
    // shape parameter, and the items must exist before bindBand() attaches the box.
    shapeBox.addItemList ({ "Bell", "Low Shelf", "High Shelf", "High Pass", "Low Pass", "Air" }, 1);
    shapeBox.setColour (juce::ComboBox::backgroundColourId, kBg);
    shapeBox.setColour (juce::ComboBox::textColourId, kCream);
    shapeBox.setColour (juce::ComboBox::outlineColourId, kCream.withAlpha (juce::uint8 (0x40)));
    shapeBox.setTooltip ("Shape of this band. Air adds a gentle parallel lift of the highs.");
    addAndMakeVisible (shapeBox);

    for (auto* field : { &frequencyField, &gainField, &qField })
    {
        field->setFont (juce::Font (kSmallText));
        field->setColour (juce::Label::textColourId, kCream.withAlpha (juce::uint8 (0x99)));
        field->setBorderSize ({});
        field->setJustificationType (juce::Justification::centredLeft);
        field->setEditable (false, true, false);
        field->setTooltip ("Double-click to type a value");
        field->onTextChange = [this, field] { typed (*field); };
        addChildComponent (*field);
    }
    // The Q field reads "Q 1.00" but is typed as a bare number.
    qField.onEditorShow = [this]
    {
        if (auto* editor = qField.getCurrentTextEditor())
        {
            // Taking what follows the first space also turns "slope 0.71" into 0.71.
            editor->setText (qField.getText().fromFirstOccurrenceOf (" ", false, false), false);
            editor->selectAll();
        }
    };

    thresholdBar.autoText = [this] { return band < 0 ? juce::String() : juce::String (liveThreshold(), 1) + " dB"; };
    attackBar.autoText = [this]
    { return band < 0 ? juce::String() : juce::String (autoAttackMs (par ("f")), 1) + " ms"; };
    releaseBar.autoText = [this]
    { return band < 0 ? juce::String() : juce::String (juce::roundToInt (autoReleaseMs (par ("f")))) + " ms"; };

    startTimer (kTimerMs);
}

DynPanel::~DynPanel()
{
    // The timer stops before the band is released, and the attachments let go while their
    // parameters and controls still exist.
    stopTimer();
    bindBand (-1);
}

juce::RangedAudioParameter* DynPanel::parameter (const char* field) const
{
    // Unbound, this is null: par() then gives 0 and setPar() does nothing.
    return band < 0 ? nullptr : state.getParameter (FreeEq::pid (band, field));
}

float DynPanel::par (const char* field) const
{
    const auto* p = parameter (field);
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

void DynPanel::setPar (const char* field, float value)
{
    if (auto* p = parameter (field))
    {
        p->beginChangeGesture();
        // The conversion limits the value to the parameter's range, so a typed number beyond it
        // lands on the nearest end.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
        p->endChangeGesture();
    }
}

float DynPanel::liveThreshold() const
{
    return band < 0 ? 0.0f : dynEq.dynThresholdDb[size_t (band)].load (std::memory_order_relaxed);
}

void DynPanel::bindBand (int newBand)
{
    // The old attachments go before the new ones are made. Otherwise setting the box or button to
    // the new band's value would notify them and write it into the old band.
    shapeAttachment.reset();
    dynAttachment.reset();
    for (auto* bar : { &rangeBar, &thresholdBar, &attackBar, &releaseBar })
        bar->release();
    band = newBand;
    if (band < 0)
        return;

    shapeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (state,
                                                                                                FreeEq::pid (band, "t"),
                                                                                                shapeBox);
    // hasGain must be current before the DYN attachment exists: creating that one can flip the
    // button, which runs layout() at once.
    const int shape = juce::roundToInt (par ("t"));
    hasGain = shape != FreeEq::highPass && shape != FreeEq::lowPass;
    dynAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state,
                                                                                            FreeEq::pid (band, "dyn"),
                                                                                            dynButton);
    rangeBar.bind (state, FreeEq::pid (band, "rng"));
    thresholdBar.bind (state, FreeEq::pid (band, "thr"));
    attackBar.bind (state, FreeEq::pid (band, "att"));
    releaseBar.bind (state, FreeEq::pid (band, "rel"));
    refreshFields();
}

bool DynPanel::showsQ() const
{
    const int shape = juce::roundToInt (par ("t"));
    return shape == FreeEq::bell || shape == FreeEq::lowShelf || shape == FreeEq::highShelf;
}

void DynPanel::refreshFields()
{
    const bool bound = band >= 0;
    frequencyField.setVisible (bound);
    gainField.setVisible (bound && hasGain);
    qField.setVisible (bound && showsQ());
    if (!bound)
        return;

    const int shape = juce::roundToInt (par ("t"));
    const float q = par ("q");
    const std::pair<juce::Label*, juce::String> texts[] {
        { &frequencyField, frequencyText (par ("f")) },
        { &gainField, gainText (par ("g")) },
        { &qField, shape == FreeEq::bell ? "Q " + juce::String (q, 2) : "slope " + juce::String (shelfSlope (q), 2) },
    };
    // A field being typed into keeps what the user is typing.
    for (const auto& [field, text] : texts)
        if (!field->isBeingEdited() && field->getText() != text)
            field->setText (text, juce::dontSendNotification);
}

void DynPanel::typed (juce::Label& field)
{
    const bool frequency = &field == &frequencyField, gain = &field == &gainField;
    const auto value = parseValue (field.getText(), frequency ? "Hz" : gain ? "dB" : "");
    if (value && band >= 0)
    {
        if (onBandEdit)
            onBandEdit();
        if (frequency)
            setPar ("f", float (*value));
        else if (gain)
            setPar ("g", float (*value));
        else
            setPar ("q", juce::roundToInt (par ("t")) == FreeEq::bell ? float (*value) : shelfSlope (float (*value)));
    }
    // This also runs after rejected input, putting the parameter's formatted value back in place
    // of the text.
    refreshFields();
}

void DynPanel::layout()
{
    // High-pass and low-pass bands have no gain to move, so DYN is greyed out and isDynamic() is
    // false even if the toggle is on.
    dynButton.setEnabled (hasGain);
    dynButton.setAlpha (hasGain ? 1.0f : 0.35f);
    const bool dynOn = isDynamic();
    for (auto* c :
         std::initializer_list<juce::Component*> { &rangeBar, &thresholdBar, &attackBar, &releaseBar, &autoButton })
        c->setVisible (dynOn);
    refreshFields();
    setSize (dynOn ? kWideWidth : kCompactWidth, kHeight);
    resized(); // the bars move in and out of the row even when the size stays
    if (onLayout)
        onLayout();
}

void DynPanel::resized()
{
    shapeBox.setBounds (12, 30, 106, 22);
    frequencyField.setBounds (kFrequencyBox);
    gainField.setBounds (kGainBox);
    qField.setBounds (kQBox);

    auto row = juce::Rectangle<int> (kContentX, kTop, getWidth() - 2 * kContentX, getHeight() - 2 * kTop);
    const int buttonY = kTop + (getHeight() - 16 - kButtonHeight) / 2;
    auto left = row.removeFromLeft (std::min (getWidth() - 2 * kContentX, kLeftBlock));
    dynButton.setBounds (left.getRight() - 54, buttonY, 54, kButtonHeight);
    if (!isDynamic())
        return;

    // Each call cuts a gap and then a width off the left of row, so the calls below must keep the
    // order on screen: range starts at 260, AUTO at 387, threshold at 451.
    const auto bar = [&row] (int width)
    {
        row.removeFromLeft (kGap);
        return row.removeFromLeft (width).withHeight (kBarHeight);
    };
    rangeBar.setBounds (bar (kBarWidth));
    autoButton.setBounds (bar (kAutoWidth).withY (buttonY).withHeight (kButtonHeight));
    thresholdBar.setBounds (bar (kBarWidth));
    attackBar.setBounds (bar (kBarWidth));
    releaseBar.setBounds (bar (kBarWidth));
    // Set only while dynamic; a compact panel keeps the old rectangle, which is why the mouse
    // methods test isDynamic() first.
    meterArea = { thresholdBar.getX(), thresholdBar.getBottom() + 3, thresholdBar.getWidth(), 5 };
}

void DynPanel::timerCallback()
{
    if (band < 0)
        return;
    const int shape = juce::roundToInt (par ("t"));
    const bool gain = shape != FreeEq::highPass && shape != FreeEq::lowPass;
    // The shape can change through the box or the host without passing through bindBand(), so the
    // gain state is checked here and the row is laid out only when it flips.
    if (gain != hasGain)
    {
        hasGain = gain;
        layout();
    }
    autoButton.setToggleState (isOn ("athr") && isOn ("aatt") && isOn ("arel"), juce::dontSendNotification);
    for (auto [bar, field] : { std::pair { &thresholdBar, "athr" }, { &attackBar, "aatt" }, { &releaseBar, "arel" } })
        if (bar->isAuto != isOn (field))
        {
            bar->isAuto = isOn (field);
            bar->slider.setVisible (!bar->isAuto);
            bar->repaint();
        }
    refreshFields();
    repaint();
}

void DynPanel::autoClicked()
{
    // A mixed state counts as not automatic: with one flag off, a click turns all three on.
    if (isOn ("athr") && isOn ("aatt") && isOn ("arel"))
        goManual (true);
    else
        for (auto* field : { "athr", "aatt", "arel" })
            setPar (field, 1.0f);
}

void DynPanel::goManual (bool copyThreshold)
{
    if (band < 0)
        return;
    // The values are written before the flags are cleared, because isOn() decides what to copy. At
    // 100 Hz with both automatic, attack becomes 20 ms and release 80 ms; a value already manual
    // is left alone.
    const float f = par ("f");
    if (isOn ("aatt"))
        setPar ("att", autoAttackMs (f));
    if (isOn ("arel"))
        setPar ("rel", autoReleaseMs (f));
    if (copyThreshold && isOn ("athr"))
        setPar ("thr", juce::jlimit (kMeterFloorDb, 0.0f, liveThreshold()));
    for (auto* field : { "athr", "aatt", "arel" })
        setPar (field, 0.0f);
}

float DynPanel::thresholdAt (float x) const
{
    // A width below 2 counts as 1, which avoids dividing by zero before the meter is laid out.
    // With the meter at x 451 and 113 px wide, x 507.5 gives 56.5 * 70 / 113 - 70 = -35 dB.
    const float width = meterArea.getWidth() < 2 ? 1.0f : float (meterArea.getWidth());
    return juce::jlimit (kMeterFloorDb, 0.0f, (x - float (meterArea.getX())) * -kMeterFloorDb / width + kMeterFloorDb);
}

void DynPanel::mouseMove (const juce::MouseEvent& e)
{
    const bool over = isDynamic() && meterHitArea().contains (e.getPosition());
    setMouseCursor (over ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void DynPanel::mouseDown (const juce::MouseEvent& e)
{
    // The hit is decided at the press, so a drag goes on when the pointer leaves the meter.
    thresholdDragging = isDynamic() && meterHitArea().contains (e.getPosition());
    if (!thresholdDragging)
        return;
    // The pointer sets the threshold next, so the automatic one is not copied; attack and release
    // become manual as well.
    if (isOn ("athr"))
        goManual (false);
    thresholdDrag.start (e.position);
    setPar ("thr", thresholdAt (e.position.x));
}

void DynPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (thresholdDragging)
        setPar ("thr", thresholdAt (thresholdDrag.follow (e.position, e.mods.isShiftDown()).x));
}

void DynPanel::mouseUp (const juce::MouseEvent&) { thresholdDragging = false; }

void DynPanel::paint (juce::Graphics& g)
{
    const auto frame = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (kPanel);
    g.fillRoundedRectangle (frame, 8.0f);
    g.setColour (kCream.withAlpha (juce::uint8 (0x40)));
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);
    // After bindBand (-1) the DYN toggle keeps its last state, so this test must come before
    // isDynamic() and the array reads below.
    if (band < 0)
        return;

    g.setColour (kCream);
    g.setFont (juce::Font (kSmallText, juce::Font::bold));
    g.drawText ("Band " + juce::String (band + 1), kTitleBox, juce::Justification::centredLeft, false);

    if (!isDynamic())
        return;
    const auto toMeter = [] (float db) { return juce::jlimit (0.0f, 1.0f, (db - kMeterFloorDb) / -kMeterFloorDb); };
    const auto meter = meterArea.toFloat();
    g.setColour (kBg);
    g.fillRect (meter);
    g.setColour (kCyan.withAlpha (juce::uint8 (0xCC)));
    const float level = dynEq.dynLevelDb[size_t (band)].load (std::memory_order_relaxed);
    g.fillRect (meter.withWidth (toMeter (level) * meter.getWidth()));
    g.setColour (kCream);
    g.fillRect (juce::Rectangle<float> (meter.getX() + toMeter (liveThreshold()) * meter.getWidth() - 1.5f,
                                        meter.getY() - 4.0f,
                                        3.0f,
                                        meter.getHeight() + 8.0f));

    const auto strip = juce::Rectangle<float> (float (rangeBar.getX()),
                                               float (rangeBar.getBottom() + 3),
                                               float (rangeBar.getWidth()),
                                               5.0f);
    g.setColour (kBg);
    g.fillRect (strip);
    const float range = par ("rng");
    // The test keeps a range of zero out of the division. Change and range of the same sign fill
    // the strip: -3 dB of -6 dB gives half, while opposite signs give nothing.
    if (std::abs (range) > 0.05f)
    {
        const float change = dynEq.dynGainDb[size_t (band)].load (std::memory_order_relaxed);
        g.setColour (kDynOrange);
        g.fillRect (strip.withWidth (juce::jlimit (0.0f, 1.0f, change / range) * strip.getWidth()));
    }
}
} // namespace tv
