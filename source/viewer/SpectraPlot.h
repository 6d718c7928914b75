#pragma once

#include "dsp/EqMatch.h"
#include "eq/GraphPlot.h"
#include "viewer/ViewerModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tv
{
// Every instance's spectrum on one log-frequency axis (30 Hz to 20 kHz, the table's 160 points),
// each in its own colour: the live trace thin and translucent, the slow average bold beside it,
// the reference with a faint fill below its average and the chosen instance a little bolder. A
// legend names what is drawn. While a match is proposed, the chosen instance's average as the
// match would change it is drawn dashed.
class SpectraPlot : public juce::Component
{
public:
    static constexpr int kLevelLines[] = { -24, -36, -48, -60, -72, -84 };

    static juce::Colour colourOf (int index);

    explicit SpectraPlot (const ViewerModel& model);

    // The bands a proposed match would add to the chosen instance, or none.
    void setProposal (std::optional<std::vector<EqMatch::Band>> bands);

    void paint (juce::Graphics& g) override;

    GraphPlot plot() const noexcept { return GraphPlot::of (float (getWidth()), float (getHeight())); }
    // The path a level curve of the table's points takes on the plot.
    static juce::Path tracePath (const GraphPlot& plot, const float* levelsDb);

private:
    void paintGrid (juce::Graphics& g, const GraphPlot& area) const;
    void paintLegend (juce::Graphics& g, const GraphPlot& area) const;

    const ViewerModel& model;
    std::optional<std::vector<EqMatch::Band>> proposal;
};
} // namespace tv
