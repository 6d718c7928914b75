/*
 * Stacks the main editor, an EQ graph below it and, when a dynamic EQ engine is given, a DynPanel
 * under the graph. The toggle writes the shared open flag and calls layout(), which sizes the
 * window; a band chosen in the graph reaches select(), which binds the panel. place() positions or
 * retires the panel and is reached from resizing, selection, the panel's own layout and a timer,
 * so the panel follows a handle that moves. Without an engine there is no panel and the timer is
 * not started.
 */
#include "eq/EqDrawer.h"

#include "dsp/FreeEq.h"
#include "editor/Look.h"

namespace tv
{
namespace
{
const juce::String kOpenText = juce::String::fromUTF8 ("EQ \xe2\x96\xb4");
const juce::String kClosedText = juce::String::fromUTF8 ("EQ \xe2\x96\xbe");
} // namespace

EqDrawer::EqDrawer (juce::AudioProcessor& owner,
                    Editor* mainEditor,
                    juce::AudioProcessorValueTreeState& parameters,
                    Scope& scope,
                    std::function<double()> sampleRate,
                    std::atomic<bool>& open,
                    std::atomic<int>* soloBand,
                    DynEq* dynEq) :
    juce::AudioProcessorEditor (owner),
    editor (mainEditor), graph (parameters, scope, std::move (sampleRate), "fq"), eqOpen (open), state (parameters)
{
    setLookAndFeel (&look);
    // The timer callback uses this pointer unchecked, so it is set before the timer can start.
    tick.drawer = this;
    addAndMakeVisible (*editor);
    addChildComponent (graph);
    graph.soloBand = soloBand;

    if (dynEq != nullptr)
    {
        panel = std::make_unique<DynPanel> (parameters, *dynEq);
        addChildComponent (*panel);
        graph.dynGainOf = [dynEq] (int band)
        { return dynEq->dynGainDb[size_t (band)].load (std::memory_order_relaxed); };
        graph.dynRangeOf = [this] (int band) { return raw (band, "dyn") > 0.5f ? raw (band, "rng") : 0.0f; };
        graph.onSelect = [this] (int band) { select (band); };
        panel->onLayout = [this] { place(); };
        // A value typed into the band panel is one step of the graph's undo.
        panel->onBandEdit = [this] { graph.undo.push (state); };
        tick.startTimer (kPlaceMs);
    }

    toggle.setColour (juce::TextButton::buttonColourId, kPanel);
    toggle.setColour (juce::TextButton::buttonOnColourId, kCyan);
    toggle.setColour (juce::TextButton::textColourOffId, kCream.withAlpha (juce::uint8 (0xE6)));
    toggle.setColour (juce::TextButton::textColourOnId, kBg);
    toggle.setClickingTogglesState (true);
    toggle.setToggleState (eqOpen.load(), juce::dontSendNotification);
    toggle.onClick = [this]
    {
        // The button has already flipped when onClick runs, so this stores the new state.
        eqOpen.exchange (toggle.getToggleState());
        layout();
    };
    addAndMakeVisible (toggle);

    layout();
    // The analyzer's smoothing starts from the present spectrum rather than from silence.
    for (int i = 0; i < kStartupComputes; ++i)
        graph.compute();
}

EqDrawer::~EqDrawer()
{
    tick.stopTimer();
    setLookAndFeel (nullptr);
}

float EqDrawer::raw (int band, const char* field) const
{
    const auto* p = state.getParameter (FreeEq::pid (band, field));
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

void EqDrawer::select (int band)
{
    if (panel == nullptr)
        return;
    // A closed drawer binds no band, whatever the graph reports.
    panel->bindBand (eqOpen.load() ? band : -1);
    if (panel->band < 0)
        panel->setVisible (false);
    else
    {
        // The panel must be visible before its layout(), because that calls place(), which
        // positions only a visible panel.
        panel->setVisible (true);
        panel->layout();
    }
    place();
}

void EqDrawer::layout()
{
    const bool open = eqOpen.load();
    const auto text = open ? kOpenText : kClosedText;
    if (toggle.getButtonText() != text)
        toggle.setButtonText (text);
    graph.setVisible (open);

    const int width = std::max (editor->getWidth(), open && panel != nullptr ? kWidthWithPanel : 0);
    // Open with the panel, the extra 324 px hold the graph's 250, a gap of 4 and the panel's 62,
    // with 8 left below.
    const int extra = open ? (panel != nullptr ? kExtraWithPanel : kGraphHeight) : 0;
    setSize (width, editor->getHeight() + extra);
    // setSize() calls resized() only when the size changes, so it is called here for the other
    // cases.
    resized();
    toggle.toFront (false);
}

void EqDrawer::resized()
{
    const int top = editor->getHeight();
    editor->setTopLeftPosition (0, 0);
    toggle.setBounds (60, top - 26, 70, 20);
    graph.setBounds (0, top, getWidth(), kGraphHeight);
    place();
}

int EqDrawer::panelX (float handleX, int drawerWidth, int panelWidth)
{
    const int x = juce::roundToInt (handleX) - panelWidth / 2;
    // For a 256 px panel in an 850 px drawer the limit is 584: a handle at 500 gives 372 and one
    // at 840 gives 584. The 830 px panel has the limit 10, so it stays at the margin.
    const int rightLimit = std::max (kMargin, drawerWidth - panelWidth - kMargin);
    return x < kMargin ? kMargin : std::min (x, rightLimit);
}

void EqDrawer::place()
{
    if (panel == nullptr)
        return;
    const bool wasVisible = panel->isVisible();
    if (wasVisible && (!eqOpen.load() || panel->band < 0 || raw (panel->band, "on") <= 0.5f))
    {
        panel->bindBand (-1);
        panel->setVisible (false);
        // The next press on any band, this one included, selects it again.
        graph.selectedBand = -1;
    }
    if (panel->isVisible())
    {
        const auto c = graph.centre (panel->band);
        const juce::Point<int> at (panelX (c.x + float (graph.getX()), getWidth(), panel->getWidth()),
                                   editor->getHeight() + kGraphHeight + kPanelGap);
        if (panel->getPosition() != at)
            panel->setTopLeftPosition (at);
    }
    // The hint is painted only while the panel is hidden, so hiding it here needs a repaint.
    if (panel->isVisible() != wasVisible)
        repaint();
}

void EqDrawer::paint (juce::Graphics& g)
{
    g.fillAll (kBg);
    if (panel == nullptr || !eqOpen.load() || panel->isVisible())
        return;
    g.setColour (kCream.withAlpha (juce::uint8 (0x59)));
    g.setFont (juce::Font (kSmallText));
    g.drawText ("Click a band to see its controls here  -  DYN makes it dynamic",
                juce::Rectangle<int> (0, editor->getHeight() + kGraphHeight, getWidth(), kHintHeight),
                juce::Justification::centred,
                false);
}
} // namespace tv
