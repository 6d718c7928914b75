#pragma once

#include "editor/FineDrag.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace tv
{
// A compact labelled value bar of the band panel. Its value reads in its parameter's unit and takes
// a typed value after a double-click. In automatic mode the slider hides and the bar shows the value
// the automatic mode is using.
class MiniBar : public juce::Component
{
public:
    explicit MiniBar (const juce::String& name);
    ~MiniBar() override;

    void bind (juce::AudioProcessorValueTreeState& state, const juce::String& id);
    void release() { attachment.reset(); }

    void resized() override;
    void paint (juce::Graphics& g) override;

    bool isAuto = false;
    std::function<juce::String()> autoText;
    juce::Label label;
    FineSlider slider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::Rectangle<int> valueArea;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MiniBar)
};
} // namespace tv
