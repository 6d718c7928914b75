#pragma once

#include "Processor/OrellinProcessor.h"
#include "editor/Editor.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::test
{
// A mouse event on a component, at a point in its coordinates, as its peer would deliver it.
inline juce::MouseEvent mouseEventAt (juce::Component& c,
                                      juce::Point<float> p,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                      int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             p,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             p,
             now,
             clicks,
             false };
}

// A processor with a control panel open on it, as a host window would hold it (without a peer).
struct PanelHarness
{
    std::unique_ptr<OrellinProcessor> processor = std::make_unique<OrellinProcessor>();
    std::unique_ptr<tv::Editor> editor;
    float meter = 0.0f; // what the panel's meter reads when built with build()

    // The plug-in's own panel, from the processor's factory.
    void open()
    {
        editor.reset (dynamic_cast<tv::Editor*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    // A panel built from any list of entries.
    void build (const juce::StringArray& spec)
    {
        editor = std::make_unique<tv::Editor> (
            *processor,
            processor->state,
            spec,
            "Title",
            "Brand",
            [this] { return meter; },
            nullptr);
    }

    ~PanelHarness() { editor.reset(); }

    juce::RangedAudioParameter& param (const juce::String& id) const
    {
        auto* p = processor->state.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    void set (const juce::String& id, float raw) const
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (raw));
    }

    float raw (const juce::String& id) const
    {
        const auto& p = param (id);
        return p.convertFrom0to1 (p.getValue());
    }

    tv::Editor::Control& control (const juce::String& id) const
    {
        for (auto* c : editor->controls)
            if (c->paramId == id)
                return *c;
        ADD_FAILURE() << "no control " << id;
        return *editor->controls.getFirst();
    }

    // A click that reaches the editor itself, at a point in its coordinates.
    void clickEditorAt (juce::Point<int> at) const { editor->mouseDown (mouseEventAt (*editor, at.toFloat())); }

    juce::Image render() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};
} // namespace tv::test
