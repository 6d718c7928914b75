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
        values.push_back (p != nullptr ? p->getValue() : 0.0f);
    }
    return values;
}

void ParamUndo::push (const juce::AudioProcessorValueTreeState& state)
{
    auto s = now (state);
    if (!stack.empty() && stack.back() == s)
        return;
    stack.push_back (std::move (s));
    if (stack.size() > kMaxSnapshots)
        stack.erase (stack.begin());
}

bool ParamUndo::undo (const juce::AudioProcessorValueTreeState& state)
{
    const auto present = now (state);
    while (!stack.empty() && stack.back() == present)
        stack.pop_back();
    if (stack.empty())
        return false;

    const auto snapshot = std::move (stack.back());
    stack.pop_back();
    for (int i = 0; i < ids.size() && size_t (i) < snapshot.size(); ++i)
    {
        auto* p = state.getParameter (ids[i]);
        const float want = snapshot[size_t (i)];
        if (p == nullptr || !(std::abs (p->getValue() - want) > kTolerance))
            continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost (want);
        p->endChangeGesture();
    }
    return true;
}

bool ParamUndo::canUndo (const juce::AudioProcessorValueTreeState& state) const
{
    return !stack.empty() && !(stack.size() == 1 && stack.back() == now (state));
}
} // namespace tv
