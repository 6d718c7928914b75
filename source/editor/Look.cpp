/*
 * Draws the plug-in's controls in one dark theme: the constructor fills a colour table, and the
 * overrides paint buttons, combo boxes and rotary knobs with JUCE paths and gradients. The
 * overrides keep no state of their own, so a control's look comes from its bounds, its toggle and
 * enabled state, its colours and its "tvFlat" and "tvPower" properties. A knob first turns its
 * area into a KnobGeometry, which then places the shadow, the ring and the body.
 */
#include "editor/Look.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}

// Angles are in radians, clockwise from twelve o'clock. The radius is the middle of the stroke, so
// the arc reaches half the thickness further out and in.
void strokeArc (juce::Graphics& g, float cx, float cy, float radius, float from, float to, float thickness)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, from, to, true);
    g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace

// Takes a 6 px margin off each side and centres the largest square that fits, so the knob stays
// round in an oblong area. An area 80 by 100 gives d = 68, a body radius of 23 and a ring radius
// of 31. The ring's 5 px stroke then covers 28.5 to 33.5, inside d / 2 = 34 and clear of the body.
// The body radius is zero or negative once d is 22 or less, so drawRotarySlider checks for it.
KnobGeometry KnobGeometry::inside (juce::Rectangle<float> area)
{
    const float w = std::max (0.0f, area.getWidth() - 12.0f);
    const float h = std::max (0.0f, area.getHeight() - 12.0f);
    const float d = std::min (w, h);
    KnobGeometry k;
    k.cx = area.getX() + 6.0f + w / 2.0f;
    k.cy = area.getY() + 6.0f + h / 2.0f;
    k.radius = (d - 22.0f) / 2.0f;
    k.ringRadius = d / 2.0f - 3.0f;
    return k;
}

void strokeRingArc (juce::Graphics& g, const KnobGeometry& k, float fromAngle, float toAngle)
{
    strokeArc (g, k.cx, k.cy, k.ringRadius, fromAngle, toAngle, 5.0f);
}

Look::Look()
{
    setColour (juce::Slider::textBoxTextColourId, kCream);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, kCream);
    setColour (juce::ComboBox::backgroundColourId, kPanel);
    setColour (juce::ComboBox::textColourId, kCream);
    // The cast picks the overload that counts alpha from 0 to 255; a plain int would be ambiguous
    // with the float one. drawButtonBackground also outlines raised buttons in this colour while
    // they are off.
    setColour (juce::ComboBox::outlineColourId, kCyan.withAlpha (juce::uint8 (0x80)));
    setColour (juce::ComboBox::arrowColourId, kCyan);
    setColour (juce::PopupMenu::backgroundColourId, kPanel);
    setColour (juce::PopupMenu::textColourId, kCream);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, kCyan.withAlpha (juce::uint8 (0x4C)));
    setColour (juce::TextButton::buttonColourId, kPanel);
    setColour (juce::TextButton::buttonOnColourId, kCyan);
    setColour (juce::TextButton::textColourOffId, kCream);
    setColour (juce::TextButton::textColourOnId, kBg);
    setColour (juce::ComboBox::buttonColourId, kPanel);
    setColour (juce::TooltipWindow::backgroundColourId, kPanel);
    setColour (juce::TooltipWindow::textColourId, kCream);
    setColour (juce::TooltipWindow::outlineColourId, kCyan.withAlpha (juce::uint8 (0x80)));
    // The text fields that open to type a value.
    setColour (juce::TextEditor::backgroundColourId, kBg);
    setColour (juce::TextEditor::textColourId, kCream);
    setColour (juce::TextEditor::outlineColourId, kCream.withAlpha (juce::uint8 (0x40)));
    setColour (juce::TextEditor::focusedOutlineColourId, kCyan);
    setColour (juce::TextEditor::highlightColourId, kCyan.withAlpha (juce::uint8 (0x4C)));
    setColour (juce::TextEditor::highlightedTextColourId, kCream);
    setColour (juce::CaretComponent::caretColourId, kCream);
}

// A height of 20 gives 12, raised to 13; 24 gives 14.4; 25 or more gives 15. std::clamp needs its
// lower bound no greater than its upper one, so kSmallText must not grow past 15.
juce::Font Look::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (std::clamp (float (buttonHeight) * 0.6f, kSmallText, 15.0f));
}

juce::Font Look::getComboBoxFont (juce::ComboBox& box)
{
    // Small enough that the longest shape name stays clear of the chevron.
    return juce::Font (std::clamp (float (box.getHeight()) * 0.6f, kSmallText, 16.0f));
}

juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    // The base class gives the label's text field the slider's colours, so the theme colours have
    // to be set after this call.
    auto* box = LookAndFeel_V4::createSliderTextBox (slider);
    box->setEditable (false, true, false);
    // Its text field in the theme, not in the slider's value box colours.
    for (const auto id : { juce::TextEditor::backgroundColourId,
                           juce::TextEditor::outlineColourId,
                           juce::TextEditor::highlightColourId })
        box->setColour (id, findColour (id));
    return box;
}

