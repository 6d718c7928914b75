// The graph's one painting pass: frame and grid, analyzer traces, response curves, band handles
// with their pills and readout, the lasso and the hint for an empty graph.
#include "eq/FreeEqGraph.h"

#include "editor/Look.h"
#include "eq/SoloPill.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
constexpr const char* kShapePrefix[] = { "", "Low Shelf   ", "High Shelf   ", "High Pass   ", "Low Pass   ", "Air   " };
constexpr int kGridGains[] = { -12, -6, 0, 6, 12 };
// The analyzer's own levels, labelled on the plot's right edge so that the gain labels on the left
// are not read as levels; the first label names the unit.
constexpr int kLevelMarks[] = { -20, -40, -60, -80 };
// Text over the plot sits on the window's background at this alpha, so that the traces and curves
// running under it do not cross it.
constexpr int kBackingAlpha = 0xCC;
const char* const kHint =
    "Click on a line to add a band on that line (shelf near the ends)  -  click the left or right "
    "edge for High Pass / Low Pass  -  wheel for Q or slope  -  double-click a band to remove it";

juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha (juce::uint8 (a)); }

// One line of text placed in a box by a justification, on a backing just wider than the text.
void drawBacked (juce::Graphics& g,
                 const juce::String& text,
                 const juce::Font& font,
                 juce::Colour colour,
                 juce::Rectangle<float> box,
                 juce::Justification justification)
{
    const float width = std::min (font.getStringWidthFloat (text) + 8.0f, box.getWidth());
    const auto back = justification.appliedToRectangle (juce::Rectangle<float> (width, font.getHeight()), box);
    g.setColour (alpha (kBg, kBackingAlpha));
    g.fillRoundedRectangle (back, 3.0f);
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, back.reduced (4.0f, 0.0f).toNearestInt(), juce::Justification::centred, 1, 0.7f);
}

bool sameArea (const GraphPlot& a, const GraphPlot& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Same sections give the same curve.
bool sameDesigns (const FreeEqGraph::Designs& a, const FreeEqGraph::Designs& b)
{
    if (a.sampleRate != b.sampleRate)
        return false;
    for (size_t band = 0; band < a.bands.size(); ++band)
    {
        const auto &x = a.bands[band], &y = b.bands[band];
        if (x.count != y.count)
            return false;
        for (size_t k = 0; k < size_t (x.count); ++k)
        {
            const auto &s = x.sections[k], &t = y.sections[k];
            if (s.b0 != t.b0 || s.b1 != t.b1 || s.b2 != t.b2 || s.a1 != t.a1 || s.a2 != t.a2)
                return false;
        }
    }
    return true;
}

// An analyzer trace through the display points, and the area under it down to the plot's bottom,
// or down to the floor when one has been painted.
void paintTrace (juce::Graphics& g,
                 const GraphPlot& plot,
                 const std::array<float, FreeEqGraph::kPoints>& trace,
                 juce::Colour fill,
                 juce::Colour line,
                 float thickness,
                 const TraceFloor* floor)
{
    juce::Path path;
    path.preallocateSpace (3 * FreeEqGraph::kPoints + 8);
    path.startNewSubPath (plot.x, plot.yOfLevel (trace[0]));
    for (int i = 1; i < FreeEqGraph::kPoints; ++i)
        path.lineTo (plot.pointX (i), plot.yOfLevel (trace[size_t (i)]));
    juce::Path area (path);
    if (floor != nullptr)
        floor->closeAbove (area);
    else
    {
        area.lineTo (plot.right(), plot.bottom());
        area.lineTo (plot.x, plot.bottom());
        area.closeSubPath();
    }
    g.setColour (fill);
    g.fillPath (area);
    g.setColour (line);
    g.strokePath (path, juce::PathStrokeType (thickness));
}
} // namespace

void FreeEqGraph::paint (juce::Graphics& g)
{
    const auto area = plot();
    // The graph sits on the window's background and paints it itself, so that the translucent
    // frame becomes one opaque colour: an opaque fill writes pixels instead of blending them,
    // which keeps the 30 repaints a second cheap. The background is only painted where the frame
    // does not cover it: around it, under its corners and along its edges, 2 px deep so that a
    // zoomed window's edge pixels still lie on it.
    const juce::Rectangle<int> frame (10, 4, std::max (0, getWidth() - 20), std::max (0, getHeight() - 8));
    juce::RectangleList<int> outside (getLocalBounds());
    outside.subtract (frame.reduced (8, 2));
    outside.subtract (frame.reduced (2, 8));
    g.setColour (kBg);
    g.fillRectList (outside);
    const auto frameColour = kBg.overlaidWith (alpha (kPanel, 0x99));
    g.setColour (frameColour);
    g.fillRoundedRectangle (frame.toFloat(), 8.0f);
    traceFloor.reset (area, frameColour);
    paintGrid (g, area);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (area.x, area.y, area.w, area.h).toNearestInt());
        paintTraces (g, area);
        paintCurves (g, area);
    }
    paintLabels (g, area);

    bool anyOn = false;
    for (int band = 0; band < kBands; ++band)
        if (isOn (band))
        {
            anyOn = true;
            paintBand (g, area, band);
        }

    if (lassoActive)
    {
        const juce::Rectangle<float> box (lassoStart, lassoEnd);
        g.setColour (alpha (kCream, 0x14));
        g.fillRect (box);
        g.setColour (alpha (kCream, 0x99));
        g.drawRect (box, 1.0f);
    }

    if (!anyOn)
        drawBacked (g,
                    kHint,
                    juce::Font (kSmallText),
                    alpha (kCream, 0x73),
                    { area.x, area.bottom() - 20.0f, area.w, 20.0f },
                    juce::Justification::centred);
}

