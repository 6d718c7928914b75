#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tv
{
// A pointer that moves a tenth as far as the mouse while Shift is held. A drag reads it instead of
// the mouse, so that Shift gives fine control at any moment of the drag and letting go of Shift goes
// on from where the fine move left off rather than jumping back under the mouse.
struct FineDrag
{
    static constexpr float kFineRatio = 0.1f;

    juce::Point<float> mouse, point;

    void start (juce::Point<float> at) { mouse = point = at; }

    juce::Point<float> follow (juce::Point<float> at, bool fine)
    {
        point += (at - mouse) * (fine ? kFineRatio : 1.0f);
        mouse = at;
        return point;
    }
};

// A slider whose drags move a tenth as far while Shift is held.
class FineSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    void mouseDown (const juce::MouseEvent& e) override
    {
        fine.start (e.position);
        juce::Slider::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        juce::Slider::mouseDrag (e.withNewPosition (fine.follow (e.position, e.mods.isShiftDown())));
    }

private:
    FineDrag fine;
};
} // namespace tv
