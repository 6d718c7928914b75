/*
 * Draws the model's tracks as a column of rows and turns a mouse press on a row into a change of
 * the model. Painting and hit testing use the same geometry functions, so what the user sees and
 * what reacts to a press stay in step. A press changes the model first, then repaints, then runs
 * onChange, where the owner can bring the rest of the viewer up to date.
 */
#include "viewer/InstanceList.h"

#include "editor/Look.h"
#include "eq/SoloPill.h"
#include "viewer/SpectraPlot.h"

namespace tv
{
InstanceList::InstanceList (ViewerModel& m) : model (m) {}

juce::Rectangle<float> InstanceList::rowBounds (int row) const
{
    // The top 24 pixels hold the heading. A row is 2 pixels shorter than its pitch, which leaves a
    // gap where a press hits no row: row 2 runs from y = 24 + 2 * 26 = 76 to 100, and row 3 starts
    // at 102.
    return { 0.0f, float (24 + row * kRowHeight), float (getWidth()), float (kRowHeight - 2) };
}

juce::Rectangle<float> InstanceList::referencePill (int row) const
{
    const auto r = rowBounds (row);
    return { r.getRight() - 86.0f, r.getY() + 5.0f, 34.0f, 14.0f };
}

juce::Rectangle<float> InstanceList::showPill (int row) const
{
    const auto r = rowBounds (row);
    return { r.getRight() - 46.0f, r.getY() + 5.0f, 40.0f, 14.0f };
}

void InstanceList::paint (juce::Graphics& g)
{
    g.setColour (kCyan);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText ("INSTANCES",
                juce::Rectangle<float> (4.0f, 0.0f, float (getWidth()) - 8.0f, 18.0f),
                juce::Justification::centredLeft,
                false);

    const auto& tracks = model.tracks();
    for (int row = 0; row < int (tracks.size()); ++row)
    {
        const auto& t = tracks[size_t (row)];
        const auto r = rowBounds (row);
        if (r.getBottom() > float (getHeight()))
            break;
        const bool chosen = t.ownerId == model.selected;
        g.setColour (chosen ? kCyan.withAlpha (juce::uint8 (0x26)) : kPanel);
        g.fillRoundedRectangle (r, 5.0f);
        if (chosen)
        {
            g.setColour (kCyan.withAlpha (juce::uint8 (0x99)));
            g.drawRoundedRectangle (r.reduced (0.5f), 5.0f, 1.0f);
        }

        const auto colour = SpectraPlot::colourOf (t.colour);
        g.setColour (t.hidden ? colour.withAlpha (juce::uint8 (0x40)) : colour);
        g.fillEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre ({ r.getX() + 12.0f, r.getCentreY() }));

        g.setColour (t.hidden ? kCream.withAlpha (juce::uint8 (0x73)) : kCream);
        g.setFont (juce::Font (12.0f));
        // The label gets what the right-hand columns leave: starting at 24 and 140 narrower than
        // the row, it ends 116 from the right edge, exactly where the slot number begins.
        g.drawText (t.label,
                    juce::Rectangle<float> (r.getX() + 24.0f, r.getY(), r.getWidth() - 140.0f, r.getHeight()),
                    juce::Justification::centredLeft,
                    true);
        g.setColour (kCream.withAlpha (juce::uint8 (0x73)));
        g.setFont (juce::Font (10.0f));
        g.drawText ("#" + juce::String (t.slot),
                    juce::Rectangle<float> (r.getRight() - 116.0f, r.getY(), 26.0f, r.getHeight()),
                    juce::Justification::centredRight,
                    false);

        SoloPill::paint (g, referencePill (row), t.ownerId == model.reference, kDynOrange, "REF");
        SoloPill::paint (g, showPill (row), !t.hidden, colour, "SHOW");
    }
    if (tracks.empty())
    {
        g.setColour (kCream.withAlpha (juce::uint8 (0x73)));
        g.setFont (juce::Font (12.0f));
        g.drawText ("none", rowBounds (0).reduced (8.0f, 0.0f), juce::Justification::centredLeft, false);
    }
}

void InstanceList::mouseDown (const juce::MouseEvent& e)
{
    const auto& tracks = model.tracks();
    for (int row = 0; row < int (tracks.size()); ++row)
    {
        if (!rowBounds (row).contains (e.position))
            continue;
        const auto& t = tracks[size_t (row)];
        // The pills lie inside the row, so they are tested before the press counts as a selection.
        // REF on the current reference sets it back to 0, which stands for none.
        if (referencePill (row).contains (e.position))
            model.reference = model.reference == t.ownerId ? 0 : t.ownerId;
        else if (showPill (row).contains (e.position))
            model.setHidden (t.ownerId, !t.hidden);
        else
            model.selected = t.ownerId;
        repaint();
        // The viewer's handler refreshes the model's tracks, so t must not be used after this
        // call.
        if (onChange)
            onChange();
        return;
    }
}
} // namespace tv
