#include "editor/Editor.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
// A live value from the processor; anything not finite reads as nothing.
float finiteOrZero (float v) { return std::isfinite (v) ? v : 0.0f; }

juce::Font titleFont() { return { 22.0f, juce::Font::bold }; }
} // namespace

juce::String Editor::latencyText (int samples, double sampleRate)
{
    if (samples < 1)
        return "ZERO LATENCY";
    const double ms = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return "LATENCY " + (ms < 10.0 ? juce::String (ms, 1) : juce::String (juce::roundToInt (ms))) + " ms";
}

void Editor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int left = std::min (w, kLeftColumn);

    g.fillAll (kBg);
    if (backdrop)
        backdrop (g, getLocalBounds());

    if (logo.isValid())
        g.drawImageWithin (logo,
                           12,
                           12,
                           std::max (0, left - 24),
                           std::max (0, h - 24),
                           juce::RectanglePlacement::centred);

    g.setColour (kCyan);
    g.setFont (titleFont());
    g.drawText (title,
                juce::Rectangle<int> (left + 8, 0, std::max (0, w - left - 8), std::min (h, 44)),
                juce::Justification::centredLeft,
                true);

    shownLatency = processor.getLatencySamples();
    g.setColour (kCream.withAlpha (juce::uint8 (0x73)));
    g.setFont (juce::Font (kSmallText, juce::Font::bold));
    g.drawText (
        latencyText (shownLatency, processor.getSampleRate()),
        juce::Rectangle<int> (left + juce::roundToInt (titleFont().getStringWidthFloat (title)) + 22, 15, 150, 14),
        juce::Justification::centredLeft,
        true);

    const int ruleWidth = columns * kCellWidth - 12;
    for (const auto& section : sections)
    {
        g.setColour (kCyan);
        g.setFont (juce::Font (15.0f, juce::Font::bold));
        g.drawText (section.title.toUpperCase(),
                    juce::Rectangle<int> (196, section.y + 48, ruleWidth, 24),
                    juce::Justification::centredLeft,
                    true);
        g.setColour (kCyan.withAlpha (juce::uint8 (0x59)));
        g.fillRect (196, section.y + 71, ruleWidth, 1);
    }

    paintGroups (g);
    paintMeter (g);
}

// A group of a knob followed by switches gets a tab: the knob's column at full height, the switches
// in a lower band joined to it by a smooth neck. Any other group is a plain rounded frame.
void Editor::paintGroups (juce::Graphics& g)
{
    for (const auto& [firstIndex, lastIndex] : groups)
    {
        const auto* f = controls[firstIndex];
        const auto* l = controls[lastIndex];
        if (f == nullptr || l == nullptr)
            continue;
        const float left = float (f->x + 193), top = float (f->y + 47);
        const float width = float (l->x - f->x + 98), height = float (f->height + 10);
        const float right = left + width, bottom = top + height;

        bool tab = f->slider != nullptr && lastIndex > firstIndex;
        for (int i = firstIndex + 1; i <= lastIndex && tab; ++i)
            tab = controls[i]->button != nullptr && controls[i]->slider == nullptr;

        juce::Path frame;
        if (tab)
        {
            const float kc = float (f->y + 48 + 18) + float (f->height - 18) / 2.0f;
            const float bandTop = kc - 46.0f, bandBottom = kc + 26.0f;
            const float x0 = float (f->x + 190 + kCellWidth - 8), x1 = x0 + 40.0f, mid = x0 + 20.0f;
            frame.startNewSubPath (left + 8.0f, top);
            frame.lineTo (x0, top);
            frame.cubicTo (mid, top, mid, bandTop, x1, bandTop);
            frame.lineTo (right - 8.0f, bandTop);
            frame.quadraticTo (right, bandTop, right, bandTop + 8.0f);
            frame.lineTo (right, bandBottom - 8.0f);
            frame.quadraticTo (right, bandBottom, right - 8.0f, bandBottom);
            frame.lineTo (x1, bandBottom);
            frame.cubicTo (mid, bandBottom, mid, bottom, x0, bottom);
            frame.lineTo (left + 8.0f, bottom);
            frame.quadraticTo (left, bottom, left, bottom - 8.0f);
            frame.lineTo (left, top + 8.0f);
            frame.quadraticTo (left, top, left + 8.0f, top);
            frame.closeSubPath();
        }
        else
            frame.addRoundedRectangle (left, top, width, height, 8.0f);

        g.setColour (kCyan.withAlpha (juce::uint8 (0x08)));
        g.fillPath (frame);
        g.setColour (kCyan.withAlpha (juce::uint8 (0x2E)));
        g.strokePath (frame, juce::PathStrokeType (1.0f));
    }
}

