#pragma once

#include "viewer/ViewerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tv
{
// The live instances, one row each: colour, label and table slot, a "REF" pill that makes the
// instance the reference and a "SHOW" pill that hides or shows its curves. A click elsewhere on a
// row chooses the instance whose equaliser the viewer edits.
class InstanceList : public juce::Component
{
public:
    static constexpr int kRowHeight = 26;

    explicit InstanceList (ViewerModel& model);

    // Called after the user changed the selection, the reference or what is shown.
    std::function<void()> onChange;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::Rectangle<float> rowBounds (int row) const;
    juce::Rectangle<float> referencePill (int row) const;
    juce::Rectangle<float> showPill (int row) const;

private:
    ViewerModel& model;
};
} // namespace tv
