#pragma once

#include "dsp/DynEq.h"
#include "dsp/Scope.h"
#include "editor/Editor.h"
#include "eq/DynPanel.h"
#include "eq/FreeEqGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tv
{
// The plug-in's window content: the control panel on top and, below it, a drawer with the EQ graph
// and the band panel that hangs under the selected band. The open state lives in the processor so
// that it survives the window and travels with the plug-in's state.
class EqDrawer : public juce::AudioProcessorEditor
{
public:
    static constexpr int kGraphHeight = 250;
    static constexpr int kWidthWithPanel = 850;
    static constexpr int kExtraWithPanel = 324;
    static constexpr int kPanelGap = 4;    // between the graph and the band panel
    static constexpr int kHintHeight = 66; // the strip the band panel or its hint occupies
    static constexpr int kPlaceMs = 66;
    static constexpr int kMargin = 10;
    static constexpr int kStartupComputes = 12;

    EqDrawer (juce::AudioProcessor& processor,
              Editor* editor,
              juce::AudioProcessorValueTreeState& state,
              Scope& scope,
              std::function<double()> sampleRate,
              std::atomic<bool>& eqOpen,
              std::atomic<int>* soloBand,
              DynEq* dynEq);
    ~EqDrawer() override;

    void select (int band);
    void layout();
    void place();
    // Where the band panel goes for a band handle at graph x, with the drawer and panel widths.
    static int panelX (float handleX, int drawerWidth, int panelWidth);
    bool isOpen() const { return eqOpen.load(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

    struct Tick : juce::Timer
    {
        EqDrawer* drawer = nullptr;
        void timerCallback() override { drawer->place(); }
    };

    // Declared first so that it outlives everything that draws with it: the toggle, the graph and
    // the band panel (the editor has its own).
    Look look;
    Tick tick;
    std::unique_ptr<Editor> editor;
    FreeEqGraph graph;
    juce::TextButton toggle;
    std::atomic<bool>& eqOpen;
    std::unique_ptr<DynPanel> panel;

private:
    juce::AudioProcessorValueTreeState& state;

    float raw (int band, const char* field) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EqDrawer)
};
} // namespace tv
