#include "viewer/EqMirror.h"

#include "dsp/DynEq.h"
#include "editor/Look.h"

#include <cmath>

namespace tv
{
namespace
{
juce::AudioProcessorValueTreeState::ParameterLayout bandLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    DynEq::addParams (layout, "fq", "EQ");
    return layout;
}
} // namespace

EqMirror::EqMirror() : state (holder, nullptr, "ViewerEq", bandLayout()), graph (state, scope, [] { return 48000.0; })
{
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < kFields; ++k)
        {
            auto* p = state.getParameter (FreeEq::pid (b, DynEq::kFieldIds[size_t (k)], "fq"));
            params[size_t (b * kFields + k)] = p;
            p->addListener (this);
        }
    // The instance's global equaliser switch is not part of what it shares.
    graph.bypassButton.setVisible (false);
    graph.traceSource = [this] (std::array<float, FreeEqGraph::kPoints>& levels)
    {
        if (traceSource)
            traceSource (levels);
    };
    addChildComponent (graph);
    message = "Choose an instance in the list";
}

EqMirror::~EqMirror()
{
    cancelPendingUpdate();
    for (auto* p : params)
        p->removeListener (this);
}

void EqMirror::resized() { graph.setBounds (getLocalBounds()); }

void EqMirror::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    if (graph.isVisible())
        return;
    g.setColour (kBg.overlaidWith (kPanel.withAlpha (juce::uint8 (0x99))));
    g.fillRoundedRectangle (getLocalBounds().toFloat().reduced (10.0f, 4.0f), 8.0f);
    g.setColour (kCream.withAlpha (juce::uint8 (0x99)));
    g.setFont (juce::Font (13.0f));
    g.drawText (message, getLocalBounds(), juce::Justification::centred, true);
}

EqMirror::Values EqMirror::current() const
{
    Values values = followed.values;
    const int published = followed.isValid() ? std::min (followed.bands, kBands) * kFields : 0;
    for (int i = 0; i < kBands * kFields; ++i)
    {
        // A value the copy holds as the instance published it goes back exactly as published.
        const auto* p = params[size_t (i)];
        if (i >= published || p->convertTo0to1 (values[size_t (i)]) != p->getValue())
            values[size_t (i)] = p->convertFrom0to1 (p->getValue());
    }
    return values;
}

bool EqMirror::differsFromCopy (const Values& values, int bands) const
{
    const auto copy = current();
    for (int i = 0; i < std::min (bands, kBands) * kFields; ++i)
        if (std::abs (values[size_t (i)] - copy[size_t (i)]) > 1.0e-4f * std::max (1.0f, std::abs (values[size_t (i)])))
            return true;
    return false;
}

void EqMirror::adopt (const Values& values, int bands)
{
    const juce::ScopedValueSetter<bool> quiet (adopting, true);
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < kFields; ++k)
        {
            auto* p = params[size_t (b * kFields + k)];
            // Bands the instance does not have stay off.
            const float v =
                b < bands ? values[size_t (b * kFields + k)] : (k == 0 ? 0.0f : p->convertFrom0to1 (p->getValue()));
            const float normalised = p->convertTo0to1 (v);
            if (normalised != p->getValue())
                p->setValueNotifyingHost (normalised);
        }
    graph.repaint();
}

void EqMirror::follow (const ViewerModel::Track* track)
{
    if (track == nullptr)
    {
        owner = 0;
        slot = -1;
        previewing = false;
        followed = {};
        message = "Choose an instance in the list";
        graph.setVisible (false);
        repaint();
        return;
    }

    bool fresh = false;
    if (track->ownerId != owner)
    {
        // Another instance: nothing of the last one's edits may reach it.
        cancelPendingUpdate();
        owner = track->ownerId;
        previewing = false;
        holdUntil = 0;
        graph.undo.stack.clear();
        fresh = true;
    }
    slot = track->slot;

    if (!track->eq.isValid())
    {
        followed = track->eq;
        previewing = false;
        message = track->eq.status == ViewerTable::Equaliser::Status::unreadable
                      ? "The equaliser this instance publishes cannot be read"
                      : "This instance has not published its equaliser yet";
        if (graph.isVisible())
        {
            graph.setVisible (false);
            repaint();
        }
        return;
    }

    followed = track->eq;
    if (!graph.isVisible())
    {
        graph.setVisible (true);
        fresh = true;
    }
    if (previewing)
    {
        if (track->eq.generation == previewGeneration)
            return;
        // The instance changed meanwhile: the proposal was made on settings that are gone.
        previewing = false;
        fresh = true;
    }
    const bool userDone = graph.dragBand < 0 && !holding();
    if (fresh || (userDone && differsFromCopy (followed.values, followed.bands)))
        adopt (followed.values, followed.bands);
}

void EqMirror::preview (const Values& values)
{
    if (owner == 0 || !followed.isValid())
        return;
    cancelPendingUpdate();
    previewing = true;
    previewGeneration = followed.generation;
    adopt (values, followed.bands);
}

void EqMirror::endPreview (bool applied)
{
    if (!previewing)
        return;
    previewing = false;
    cancelPendingUpdate();
    if (applied)
        holdUntil = clock() + kHoldMs;
    else if (followed.isValid())
        adopt (followed.values, followed.bands);
}

void EqMirror::show (const Values& values)
{
    if (owner == 0 || !followed.isValid())
        return;
    previewing = false;
    cancelPendingUpdate();
    holdUntil = clock() + kHoldMs;
    adopt (values, followed.bands);
}

void EqMirror::parameterValueChanged (int, float)
{
    if (adopting)
        return;
    holdUntil = clock() + kHoldMs;
    if (!previewing)
        triggerAsyncUpdate();
}

void EqMirror::handleAsyncUpdate()
{
    // Several parameters of one gesture (frequency and gain of a drag) make one request.
    if (owner == 0 || previewing || !followed.isValid() || !onRequest)
        return;
    holdUntil = clock() + kHoldMs;
    onRequest (owner, slot, current());
}
} // namespace tv
