/*
 * Draws the model's tracks in layers, from the background up: grid, live traces, averages, the
 * dashed proposal and then the legend. It keeps no spectrum of its own but reads the model at each
 * paint, so the owner has to repaint it after a refresh; a new proposal repaints by itself.
 * Curves, grid lines and their labels take their positions from one GraphPlot, which keeps them
 * aligned at any size.
 */
#include "viewer/SpectraPlot.h"

#include "editor/Look.h"
#include "share/CoarseSpectrum.h"

namespace tv
{
namespace
{
juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha (juce::uint8 (a)); }

// Far apart in hue, so that eight microphones stay apart on a dark background.
const juce::Colour kPalette[ViewerModel::kColours] = { kCyan,
                                                       kDynOrange,
                                                       juce::Colour (0xFFFF6FB5),
                                                       juce::Colour (0xFFFFD166),
                                                       juce::Colour (0xFF7EE081),
                                                       juce::Colour (0xFF6FB8FF),
                                                       juce::Colour (0xFFC77DFF),
                                                       kCream };
} // namespace

// Wraps any index into the eight palette entries. The remainder of a negative number is negative
// in C++, so 8 is added before the second remainder: -1 gives (-1 + 8) % 8 = 7, and 13 gives 5.
juce::Colour SpectraPlot::colourOf (int index) { return kPalette[((index % 8) + 8) % 8]; }

// Being opaque, the component must cover its whole area itself, which the fillAll at the start of
// paint does; nothing behind it is drawn.
SpectraPlot::SpectraPlot (const ViewerModel& m) : model (m) { setOpaque (true); }

void SpectraPlot::setProposal (std::optional<std::vector<EqMatch::Band>> bands)
{
    // An empty optional takes the dashed curve away at the next paint.
    proposal = std::move (bands);
    repaint();
}

