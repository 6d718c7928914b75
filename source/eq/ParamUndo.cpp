/*
 * Keeps undo and redo history as whole snapshots of the parameters listed in ids, one normalised
 * value per id in the same order. push() stores the state as it is before an edit; undo() and
 * redo() move between snapshots through restore(). afterUndo holds the values found after the last
 * such move, and redo is valid only while the parameters still equal it.
 */
#include "eq/ParamUndo.h"

#include "dsp/FreeEq.h"

#include <cmath>

namespace tv
{
juce::StringArray
    ParamUndo::bandIds (const juce::AudioProcessorValueTreeState& state, const juce::String& prefix, int bands)
{
    juce::StringArray ids;
    for (int band = 0; band < bands; ++band)
        for (const char* field : { "on", "f", "g", "q", "byp", "t", "st" })
            if (const auto id = FreeEq::pid (band, field, prefix); state.getParameter (id) != nullptr)
                ids.add (id);
    return ids;
}

std::vector<float> ParamUndo::now (const juce::AudioProcessorValueTreeState& state) const
{
    std::vector<float> values;
    values.reserve (size_t (ids.size()));
    for (const auto& id : ids)
    {
        const auto* p = state.getParameter (id);
        // A missing parameter still takes a slot, so that index i means the same id in every
        // snapshot.
        values.push_back (p != nullptr ? p->getValue() : 0.0f);
    }
    return values;
}

void ParamUndo::record (std::vector<float> snapshot)
{
    if (!stack.empty() && stack.back() == snapshot)
        return;
    stack.push_back (std::move (snapshot));
    if (stack.size() > kMaxSnapshots)
        stack.erase (stack.begin());
}

void ParamUndo::push (const juce::AudioProcessorValueTreeState& state) { record (now (state)); }

void ParamUndo::restore (const juce::AudioProcessorValueTreeState& state, const std::vector<float>& snapshot) const
{
    for (int i = 0; i < ids.size() && size_t (i) < snapshot.size(); ++i)
    {
        auto* p = state.getParameter (ids[i]);
        const float want = snapshot[size_t (i)];
        // Parameters already in place are skipped, so the host sees a gesture only for those that
        // move.
        if (p == nullptr || !(std::abs (p->getValue() - want) > kTolerance))
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (want);
        p->endChangeGesture();
    }
}

bool ParamUndo::undo (const juce::AudioProcessorValueTreeState& state)
{
    auto present = now (state);
    // A snapshot equal to the present would undo nothing visible, so it is dropped first.
    while (!stack.empty() && stack.back() == present)
        stack.pop_back();
    if (stack.empty())
        return false;

    const auto snapshot = std::move (stack.back());
    stack.pop_back();
    if (present != afterUndo)
        redoStack.clear(); // a change since the last undo: what it undid is gone
    redoStack.push_back (std::move (present));
    restore (state, snapshot);
    // Read back rather than copied from the snapshot, since restore() leaves differences within
    // the tolerance and redo compares exactly.
    afterUndo = now (state);
    return true;
}

bool ParamUndo::canUndo (const juce::AudioProcessorValueTreeState& state) const
{
    // record() keeps neighbouring snapshots different, so with two or more at least one differs
    // from the present.
    return !stack.empty() && !(stack.size() == 1 && stack.back() == now (state));
}

bool ParamUndo::redo (const juce::AudioProcessorValueTreeState& state)
{
    if (!canRedo (state))
    {
        redoStack.clear();
        return false;
    }
    // Makes the redo undoable: after A was undone from B, this puts A back on the stack before B
    // is restored.
    record (afterUndo);
    const auto snapshot = std::move (redoStack.back());
    redoStack.pop_back();
    restore (state, snapshot);
    afterUndo = now (state);
    return true;
}

bool ParamUndo::canRedo (const juce::AudioProcessorValueTreeState& state) const
{
    return !redoStack.empty() && now (state) == afterUndo;
}
} // namespace tv
