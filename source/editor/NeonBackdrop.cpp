/*
 * Paints a neon backdrop of soft glows and two ribbons of wavy strands, and keeps it as an image.
 * setNeonBackdrop clears the image and installs a callback to paintNeon, which calls renderNeon
 * when the image does not match the area's size and otherwise just draws it. renderNeon works in
 * unscaled pixels and layers its parts back to front, so the order of its calls decides what
 * covers what.
 */
#include "editor/Editor.h"

#include <cmath>

namespace tv
{
namespace
{
const juce::Colour kViolet { 0xFFB45CFF };

// The alpha falls from full at the centre to 0.3 of it at half the radius and to 0 at the radius.
// Filling the whole area is therefore harmless, and the centre may lie outside it.
void glow (juce::Graphics& g,
           juce::Rectangle<float> area,
           juce::Point<float> centre,
           float radius,
           juce::Colour c,
           float alpha)
{
    juce::ColourGradient gradient (c.withAlpha (alpha),
                                   centre,
                                   c.withAlpha (0.0f),
                                   centre.translated (radius, 0.0f),
                                   true);
    gradient.addColour (0.5, c.withAlpha (0.3f * alpha));
    g.setGradientFill (gradient);
    g.fillRect (area);
}

// A bundle of wavy strands along a segment, thickest in the middle and pinched at both ends.
struct Ribbon
{
    juce::Point<float> a, b;
    float amplitude, frequency, phase;
    int strands;
    float spread, alpha;

    // Gives the point of strand i at t, from 0 at a to 1 at b. The envelope is 0 at both ends,
    // where the strands meet, and 1 in the middle: with a spread of 34, strand 0 of 6 is offset
    // there by -17 * 1.21 = -20.6 before its wave. The sine is held at 0 because rounding can make
    // it slightly negative at t = 1, and pow would then return NaN. strands must be at least 2, or
    // share divides by zero.
    juce::Point<float> at (int i, float t) const
    {
        const auto d = b - a;
        const float length = std::max (std::hypot (d.x, d.y), 1.0f);
        const juce::Point<float> normal (-d.y / length, d.x / length);
        const float share = float (i) / float (strands - 1);
        const float envelope = std::pow (std::max (std::sin (juce::MathConstants<float>::pi * t), 0.0f), 1.3f);
        const float offset = (share - 0.5f) * spread * envelope * (1.0f + 0.35f * std::sin (5.0f * t + 2.0f * share));
        const float wave =
            envelope * amplitude * std::sin (0.9f * share + juce::MathConstants<float>::twoPi * frequency * t + phase)
            + offset;
        return a + d * t + normal * wave;
    }

    // Starts a sub-path only when the path is empty. A second strand added backwards thus joins on
    // at b and returns to a, which outlines the band between the two.
    void addStrand (juce::Path& path, int i, int steps, bool backwards) const
    {
        for (int s = 0; s <= steps; ++s)
        {
            const float t = float (backwards ? steps - s : s) / float (steps);
            if (s == 0 && path.isEmpty())
                path.startNewSubPath (at (i, t));
            else
                path.lineTo (at (i, t));
        }
    }

    juce::ColourGradient strandGradient (float start, float middle, float end) const
    {
        juce::ColourGradient gradient (kCyan.withAlpha (start), a, kViolet.withAlpha (end), b, false);
        gradient.addColour (0.45, kViolet.interpolatedWith (kCyan, 0.35f).withAlpha (middle));
        return gradient;
    }