juce::Path SpectraPlot::tracePath (const GraphPlot& area, const float* levelsDb)
{
    juce::Path path;
    // A line in a juce::Path takes three floats, a marker and two coordinates, so this reserves
    // the room once instead of growing the path point by point.
    path.preallocateSpace (3 * ViewerModel::kPoints + 4);
    for (int i = 0; i < ViewerModel::kPoints; ++i)
    {
        // Levels are not limited here, so a curve may leave the plot; paint clips it. levelsDb
        // must hold at least kPoints values.
        const juce::Point<float> p (area.xOf (CoarseSpectrum::pointFreq (i)), area.yOfLevel (levelsDb[i]));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void SpectraPlot::paint (juce::Graphics& g)
{
    const auto area = plot();
    g.fillAll (kBg);
    g.setColour (kBg.overlaidWith (alpha (kPanel, 0x99)));
    g.fillRoundedRectangle (juce::Rectangle<float> (10.0f, 4.0f, float (getWidth() - 20), float (getHeight() - 8)),
                            8.0f);
    paintGrid (g, area);

    {
        // The clip ends with this block. The legend, the axis labels and the message for an empty
        // list are drawn outside it.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (juce::Rectangle<float> (area.x, area.y, area.w, area.h).toNearestInt());

        // The live traces first, all of them below every average.
        for (const auto& t : model.tracks())
            if (!t.hidden && t.hasSpectrum)
            {
                g.setColour (alpha (colourOf (t.colour), 0x59));
                g.strokePath (tracePath (area, t.live.data()), juce::PathStrokeType (1.0f));
            }
        for (const auto& t : model.tracks())
        {
            // A track without a spectrum has no curve yet, but the legend still lists it as
            // waiting.
            if (t.hidden || !t.hasSpectrum)
                continue;
            const auto colour = colourOf (t.colour);
            const auto path = tracePath (area, t.slow.data());
            if (t.ownerId == model.reference)
            {
                // The fill works on a copy, because closing the shape adds edges along the right,
                // bottom and left that must not show up in the stroked average. It is drawn before
                // the stroke, so the line stays on top.
                juce::Path fill (path);
                fill.lineTo (area.right(), area.bottom());
                fill.lineTo (area.x, area.bottom());
                fill.closeSubPath();
                g.setColour (alpha (colour, 0x14));
                g.fillPath (fill);
            }
            g.setColour (alpha (colour, 0xF2));
            g.strokePath (path,
                          juce::PathStrokeType (t.ownerId == model.selected ? 2.6f : 1.8f,
                                                juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
        }

        const auto* chosen = model.find (model.selected);
        if (proposal && chosen != nullptr && chosen->hasSpectrum && !chosen->hidden)
        {
            // Decibels add, so the expected average is the measured one plus the response of the
            // proposed bands: -50 dB with a response of +3 dB is drawn at -47 dB. The bands are
            // evaluated at a fixed rate of 48 kHz.
            std::array<float, ViewerModel::kPoints> after {};
            for (int i = 0; i < ViewerModel::kPoints; ++i)
                after[size_t (i)] = chosen->slow[size_t (i)]
                                    + float (EqMatch::responseDb (*proposal, CoarseSpectrum::pointFreq (i), 48000.0));
            juce::Path dashed;
            const float dashes[] = { 6.0f, 4.0f };
            // The dashes, 6 long with gaps of 4, come back as closed outlines, which is why the
            // result is filled and not stroked.
            juce::PathStrokeType (1.8f).createDashedStroke (dashed, tracePath (area, after.data()), dashes, 2);
            g.setColour (alpha (colourOf (chosen->colour), 0xE6));
            g.fillPath (dashed);
        }
    }
    paintLegend (g, area);

    if (model.tracks().empty())
    {
        g.setColour (alpha (kCream, 0x99));
        g.setFont (juce::Font (14.0f));
        g.drawText ("No TV Orellin instance is running on this machine",
                    juce::Rectangle<float> (area.x, area.y, area.w, area.h),
                    juce::Justification::centred,
                    true);
    }
}

void SpectraPlot::paintGrid (juce::Graphics& g, const GraphPlot& area) const
{
    g.setFont (juce::Font (10.0f));
    for (const int level : kLevelLines)
    {
        // Dropping the fraction puts the one pixel high line on a whole pixel, so it is not
        // smeared over two: 103.7 becomes 103.
        const float y = float (int (area.yOfLevel (level)));
        g.setColour (alpha (kCream, 0x12));
        g.fillRect (juce::Rectangle<float> (area.x, y, area.w, 1.0f));
        g.setColour (alpha (kCream, 0x73));
        g.drawText (juce::String (level),
                    juce::Rectangle<float> (14.0f, y - 6.0f, 28.0f, 12.0f),
                    juce::Justification::centredRight,
                    false);
    }
    for (const int freq : GraphPlot::kGridFreqs)
    {
        const float x = float (int (area.xOf (freq)));
        g.setColour (alpha (kCream, 0x12));
        g.fillRect (juce::Rectangle<float> (x, area.y, 1.0f, area.h));
        g.setColour (alpha (kCream, 0x73));
        g.drawText (GraphPlot::freqLabel (freq),
                    juce::Rectangle<float> (x - 20.0f, area.bottom() + 3.0f, 40.0f, 12.0f),
                    juce::Justification::centred,
                    false);
    }
    // Uses the colour and font the loops above left set.
    g.drawText ("dB", juce::Rectangle<float> (14.0f, area.y - 14.0f, 28.0f, 12.0f), juce::Justification::centredRight);
}

void SpectraPlot::paintLegend (juce::Graphics& g, const GraphPlot& area) const
{
    float y = area.y + 6.0f;
    // The legend is 250 wide: 22 for the colour bar and its gap, then 228 for the text.
    const float x = area.right() - 250.0f;
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    for (const auto& t : model.tracks())
    {
        // Only a drawn entry moves y on by 15, so hidden tracks leave no gap. Once y is too low
        // for another line it no longer changes, and the remaining tracks are skipped too.
        if (t.hidden || y > area.bottom() - 14.0f)
            continue;
        const auto colour = colourOf (t.colour);
        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (x, y + 5.0f, 16.0f, 2.5f));
        juce::String text = t.label;
        if (t.ownerId == model.reference)
            text << "  (reference)";
        if (!t.hasSpectrum)
            text << "  (waiting)";
        g.drawText (text, juce::Rectangle<float> (x + 22.0f, y, 228.0f, 13.0f), juce::Justification::centredLeft, true);
        y += 15.0f;
    }
    // Without tracks the explanation of the line styles would describe nothing, and paint shows
    // its own message instead.
    if (model.tracks().empty())
        return;
    g.setColour (alpha (kCream, 0x73));
    g.setFont (juce::Font (10.0f));
    g.drawText ("bold: average of the last seconds  -  thin: live",
                juce::Rectangle<float> (area.x + 8.0f, area.y + 4.0f, 300.0f, 12.0f),
                juce::Justification::centredLeft,
                false);
}
} // namespace tv