void FreeEqGraph::paintGrid (juce::Graphics& g, const GraphPlot& area)
{
    for (const int gain : kGridGains)
        if (area.w > 0.0f)
        {
            const auto colour = alpha (kCream, gain == 0 ? 0x38 : 0x12);
            const int y = int (area.yOfGain (gain));
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> (area.x, float (y), area.w, 1.0f));
            traceFloor.addRow (y, colour);
        }
    g.setColour (alpha (kCream, 0x12));
    for (const int freq : GraphPlot::kGridFreqs)
        if (area.h > 0.0f)
        {
            const int x = int (area.xOf (freq));
            g.fillRect (juce::Rectangle<float> (float (x), area.y, 1.0f, area.h));
            traceFloor.addColumn (x, alpha (kCream, 0x12));
        }

    // The labels only move with the size: their glyphs are laid out once per size.
    if (gridLabelsSize != getLocalBounds())
    {
        gridLabelsSize = getLocalBounds();
        gridLabels.clear();
        const juce::Font font (kSmallText);
        const auto add = [&] (const juce::String& text, juce::Rectangle<float> box, juce::Justification j)
        {
            juce::GlyphArrangement line;
            line.addCurtailedLineOfText (font, text, 0.0f, 0.0f, box.getWidth(), false);
            line.justifyGlyphs (0, line.getNumGlyphs(), box.getX(), box.getY(), box.getWidth(), box.getHeight(), j);
            gridLabels.addGlyphArrangement (line);
        };
        for (const int gain : kGridGains)
            add ((gain > 0 ? "+" : "") + juce::String (gain),
                 { 18.0f, area.yOfGain (gain) - 6.0f, 24.0f, 12.0f },
                 juce::Justification::centredRight);
        for (const int freq : GraphPlot::kGridFreqs)
            add (GraphPlot::freqLabel (freq),
                 { area.xOf (freq) - 20.0f, area.bottom() + 3.0f, 40.0f, 12.0f },
                 juce::Justification::centred);
    }
    g.setColour (alpha (kCream, 0x73));
    gridLabels.draw (g);
}

bool FreeEqGraph::overlayShown (const Overlay& o) const
{
    return o.active && o.active() && o.id >= 0 && o.id < int (overlaySpectrum.size());
}

void FreeEqGraph::paintTraces (juce::Graphics& g, const GraphPlot& area)
{
    // The floor needs a component pixel to be whole device pixels.
    bool floored = false;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (shareTraceFloor && scale >= 1.0f && scale == std::round (scale))
    {
        traceFloor.addTrace (spectrum, alpha (kCyan, 0x21));
        for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
            if (overlayShown (*it))
                traceFloor.addTrace (overlaySpectrum[size_t (it->id)], alpha (it->colour, 0x42));
        floored = traceFloor.paint (g);
    }
    const TraceFloor* floor = floored ? &traceFloor : nullptr;

    paintTrace (g, area, spectrum, alpha (kCyan, 0x21), alpha (kCyan, 0x73), 1.0f, floor);
    // Drawn last to first, so the first overlay lies on top.
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (overlayShown (*it))
            paintTrace (g,
                        area,
                        overlaySpectrum[size_t (it->id)],
                        alpha (it->colour, 0x42),
                        alpha (it->colour, 0xE6),
                        1.2f,
                        floor);
}

// Over the traces and curves: the overlays' names, stacking upwards from the plot's bottom in the
// order their traces are drawn, and the analyzer's level scale on the right edge.
void FreeEqGraph::paintLabels (juce::Graphics& g, const GraphPlot& area) const
{
    int drawn = 0;
    for (auto it = overlays.rbegin(); it != overlays.rend(); ++it)
        if (overlayShown (*it))
            drawBacked (g,
                        it->name ? it->name() : juce::String(),
                        juce::Font (kSmallText, juce::Font::bold),
                        it->colour,
                        { 50.0f, area.bottom() - 18.0f - 15.0f * float (drawn++), 260.0f, 13.0f },
                        juce::Justification::centredLeft);

    for (const int level : kLevelMarks)
        if (area.h > 0.0f)
            drawBacked (g,
                        juce::String (level) + (level == kLevelMarks[0] ? " dBFS" : ""),
                        juce::Font (kSmallText),
                        alpha (kCream, 0x73),
                        { area.x, area.yOfLevel (level) - 7.0f, area.w - 2.0f, 14.0f },
                        juce::Justification::centredRight);
}