void Look::drawButtonBackground (juce::Graphics& g,
                                 juce::Button& button,
                                 const juce::Colour& backgroundColour,
                                 bool shouldDrawButtonAsHighlighted,
                                 bool shouldDrawButtonAsDown)
{
    auto colour = backgroundColour;
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    const bool on = button.getToggleState();

    if (button.getProperties()["tvFlat"])
    {
        const auto r = button.getLocalBounds().toFloat().reduced (0.75f);
        if (shouldDrawButtonAsDown)
            colour = colour.brighter (0.12f);
        else if (shouldDrawButtonAsHighlighted)
            colour = colour.brighter (0.06f);
        g.setColour (colour);
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (on ? juce::Colours::white.withAlpha (juce::uint8 (0x59)) : kCream.withAlpha (juce::uint8 (0x52)));
        g.drawRoundedRectangle (r, 6.0f, 0.7f);
        return;
    }

    // Two pixels of height are kept back for the shadow and the press. At a height of 24 the face
    // runs from 0.5 to 22.5 and its shadow from 1.5 to 23.5, while a pressed face sinks to 1.0 to
    // 23.0.
    const float w = std::max (0.0f, float (button.getWidth()) - 1.0f);
    const float h = std::max (0.0f, float (button.getHeight()) - 2.0f);
    const juce::Rectangle<float> r (0.5f, shouldDrawButtonAsDown ? 1.0f : 0.5f, w, h);
    const float corner = std::min (6.0f, h / 2.0f);
    const auto base = shouldDrawButtonAsHighlighted && !shouldDrawButtonAsDown ? colour.brighter (0.08f) : colour;

    if (!shouldDrawButtonAsDown)
    {
        g.setColour (juce::Colours::black.withAlpha (juce::uint8 (0x61)));
        g.fillRoundedRectangle (r.withY (1.5f), corner);
    }

    const auto light = on ? base.brighter (0.14f) : base.brighter (0.13f);
    const auto dark = on ? base.darker (0.14f) : base.darker (0.2f);
    // A raised face is lit from above. A pressed one swaps the two ends and has no shadow or top
    // highlight, so it looks hollow.
    const auto top = shouldDrawButtonAsDown ? dark : light;
    const auto bottom = shouldDrawButtonAsDown ? light : dark;
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    g.fillRoundedRectangle (r, corner);

    if (!shouldDrawButtonAsDown)
    {
        // The highlight is a whole rounded face clipped to its top strip, so it follows the
        // corners. The saved state has to end with this block, or the outline below would be
        // clipped too.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (r.withHeight (std::max (corner, 2.0f)).getSmallestIntegerContainer());
        g.setColour (juce::Colours::white.withAlpha (juce::uint8 (on ? 0x38 : 0x12)));
        g.fillRoundedRectangle (r.reduced (0.6f), corner);
    }

    g.setColour (on ? juce::Colours::transparentBlack : button.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, corner, 1.0f);
}

