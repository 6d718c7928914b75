#pragma once

#include "eq/GraphPlot.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace tv
{
// The analyzer's translucent fills reach from each trace down to the plot's bottom, so the pixels
// low in the plot are blended once per trace. The floor is the part of the plot that lies so far
// below every trace that each fill covers it fully and no stroke reaches it, cut to whole pixels
// column by column. It is painted once, opaque, in the colour the stacked fills leave there (the
// renderer's own blends over the frame and grid beneath), and each fill then covers only what lies
// between its trace and the floor. The pixels come out as the full fills give them as long as a
// component pixel is a whole number of device pixels; the caller keeps the full fills otherwise.
class TraceFloor
{
public:
    // How far a trace's stroke may touch pixels beyond its polyline: a miter reaches 3.5 stroke
    // widths (1.2 px) from a vertex, antialiasing one pixel more.
    static constexpr int kClearance = 6;

    // Starts a floor under nothing in the plot, over the frame's opaque colour. A floor without
    // traces, or over a frame that is not opaque or a plot off whole pixels, stays empty.
    void reset (const GraphPlot& plot, juce::Colour frame);
    // What is painted over the frame before the traces: whole-pixel grid lines, the rows first.
    void addRow (int y, juce::Colour colour);
    void addColumn (int x, juce::Colour colour);
    // A trace in painting order: its levels at the display points and its fill colour.
    void addTrace (const std::array<float, GraphPlot::kPoints>& levels, juce::Colour fill);

    // Fixes the floor's top edge and paints the floor; true when there is one.
    bool paint (juce::Graphics& g);
    // Closes a path that runs along a trace from the plot's left to its right edge down to the
    // floor, with the same whole-pixel edge as the floor's top.
    void closeAbove (juce::Path& path) const;

private:
    struct Line
    {
        int at = 0;
        juce::PixelARGB colour;
    };
    // The colour the fills leave over a pixel of the frame, optionally under a row and a column.
    juce::Colour under (const Line* row, const Line* column) const;
    int rowOf (int column) const noexcept { return floorTop[size_t (column - left)]; }

    GraphPlot plot;
    int left = 0, right = 0, bottom = 0;
    bool usable = false;
    juce::PixelARGB frame;
    std::vector<Line> rows, columns;
    std::vector<juce::PixelARGB> fills;
    // Per column: the lowest y any trace reaches near it, then the first row of the floor (the
    // plot's bottom when the column has none).
    std::vector<float> deepest;
    std::vector<int> floorTop;
    juce::Path shape;
};
} // namespace tv
