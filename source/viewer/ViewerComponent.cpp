/*
 * Ties the table of running instances to the model, the plot, the list and the equaliser mirror.
 * Each tick reads the table into the model, lets the mirror follow the chosen track and then
 * updates buttons and drawing; edits and matches go the other way, as requests written to the
 * table. A match is first a proposal that lives here, in the mirror and in the plot at once, so it
 * has to start and end in all three together. Applying it stores what undo needs.
 */
#include "viewer/ViewerComponent.h"

namespace tv
{
namespace
{
constexpr int kSide = 270; // the list's and the match panel's width
constexpr int kHeader = 40;
// The level handed to the equaliser's graph at all its points while the chosen instance has no
// spectrum.
constexpr float kEmptyLevel = -120.0f;

juce::Colour alpha (juce::Colour c, int a) { return c.withAlpha (juce::uint8 (a)); }

void setUpButton (juce::TextButton& b, const char* text, juce::Component& parent)
{
    b.setButtonText (text);
    b.setColour (juce::TextButton::buttonColourId, kPanel);
    b.setColour (juce::TextButton::textColourOffId, kCream);
    parent.addAndMakeVisible (b);
}
} // namespace

ViewerComponent::ViewerComponent (TableSource table) :
    tableSource (table ? std::move (table)
                       : TableSource (
                           []
                           {
                               // A table another program broke is mapped again from here.
                               spectraTable().reopenIfBroken();
                               return spectraTable().get();
                           })),
    plot (model), list (model)
{
    // The children take their look from this component. The destructor has to detach it again,
    // since a LookAndFeel must not be destroyed while a component still uses it.
    setLookAndFeel (&look);
    setOpaque (true);
    addAndMakeVisible (plot);
    addAndMakeVisible (list);
    addAndMakeVisible (mirror);

    setUpButton (matchButton, "MATCH TO REFERENCE", *this);
    setUpButton (applyButton, "APPLY MATCH", *this);
    setUpButton (cancelButton, "CANCEL", *this);
    setUpButton (undoButton, "UNDO MATCH", *this);
    matchButton.setTooltip ("Propose bands that give the chosen instance the reference's tone");
    undoButton.setTooltip ("Restore the equaliser the last applied match replaced");
    matchButton.onClick = [this] { matchToReference(); };
    applyButton.onClick = [this] { applyMatch(); };
    cancelButton.onClick = [this] { cancelMatch(); };
    undoButton.onClick = [this] { undoMatch(); };

    list.onChange = [this]
    {
        // A proposal belongs to one instance. It is dropped before the tick makes the mirror
        // follow another one, so the user does not get the message about a changed equaliser for a
        // mere change of selection.
        if (proposal && proposal->ownerId != model.selected)
            dropProposal ({});
        matchStatus.clear();
        tick();
    };
    mirror.onRequest = [this] (int32_t ownerId, int slot, const ViewerModel::Values& values)
    { return request (ownerId, slot, values); };
    mirror.traceSource = [this] (std::array<float, FreeEqGraph::kPoints>& levels)
    {
        const auto* chosen = model.find (model.selected);
        if (chosen == nullptr || !chosen->hasSpectrum)
        {
            levels.fill (kEmptyLevel);
            return;
        }
        // The published points and the graph's share the axis' ends: interpolate along it.
        for (int i = 0; i < FreeEqGraph::kPoints; ++i)
        {
            // Maps the graph's point i to a fractional place among the published points, so that
            // the first and last points of both fall together.
            const double at = double (i) * (ViewerModel::kPoints - 1) / (FreeEqGraph::kPoints - 1);
            // The last graph point lands exactly on the last published one. Keeping k one below
            // that makes t = 1 there and stops k + 1 from reading past the end.
            const int k = std::min (int (at), ViewerModel::kPoints - 2);
            const float t = float (at - k);
            // Linear between two neighbours: at = 10.25 gives k = 10 and t = 0.25, so levels of
            // -40 and -36 dB give -39 dB.
            levels[size_t (i)] =
                chosen->live[size_t (k)] + t * (chosen->live[size_t (k + 1)] - chosen->live[size_t (k)]);
        }
    };

    // Setting the size runs resized, which places the children and sets the areas that paint and
    // tick use.
    setSize (kWidth, kHeight);
    refreshButtons();
    startTimer (kTickMs);
}

ViewerComponent::~ViewerComponent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void ViewerComponent::tick()
{
    auto* table = tableSource();
    // Without a table the tick ends before the refresh, so the model and the mirror keep their
    // last state.
    if (table == nullptr)
    {
        tableStatus = "The spectra table cannot be opened";
        repaint();
        return;
    }
    tableStatus.clear();

    const uint32_t now = nowMs();
    // Instances spend a transform on their spectrum only while someone looks.
    if (isShowing())
        ViewerTable::stampReader (*table, now);
    // The order matters from here: the selection is looked up in the refreshed tracks, and the
    // mirror must have seen the new state before its preview is checked.
    model.refresh (*table, now);
    if (model.selected == 0 && !model.tracks().empty())
        model.selected = model.tracks().front().ownerId;

    mirror.follow (model.find (model.selected));
    // The mirror ends a preview by itself when the equaliser it was made for has changed. The
    // proposal's values are then out of date, so the rest of it is dropped as well.
    if (proposal && !mirror.isPreviewing())
        dropProposal ("The equaliser changed meanwhile: match again");

    refreshButtons();
    plot.repaint();
    list.repaint();
    repaint (captionArea);
    repaint (statusArea);
}

const ViewerModel::Track* ViewerComponent::trackInSlot (int slot) const
{
    // The result points into the model's tracks, so use it before the next tick refreshes them.
    for (const auto& t : model.tracks())
        if (t.slot == slot)
            return &t;
    return nullptr;
}

bool ViewerComponent::chooseSlot (int slot, int32_t& choice)
{
    const auto* t = trackInSlot (slot);
    if (t == nullptr)
        return false;
    // The id is copied out before the tick, which may replace the track t points to. An empty slot
    // leaves the choice as it was and runs no tick.
    choice = t->ownerId;
    tick();
    return true;
}

bool ViewerComponent::request (int32_t ownerId, int slot, const ViewerModel::Values& values)
{
    // The table is fetched anew for each request, because it may have been mapped again since the
    // last one. False means that nothing was written, and callers must then not treat the values
    // as applied.
    auto* table = tableSource();
    return table != nullptr && ViewerTable::writeRequest (*table, slot, ownerId, values.data(), nowMs());
}

void ViewerComponent::matchToReference()
{
    if (proposal)
        return;
    // This has three outcomes: no proposal because something prevents a match, a proposal without
    // bands because nothing needs changing, or one to show.
    proposal = model.proposeMatch();
    if (!proposal)
        matchStatus.clear(); // the panel shows why
    else if (proposal->bands.empty())
    {
        // An empty proposal must not stay set, or the apply and cancel buttons would appear with
        // nothing to apply.
        proposal.reset();
        matchStatus = "The tones already agree: nothing to change";
    }
    else
    {
        // The mirror gets the whole block of values, which the user may edit further, while the
        // plot gets just the proposed bands and adds their response to the average.
        mirror.preview (proposal->values);
        plot.setProposal (proposal->bands);
        matchStatus = "Proposed: " + juce::String (int (proposal->bands.size()))
                      + (proposal->bands.size() == 1 ? " band" : " bands")
                      + " (dashed: the chosen instance after the match). Apply or cancel.";
    }
    refreshButtons();
    repaint (statusArea);
}

void ViewerComponent::applyMatch()
{
    if (!proposal)
        return;
    auto applied = *proposal;
    // Must be read before the preview ends, since ending it can set the copy back to the published
    // values.
    applied.values = mirror.current(); // with whatever the user changed in the proposal
    if (request (applied.ownerId, applied.slot, applied.values))
    {
        // Remembered only after the request was written, and with the values actually sent, so
        // undo is not offered for a match that never reached the table.
        model.rememberMatch (applied);
        mirror.endPreview (true);
        proposal.reset();
        plot.setProposal (std::nullopt);
        matchStatus = "Match applied";
    }
    else
        dropProposal ("The instance is gone: nothing was changed");
    refreshButtons();
    repaint (statusArea);
}

void ViewerComponent::cancelMatch() { dropProposal ("Match cancelled"); }

void ViewerComponent::dropProposal (const juce::String& status)
{
    // Clears the proposal in the mirror, here and in the plot. This also runs after the mirror has
    // ended the preview itself, and when no proposal is set.
    mirror.endPreview (false);
    proposal.reset();
    plot.setProposal (std::nullopt);
    matchStatus = status;
    refreshButtons();
    repaint (statusArea);
}

void ViewerComponent::undoMatch()
{
    const auto values = model.undoValues (model.selected);
    const auto* chosen = model.find (model.selected);
    // Undo is refused while a proposal is open, as the mirror then shows values that have not been
    // requested.
    if (!values || chosen == nullptr || proposal)
        return;
    if (request (chosen->ownerId, chosen->slot, *values))
    {
        mirror.show (*values);
        matchStatus = "Match undone";
    }
    else
        matchStatus = "The instance is gone: nothing was changed";
    // Forgotten whether or not the request was written, so one match can be undone at most once.
    model.forgetMatch (model.selected);
    refreshButtons();
    repaint (statusArea);
}

void ViewerComponent::refreshButtons()
{
    const bool proposing = proposal.has_value();
    // Follows both the proposal and the model, so it has to run after a change to either. Match
    // and undo stay visible but disabled, while apply and cancel exist for the user only during a
    // proposal.
    matchButton.setEnabled (!proposing && model.matchProblem().isEmpty());
    applyButton.setVisible (proposing);
    cancelButton.setVisible (proposing);
    undoButton.setEnabled (!proposing && model.undoValues (model.selected).has_value());
}

void ViewerComponent::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    g.setColour (kCyan);
    g.setFont (juce::Font (17.0f, juce::Font::bold));
    g.drawText ("TV ORELLIN VIEWER", juce::Rectangle<int> (22, 8, 300, 26), juce::Justification::centredLeft, false);

