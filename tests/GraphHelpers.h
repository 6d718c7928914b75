/*
 * Hosts the equaliser graph on a real processor, without a window, so that tests can drive it and
 * look at the result. Input helpers build events and call the graph's handlers directly, while set
 * and band write through the processor's parameters as a host would. Reading back goes through the
 * graph, so a test sees the values the graph itself works with. Time comes from a field, not the
 * system, and moves only when a test changes it.
 */
#pragma once

#include "EditorHelpers.h"
#include "Processor/OrellinProcessor.h"
#include "editor/Look.h"
#include "eq/FreeEqGraph.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv::test
{
// A processor with the equaliser graph hosted alone at its drawer size, driven by synthesized
// mouse, wheel and key events on a clock the test sets.
struct GraphHarness
{
    static constexpr int kWidth = 1092;
    static constexpr int kHeight = 250;

    std::unique_ptr<OrellinProcessor> processor = std::make_unique<OrellinProcessor>();
    std::unique_ptr<tv::FreeEqGraph> graph;
    juce::uint32 now = 100000; // ms

    explicit GraphHarness (int width = kWidth, int height = kHeight)
    {
        // The graph keeps references into the processor and callbacks that capture this harness,
        // so the harness must stay at its address. Its unique_ptr members and declared destructor
        // rule out copying and moving.
        graph = std::make_unique<tv::FreeEqGraph> (processor->state,
                                                   processor->scope,
                                                   [this] { return processor->sampleRate; });
        graph->soloBand = &processor->soloBand;
        graph->clock = [this] { return now; };
        graph->setBounds (0, 0, width, height);
    }

    // The graph goes first, while the processor state it uses still exists.
    ~GraphHarness() { graph.reset(); }

    tv::GraphPlot plot() const { return graph->plot(); }

    void set (int band, const char* field, float raw) const
    {
        // raw is in the parameter's own units, such as Hz or dB, and is converted to the 0..1
        // range that hosts use. A failed assertion leaves only this function, not the calling
        // test.
        auto* p = processor->state.getParameter (tv::FreeEq::pid (band, field));
        ASSERT_NE (p, nullptr) << field;
        p->setValueNotifyingHost (p->convertTo0to1 (raw));
    }

    float raw (int band, const char* field) const { return graph->read (band, field); }

    // A band switched on with its shape, frequency, gain and Q.
    void band (int b, int type, float freq, float gainDb = 0.0f, float q = 1.0f) const
    {
        set (b, "t", float (type));
        set (b, "f", freq);
        set (b, "g", gainDb);
        set (b, "q", q);
        // Switched on last, so the band is not active with only part of its values set.
        set (b, "on", 1.0f);
    }

    int bandsOn() const
    {
        int n = 0;
        for (int b = 0; b < tv::FreeEqGraph::kBands; ++b)
            n += graph->isOn (b) ? 1 : 0;
        return n;
    }

    juce::MouseEvent event (juce::Point<float> p,
                            juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                            int clicks = 1) const
    {
        return mouseEventAt (*graph, p, mods, clicks);
    }

    // Empty modifiers mean that no button is held, which makes this a hover and not a drag.
    void move (juce::Point<float> p) const { graph->mouseMove (event (p, {})); }
    void down (juce::Point<float> p,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
               int clicks = 1) const
    {
        graph->mouseDown (event (p, mods, clicks));
    }
    void drag (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        graph->mouseDrag (event (p, mods));
    }
    void up (juce::Point<float> p) const { graph->mouseUp (event (p)); }
    void click (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        down (p, mods);
        up (p);
    }
    // Both presses of a double-click, then the double-click itself.
    void doubleClick (juce::Point<float> p) const
    {
        down (p);
        up (p);
        // The click count of 2 marks the second press. The double-click handler is then called by
        // hand, because nothing dispatches events here.
        down (p, juce::ModifierKeys::leftButtonModifier, 2);
        up (p);
        graph->mouseDoubleClick (event (p, juce::ModifierKeys::leftButtonModifier, 2));
    }
    void wheel (juce::Point<float> p, float deltaY) const
    {
        // Zeroes the other fields, so the event carries vertical movement only.
        juce::MouseWheelDetails w {};
        w.deltaY = deltaY;
        graph->mouseWheelMove (event (p, {}), w);
    }
    bool key (int code, juce::ModifierKeys mods = {}) const
    {
        // The result tells whether the graph took the key.
        return graph->keyPressed (juce::KeyPress (code, mods, 0));
    }

    juce::Image render() const
    {
        juce::Image image (juce::Image::ARGB, graph->getWidth(), graph->getHeight(), true);
        juce::Graphics g (image);
        // The background is painted first, so parts that the graph leaves transparent have a known
        // colour in the image.
        g.fillAll (tv::kBg);
        graph->paintEntireComponent (g, false);
        return image;
    }
};
} // namespace tv::test