void Look::drawButtonText (juce::Graphics& g,
                           juce::TextButton& button,
                           bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown)
{
    const bool on = button.getToggleState();
    if (!button.getProperties()["tvPower"])
    {
        // The limit is 13 + 4 = 17 px. Below it, 0.6 of the height is less than 10.2, so the font
        // comes out at kSmallText and drawFittedText squeezes a text that is too wide.
        if (float (button.getHeight()) >= kSmallText + 4.0f)
        {
            LookAndFeel_V4::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
            return;
        }
        // A button lower than its text (a mini switch) lends the text its whole face, so that the
        // text keeps its height and is hardly squeezed.
        g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                         .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
        g.setFont (getTextButtonFont (button, button.getHeight()));
        g.drawFittedText (button.getButtonText(),
                          button.getLocalBounds().reduced (2, 0),
                          juce::Justification::centred,
                          1);
        return;
    }

    // The symbol is a ring of diameter f, open at the top for an upright line. A height of 24
    // gives f = 13, so the ring spans x = 9 to 22 and the text starts at 25.
    const float h = float (button.getHeight());
    const float f = std::min (h - 10.0f, 13.0f);
    const float cx = 9.0f + f / 2.0f;
    const float cy = h / 2.0f + 0.5f;

    g.setColour (on ? juce::Colours::white : kCyan);
    strokeArc (g, cx, cy, f / 2.0f, 0.62f, juce::MathConstants<float>::twoPi - 0.62f, 1.6f);
    g.drawLine (cx, cy - f / 2.0f - 1.5f, cx, cy - 0.5f, 1.6f);

    g.setColour (button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont (getTextButtonFont (button, button.getHeight()));
    const int textX = int (f + 12.0f);
    g.drawText (button.getButtonText(),
                juce::Rectangle<int> (textX, 0, std::max (0, button.getWidth() - textX - 5), button.getHeight()),
                juce::Justification::centred,
                true);
}

void Look::drawComboBox (juce::Graphics& g,
                         int width,
                         int height,
                         bool /*isButtonDown*/,
                         int /*buttonX*/,
                         int /*buttonY*/,
                         int /*buttonW*/,
                         int /*buttonH*/,
                         juce::ComboBox& box)
{
    const juce::Rectangle<float> r (0.75f,
                                    0.75f,
                                    std::max (0.0f, float (width) - 1.5f),
                                    std::max (0.0f, float (height) - 1.5f));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (r, 5.0f, 0.7f);

    // The chevron hangs on the right edge: at a width of 100 it passes through x = 81, 85 and 89.
    const float mid = float (height) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (float (width) - 19.0f, mid - 2.0f);
    chevron.lineTo (float (width) - 15.0f, mid + 2.0f);
    chevron.lineTo (float (width) - 11.0f, mid - 2.0f);
    g.setColour (
        box.findColour (juce::ComboBox::arrowColourId).withAlpha (juce::uint8 (box.isEnabled() ? 0xE6 : 0x33)));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void Look::drawRotarySlider (juce::Graphics& g,
                             int x,
                             int y,
                             int width,
                             int height,
                             float sliderPos,
                             float rotaryStartAngle,
                             float rotaryEndAngle,
                             juce::Slider& slider)
{
    const auto k = KnobGeometry::inside ({ float (x), float (y), float (width), float (height) });
    const float cx = k.cx, cy = k.cy, r = k.radius;
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // r + 8 equals the ring radius, so the shadow fades out under the middle of the ring. The test
    // also keeps the division below away from zero.
    if (r + 8.0f > 0.0f)
    {
        juce::ColourGradient shadow (juce::Colours::black.withAlpha (juce::uint8 (0x99)),
                                     cx,
                                     cy + 3.5f,
                                     juce::Colours::transparentBlack,
                                     cx + r + 8.0f,
                                     cy + 3.5f,
                                     true);
        // For r = 23 the stop falls at 0.92 * 23 / 31 = 0.68, about 21 px out, so the steeper fade
        // starts near the body's edge. A negative r gives a negative share, which jlimit turns
        // into 0.
        shadow.addColour (juce::jlimit (0.0, 1.0, 0.92 * r / (r + 8.0)),
                          juce::Colours::black.withAlpha (juce::uint8 (0x73)));
        g.setGradientFill (shadow);
        fillCircle (g, cx, cy + 3.5f, r + 8.0f);
    }

    g.setColour (kBg.brighter (0.25f));
    strokeRingArc (g, k, rotaryStartAngle, rotaryEndAngle);
    // Only a colour set on the slider itself counts. findColour alone would fall back to the base
    // class's colour, as the constructor sets none for this id.
    g.setColour (slider.isColourSpecified (juce::Slider::rotarySliderFillColourId)
                     ? slider.findColour (juce::Slider::rotarySliderFillColourId)
                     : kCyan);
    strokeRingArc (g, k, rotaryStartAngle, angle);

    // An area too small for a body ends here, so r is positive in everything below.
    if (r <= 0.0f)
        return;

    g.setGradientFill (
        juce::ColourGradient::vertical (juce::Colour (0xFF4A546C), cy - r, juce::Colour (0xFF07090D), cy + r));
    fillCircle (g, cx, cy, r);

    const float rim = std::max (2.0f, 0.11f * r);
    const float capR = std::max (0.0f, r - rim);
    juce::ColourGradient cap (juce::Colour (0xFF353D52),
                              cx - 0.4f * capR,
                              cy - 0.55f * capR,
                              juce::Colour (0xFF10131C),
                              cx + 0.5f * capR,
                              cy + 1.05f * capR,
                              true);
    cap.addColour (0.55, juce::Colour (0xFF1C2130));
    g.setGradientFill (cap);
    fillCircle (g, cx, cy, capR);

    g.setColour (juce::Colours::white.withAlpha (juce::uint8 (0x29)));
    strokeArc (g, cx, cy, capR - 0.8f, -1.25f, 1.25f, 1.2f);
    g.setColour (juce::Colours::black.withAlpha (juce::uint8 (0x59)));
    strokeArc (g,
               cx,
               cy,
               capR - 0.8f,
               juce::MathConstants<float>::pi - 1.1f,
               juce::MathConstants<float>::pi + 1.1f,
               1.2f);

    // The pointer is built upright around the origin, then turned clockwise and moved to the
    // knob's centre. In the other order it would swing around the component's origin instead.
    const auto pointer = juce::AffineTransform::rotation (angle).translated (cx, cy);
    juce::Path shade, needle;
    // The shade is the needle grown by 1 px at each end and 1.1 px at each side. For capR = 20.47
    // the needle runs from y = -17.47 to about -7.2, the shade from -18.47 to about -6.2.
    shade.addRoundedRectangle (-2.6f, -1.0f - (capR - 3.0f), 5.2f, 2.0f + capR / 2.0f, 2.6f);
    needle.addRoundedRectangle (-1.5f, -(capR - 3.0f), 3.0f, capR / 2.0f, 1.5f);
    g.setColour (juce::Colours::black.withAlpha (juce::uint8 (0x73)));
    g.fillPath (shade, pointer);
    g.setColour (kCream);
    g.fillPath (needle, pointer);
}
} // namespace tv