    g.setFont (juce::Font (12.0f));
    g.setColour (tableStatus.isNotEmpty() ? kDynOrange : alpha (kCream, 0xB3));
    const int count = int (model.tracks().size());
    // The table's status comes before the count, because the tracks are left over from the last
    // successful refresh while the table cannot be opened.
    const juce::String summary = tableStatus.isNotEmpty() ? tableStatus
                                 : count == 0             ? juce::String ("No instance")
                                              : juce::String (count) + (count == 1 ? " instance" : " instances");
    g.drawText (summary, juce::Rectangle<int> (getWidth() - 420, 8, 400, 26), juce::Justification::centredRight, false);

    const auto* chosen = model.find (model.selected);
    g.setColour (kCyan);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText ("EQUALISER", captionArea.withWidth (90), juce::Justification::centredLeft, false);
    if (chosen != nullptr)
    {
        g.setColour (SpectraPlot::colourOf (chosen->colour));
        g.setFont (juce::Font (12.0f));
        g.drawText (chosen->label, captionArea.withTrimmedLeft (92), juce::Justification::centredLeft, true);
    }

    g.setColour (kCyan);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText ("MIC MATCHING", statusArea.withHeight (18), juce::Justification::centredLeft, false);
    g.setColour (alpha (kCream, 0xCC));
    g.setFont (juce::Font (12.0f));
    const auto* ref = model.find (model.reference);
    juce::String text = "Reference: " + (ref != nullptr ? ref->label : juce::String ("none (REF in the list)"));
    if (matchStatus.isNotEmpty())
        text << "\n\n" << matchStatus;
    // During a proposal the status already says what to do next. Otherwise the panel adds what
    // prevents a match, or that one is possible, so after applying it can read "Match applied" and
    // then "Ready to match".
    if (!proposal)
    {
        const auto problem = model.matchProblem();
        text << "\n\n" << (problem.isEmpty() ? juce::String ("Ready to match") : problem);
    }
    g.drawFittedText (text, statusArea.withTrimmedTop (22), juce::Justification::topLeft, 8);
}

void ViewerComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop (kHeader);
    // Integer arithmetic: a height of 740 leaves 700 below the header, of which the plot and the
    // list get 315 and the equaliser and the match panel 385.
    const int plotHeight = (area.getHeight() * 45) / 100;
    auto top = area.removeFromTop (plotHeight);
    list.setBounds (top.removeFromRight (kSide).reduced (8, 6));
    plot.setBounds (top);

    // The caption stops where the match panel's column begins, although the strip is cut from the
    // full width.
    captionArea = area.removeFromTop (24).withTrimmedLeft (24).withTrimmedRight (kSide);
    auto side = area.removeFromRight (kSide).reduced (8, 4);
    mirror.setBounds (area);

    auto buttons = side.removeFromTop (3 * 30);
    matchButton.setBounds (buttons.removeFromTop (30).reduced (0, 3));
    // Apply and cancel share a row that stays reserved while they are hidden, so the undo button
    // does not move. With 254 pixels, apply takes 127 - 3 = 124, 130 remain, and cancel takes the
    // right 124, which leaves a gap of 6.
    auto row = buttons.removeFromTop (30).reduced (0, 3);
    applyButton.setBounds (row.removeFromLeft (row.getWidth() / 2 - 3));
    cancelButton.setBounds (row.removeFromRight (row.getWidth() - 6));
    undoButton.setBounds (buttons.removeFromTop (30).reduced (0, 3));
    statusArea = side.withTrimmedTop (8);
}
} // namespace tv