// Gain reduction hangs down from the top of the bar, as on a console.
void Editor::paintMeter (juce::Graphics& g)
{
    const auto bar = meterBounds.toFloat();
    const float x = bar.getX(), y = bar.getY(), w = bar.getWidth(), h = bar.getHeight();
    g.setColour (kPanel);
    g.fillRoundedRectangle (bar, 4.0f);

    const auto fraction = [this] (float dB)
    { return meterFullScale > 0.0f ? juce::jlimit (0.0f, 1.0f, dB / meterFullScale) : 0.0f; };
    if (const float p = fraction (meterShown); p > 0.0f)
    {
        g.setColour (kCyan);
        g.fillRoundedRectangle (bar.withHeight (p * h), 4.0f);
    }

    const auto tickColour = kCream.withAlpha (juce::uint8 (0x8C));
    if (meterTickStep > 0.0f)
    {
        g.setFont (juce::Font (kSmallText));
        for (float v = meterTickStep; v < meterFullScale - 0.01f; v += meterTickStep)
        {
            const float ty = y + fraction (v) * h;
            g.setColour (juce::Colours::black.withAlpha (juce::uint8 (0x73)));
            g.fillRect (x, ty - 0.5f, w, 1.0f);
            g.setColour (tickColour);
            g.fillRect (x - 4.0f, ty - 0.5f, 3.0f, 1.0f);
            g.drawText (juce::String (juce::roundToInt (v)),
                        juce::Rectangle<float> (x - 25.0f, ty - 6.0f, 19.0f, 12.0f),
                        juce::Justification::centredRight,
                        false);
        }
    }

    auto readout = juce::String (0.0f - meterShown, 1) + " dB";
    auto caption = brand;
    if (meterText)
    {
        const auto text = meterText();
        readout = text.upToFirstOccurrenceOf ("\n", false, false);
        caption = text.fromFirstOccurrenceOf ("\n", false, false);
    }
    g.setColour (kCream);
    g.setFont (juce::Font (kSmallText));
    g.drawText (readout,
                juce::Rectangle<float> (x - 24.0f, y - 18.0f, w + 48.0f, 16.0f),
                juce::Justification::centred,
                true);
    g.drawText (caption,
                juce::Rectangle<float> (x - 24.0f, y + h + 2.0f, w + 48.0f, 16.0f),
                juce::Justification::centred,
                true);
}

// Arcs over knobs: how far up the knob's travel the live level reaches, in orange where the knob's
// own setting already covers it.
void Editor::paintOverChildren (juce::Graphics& g)
{
    for (auto& threshold : knobThresholds)
    {
        const float s = juce::jlimit (0.0f, 1.0f, finiteOrZero (threshold.value ? threshold.value() : 0.0f));
        threshold.shown = s > threshold.shown ? s : 0.85f * threshold.shown + 0.15f * s;

        for (const auto* c : controls)
        {
            if (c->paramId != threshold.id || c->slider == nullptr || !c->slider->isVisible())
                continue;
            auto& slider = *c->slider;
            const auto area = slider.getLookAndFeel().getSliderLayout (slider).sliderBounds + slider.getPosition();
            const auto knob = KnobGeometry::inside (area.toFloat());
            const auto rotary = slider.getRotaryParameters();
            const auto angleAt = [&] (double p)
            { return rotary.startAngleRadians + float (p) * (rotary.endAngleRadians - rotary.startAngleRadians); };
            const double k = slider.valueToProportionOfLength (slider.getValue());

            if (threshold.shown <= 0.004f)
                continue;
            const double z = 1.0 - threshold.shown;
            if (const double a = std::max (k, z); a < 0.999)
            {
                g.setColour (kCream.withAlpha (juce::uint8 (0x8C)));
                strokeRingArc (g, knob, angleAt (a), rotary.endAngleRadians);
            }
            if (k > z + 0.004)
            {
                g.setColour (kDynOrange);
                strokeRingArc (g, knob, angleAt (z), angleAt (k));
            }
        }
    }
}

void Editor::timerCallback()
{
    if (processor.getLatencySamples() != shownLatency && !getLocalBounds().isEmpty())
        repaint (0, 0, getWidth(), std::min (getHeight(), kHeader));

    placeRings();
    updateStatuses();

    const float v = std::max (0.0f, finiteOrZero (meterValue ? meterValue() : 0.0f));
    meterShown = v > meterShown ? v : 0.8f * meterShown + 0.2f * v;

    if (!knobThresholds.empty())
        repaint();
    else
        repaint (meterBounds.getX() - 30,
                 meterBounds.getY() - 22,
                 meterBounds.getWidth() + 60,
                 meterBounds.getHeight() + 44);
}

// Live texts on switches. A warning blinks orange every 400 ms; when it ends the switch gets back
// the colours it had before.
void Editor::updateStatuses()
{
    for (auto& st : buttonStatuses)
        for (auto* c : controls)
        {
            if (c->paramId != st.id || c->button == nullptr)
                continue;
            auto& button = *c->button;
            auto text = st.status ? st.status() : juce::String();
            const bool warning = text.startsWith ("!");
            if (warning)
                text = text.substring (1);
            if (text.isNotEmpty() && text != button.getButtonText())
                button.setButtonText (text);

            const bool phase = (juce::Time::getMillisecondCounter() / 400) % 2 == 1;
            if (st.warn == warning && !(warning && phase != st.phase))
                continue;
            if (!st.saved)
            {
                st.savedButtonColour = button.findColour (juce::TextButton::buttonColourId);
                st.savedTextColour = button.findColour (juce::TextButton::textColourOffId);
                st.saved = true;
            }
            const auto colour =
                warning ? juce::Colour::fromHSV (0.08156028f, 0.7372549f, phase ? 0.45f : 1.0f, 1.0f) : kCyan;
            button.setColour (juce::TextButton::buttonOnColourId, colour);
            button.setColour (juce::TextButton::buttonColourId, warning ? colour : st.savedButtonColour);
            button.setColour (juce::TextButton::textColourOffId,
                              warning ? button.findColour (juce::TextButton::textColourOnId) : st.savedTextColour);
            st.warn = warning;
            st.phase = phase;
            button.repaint();
        }
}
} // namespace tv
