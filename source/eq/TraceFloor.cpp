#include "eq/TraceFloor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv
{
void TraceFloor::reset (const GraphPlot& p, juce::Colour frameColour)
{
    plot = p;
    left = int (p.x);
    right = int (p.right());
    bottom = int (p.bottom());
    usable = frameColour.isOpaque() && float (left) == p.x && float (right) == p.right() && float (bottom) == p.bottom()
             && right > left && float (bottom) > p.y;
    frame = frameColour.getPixelARGB();
    rows.clear();
    columns.clear();
    fills.clear();
    if (usable)
        deepest.assign (size_t (right - left), -std::numeric_limits<float>::infinity());
}

void TraceFloor::addRow (int y, juce::Colour colour) { rows.push_back ({ y, colour.getPixelARGB() }); }

void TraceFloor::addColumn (int x, juce::Colour colour) { columns.push_back ({ x, colour.getPixelARGB() }); }

void TraceFloor::addTrace (const std::array<float, GraphPlot::kPoints>& levels, juce::Colour fill)
{
    fills.push_back (fill.getPixelARGB());
    if (!usable)
        return;
    // Each column takes the lower end of every segment that reaches into it.
    const int last = right - left - 1;
    float x0 = plot.pointX (0) - float (left), y0 = plot.yOfLevel (levels[0]);
    for (int i = 1; i < GraphPlot::kPoints; ++i)
    {
        const float x1 = plot.pointX (i) - float (left), y1 = plot.yOfLevel (levels[size_t (i)]);
        // x runs from 0 upwards, so truncation floors; a segment ending on a column's left edge
        // also counts for that column, which only lowers the floor.
        const float low = std::max (y0, y1);
        const int to = std::min (int (x1), last);
        for (int c = std::min (int (x0), last); c <= to; ++c)
            deepest[size_t (c)] = std::max (deepest[size_t (c)], low);
        x0 = x1;
        y0 = y1;
    }
}

juce::Colour TraceFloor::under (const Line* row, const Line* column) const
{
    // The renderer's own integer blends, in painting order, so that the floor matches the pixels
    // the full fills would leave.
    auto p = frame;
    if (row != nullptr)
        p.blend (row->colour);
    if (column != nullptr)
        p.blend (column->colour);
    for (const auto& fill : fills)
        p.blend (fill);
    return juce::Colour (p);
}

bool TraceFloor::paint (juce::Graphics& g)
{
    const int n = right - left;
    if (!usable || fills.empty())
    {
        floorTop.assign (size_t (std::max (0, n)), bottom);
        return false;
    }

    // A stroke pixel lies within kClearance of its polyline in any direction, so a column's floor
    // starts kClearance below the lowest trace in the columns around it.
    floorTop.resize (size_t (n));
    bool any = false;
    for (int c = 0; c < n; ++c)
    {
        float low = -std::numeric_limits<float>::infinity();
        for (int k = std::max (0, c - kClearance); k <= std::min (n - 1, c + kClearance); ++k)
            low = std::max (low, deepest[size_t (k)]);
        // The levels' y lie inside the plot, so truncation floors; the row below low is safe.
        const int top = std::isfinite (low) ? int (low) + 1 + kClearance : bottom;
        // The renderer pulls an edge on the right border in by a fraction of a pixel, so the
        // fills never quite cover the last column: it stays theirs.
        floorTop[size_t (c)] = c == n - 1 ? bottom : std::min (top, bottom);
        any = any || floorTop[size_t (c)] < bottom;
    }
    if (!any)
        return false;

    shape.clear();
    shape.preallocateSpace (6 * n + 16);
    shape.startNewSubPath (float (left), float (bottom));
    shape.lineTo (float (left), float (floorTop[0]));
    for (int c = 1; c < n; ++c)
        if (floorTop[size_t (c)] != floorTop[size_t (c - 1)])
        {
            shape.lineTo (float (left + c), float (floorTop[size_t (c - 1)]));
            shape.lineTo (float (left + c), float (floorTop[size_t (c)]));
        }
    shape.lineTo (float (right), float (floorTop[size_t (n - 1)]));
    shape.lineTo (float (right), float (bottom));
    shape.closeSubPath();
    // Opaque: the renderer writes these pixels instead of blending them.
    g.setColour (under (nullptr, nullptr));
    g.fillPath (shape);

    // The grid lines the fills cover, rows before columns as the grid was painted.
    for (const auto& column : columns)
        if (column.at >= left && column.at < right && rowOf (column.at) < bottom)
        {
            g.setColour (under (nullptr, &column));
            g.fillRect (column.at, rowOf (column.at), 1, bottom - rowOf (column.at));
        }
    for (const auto& row : rows)
    {
        if (row.at < int (plot.y) || row.at >= bottom)
            continue;
        g.setColour (under (&row, nullptr));
        for (int c = 0; c < n;)
        {
            if (floorTop[size_t (c)] > row.at)
            {
                ++c;
                continue;
            }
            const int start = c;
            while (c < n && floorTop[size_t (c)] <= row.at)
                ++c;
            g.fillRect (left + start, row.at, c - start, 1);
        }
        for (const auto& column : columns)
            if (column.at >= left && column.at < right && rowOf (column.at) <= row.at)
            {
                g.setColour (under (&row, &column));
                g.fillRect (column.at, row.at, 1, 1);
            }
    }
    return true;
}

void TraceFloor::closeAbove (juce::Path& path) const
{
    const int n = right - left;
    if (n <= 0 || size_t (n) != floorTop.size())
    {
        path.lineTo (plot.right(), plot.bottom());
        path.lineTo (plot.x, plot.bottom());
        path.closeSubPath();
        return;
    }
    path.lineTo (float (right), float (floorTop[size_t (n - 1)]));
    for (int c = n - 1; c > 0; --c)
        if (floorTop[size_t (c)] != floorTop[size_t (c - 1)])
        {
            path.lineTo (float (left + c), float (floorTop[size_t (c)]));
            path.lineTo (float (left + c), float (floorTop[size_t (c - 1)]));
        }
    path.lineTo (float (left), float (floorTop[0]));
    path.closeSubPath();
}
} // namespace tv