void FreeEqGraph::paintCurves (juce::Graphics& g, const GraphPlot& area) const
{
    // The stroke's accuracy follows the device scale, as the graphics context's own strokes do.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto current = [&] (CurveOutlines& o, const Designs& designs)
    {
        if (o.valid && o.scale == scale && sameArea (o.plot, area) && sameDesigns (o.designs, designs))
            return false;
        o.designs = designs;
        o.plot = area;
        o.scale = scale;
        o.valid = true;
        o.fill.clear();
        o.stroke.clear();
        return true;
    };
    const auto curvePath = [&] (const Designs& designs)
    {
        juce::Path path;
        path.preallocateSpace (3 * kPoints + 8);
        path.startNewSubPath (area.pointX (0), area.yOfCurve (curveAt (designs, 0)));
        for (int i = 1; i < kPoints; ++i)
            path.lineTo (area.pointX (i), area.yOfCurve (curveAt (designs, i)));
        return path;
    };

    const bool active = eqActive();
    auto& live = outlines[0];
    if (const auto designs = designBands (false, -1); current (live, designs))
    {
        const auto main = curvePath (designs);
        live.fill = main;
        const float zeroY = area.y + area.h / 2.0f;
        live.fill.lineTo (area.right(), zeroY);
        live.fill.lineTo (area.x, zeroY);
        live.fill.closeSubPath();
        juce::PathStrokeType (1.8f).createStrokedPath (live.stroke, main, {}, scale);
    }
    g.setColour (alpha (curveColour, active ? 0x29 : 0x0D));
    g.fillPath (live.fill);
    g.setColour (active ? kCream : alpha (kCream, 0x59));
    g.fillPath (live.stroke);

    if (!active || !dynRangeOf)
        return;
    bool anyDynamic = false;
    for (int band = 0; band < kBands && !anyDynamic; ++band)
        anyDynamic = isOn (band) && !isBypassed (band) && !isPass (band) && dynRangeOf (band) != 0.0f;
    if (!anyDynamic)
        return;

    // Every dynamic band at its full excursion.
    auto& full = outlines[1];
    if (const auto designs = designBands (true, -1); current (full, designs))
    {
        const float dashes[] = { 4.0f, 4.0f };
        juce::PathStrokeType (1.2f).createDashedStroke (full.stroke, curvePath (designs), dashes, 2);
    }
    g.setColour (alpha (curveColour, 0xCC));
    g.fillPath (full.stroke);
}

void FreeEqGraph::paintBand (juce::Graphics& g, const GraphPlot& area, int band) const
{
    const auto c = centre (band);
    const bool active = eqActive();
    juce::Colour colour = alpha (kCream, 0x59);
    if (!isBypassed (band))
    {
        colour = value (band, DynEq::fieldGain) < -0.05f ? kBlue : curveColour;
        if (!active)
            colour = alpha (colour, 0x66);
    }

    const auto disc = [&] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre (c); };
    g.setColour (kBg);
    g.fillEllipse (disc (16.0f));
    g.setColour (colour);
    g.drawEllipse (disc (14.0f), 2.0f);
    // The band's number inside the ring; a held band's ring is filled and its number cut out.
    const bool held = band == dragBand || band == hoverBand;
    if (held)
        g.fillEllipse (disc (12.0f));
    g.setColour (held ? kBg : colour);
    g.setFont (juce::Font (kSmallText));
    g.drawText (juce::String (band + 1), disc (14.0f), juce::Justification::centred, false);
    if (inGroup (band))
    {
        g.setColour (alpha (kCream, 0xE6));
        g.drawEllipse (disc (22.0f), 1.5f);
    }

    const int s = soloed();
    if (soloBand != nullptr && (band == focusBand || band == s))
        SoloPill::paint (g, area.soloPill (c), s == band, curveColour, "S");
    if (band == focusBand)
    {
        const bool off = isBypassed (band);
        SoloPill::paint (g, area.bypassPill (c), off, kBlue, off ? "OFF" : "ON");
    }

    if (held)
        drawBacked (g,
                    readout (band),
                    juce::Font (13.5f, juce::Font::bold),
                    alpha (kCream, 0xF2),
                    area.readoutBox (c),
                    juce::Justification::centred);
}

juce::String FreeEqGraph::readout (int band) const
{
    const int t = std::clamp (shape (band), 0, int (FreeEq::numTypes) - 1);
    const float f = value (band, DynEq::fieldFreq);
    juce::String text = kShapePrefix[t];
    text << (f >= 1000.0f ? juce::String (f / 1000.0f, 2) + " kHz" : juce::String (juce::roundToInt (f)) + " Hz");

    if (!isPass (band))
    {
        const float gain = value (band, DynEq::fieldGain);
        text << "   " << (gain > 0.0f ? "+" : "") << juce::String (gain, 1) << " dB";
    }
    if (isPass (band))
        text << "   " << slopeIndex (band) * 12 << " dB/oct";
    else if (t == FreeEq::bell || t == FreeEq::air)
        text << "   Q " << juce::String (value (band, DynEq::fieldQ), 2);
    return text;
}
} // namespace tv