    void paint (juce::Graphics& g) const
    {
        for (int i = 0; i + 1 < strands; i += 2)
        {
            juce::Path band;
            addStrand (band, i, 120, false);
            addStrand (band, i + 1, 120, true);
            band.closeSubPath();
            g.setGradientFill (
                juce::ColourGradient (kCyan.withAlpha (0.1f * alpha), a, kViolet.withAlpha (0.16f * alpha), b, false));
            g.fillPath (band);
        }

        for (int i = 0; i < strands; ++i)
        {
            juce::Path strand;
            addStrand (strand, i, 160, false);
            // These two strands stand out: a faint 5 px stroke makes a halo under a bright 1.3 px
            // line.
            if (i == 0 || i == 3)
            {
                g.setGradientFill (strandGradient (0.16f * 0.9f * alpha, 0.16f * alpha, 0.16f * alpha));
                g.strokePath (strand, juce::PathStrokeType (5.0f));
                g.setGradientFill (strandGradient (0.9f * alpha, alpha, alpha));
                g.strokePath (strand, juce::PathStrokeType (1.3f));
            }
            else
            {
                g.setGradientFill (strandGradient (0.45f * alpha, 0.5f * alpha, 0.6f * alpha));
                g.strokePath (strand, juce::PathStrokeType (0.7f));
            }
        }
    }
};

void renderNeon (juce::Graphics& g, float w, float h)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, w, h);
    glow (g, area, { -40.0f, h - 125.0f }, 200.0f, kCyan, 0.18f * 0.55f);
    glow (g, area, { 30.0f, h - 35.0f }, 230.0f, kViolet, 0.32f * 0.55f);
    glow (g, area, { w - 90.0f, -40.0f }, 250.0f, kViolet, 0.24f * 0.55f);
    glow (g, area, { w - 300.0f, -60.0f }, 200.0f, kCyan, 0.08f * 0.55f);

    // Fades the glows into kBg at the bottom edge. The ribbons come after it and so keep their
    // full strength.
    g.setGradientFill (juce::ColourGradient::vertical (kBg.withAlpha (0.0f), h - 44.0f, kBg, h - 2.0f));
    g.fillRect (0.0f, h - 44.0f, w, 44.0f);

    Ribbon { { -50.0f, h - 90.0f }, { 186.0f, h - 14.0f }, 10.0f, 0.62f, 2.5f, 6, 34.0f, 0.85f * 0.55f }.paint (g);
    Ribbon { { w - 330.0f, 34.0f }, { w + 40.0f, 2.0f }, 11.0f, 1.0f, 0.3f, 6, 16.0f, 0.8f * 0.55f }.paint (g);

    // Keeps the logo readable over the glow.
    const juce::Point<float> logoCentre (95.0f, h / 2.0f);
    // Comes last so that it dims the ribbons too. It still has 80 % alpha at 0.62 * 135 = 84 px
    // from the centre.
    juce::ColourGradient shade (kBg.withAlpha (juce::uint8 (0xEB)),
                                logoCentre,
                                kBg.withAlpha (0.0f),
                                logoCentre.translated (135.0f, 0.0f),
                                true);
    shade.addColour (0.62, kBg.withAlpha (juce::uint8 (0xCC)));
    g.setGradientFill (shade);
    g.fillRect (area);
}
} // namespace

// The backdrop is costly, so it is drawn once per size at twice the resolution and then only blitted.
void Editor::setNeonBackdrop (bool)
{
    backdropCache = {};
    backdrop = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintNeon (g, area); };
    repaint();
}

void Editor::paintNeon (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return;
    const int w = area.getWidth(), h = area.getHeight();
    // An area of 900 by 60 needs an image of 1800 by 120. Moving the area without resizing it
    // reuses the image.
    if (backdropCache.getWidth() != 2 * w || backdropCache.getHeight() != 2 * h)
    {
        backdropCache = juce::Image (juce::Image::ARGB, 2 * w, 2 * h, true);
        juce::Graphics cache (backdropCache);
        cache.addTransform (juce::AffineTransform::scale (2.0f));
        renderNeon (cache, float (w), float (h));
    }
    g.drawImageTransformed (backdropCache,
                            juce::AffineTransform::scale (0.5f).translated (float (area.getX()), float (area.getY())));
}
} // namespace tv
