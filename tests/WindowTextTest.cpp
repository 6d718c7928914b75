// The window's smallest texts, measured where they are drawn at the 75 % zoom: their capitals and
// digits stay at least 6 px tall.
#include "EditorHelpers.h"
#include "editor/ScaledEditor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
// The height of the text in a box: the rows whose strongest contrast with the box's usual colour
// (its median brightness) reaches half of the strongest contrast in the box.
int glyphHeight (const juce::Image& image, juce::Rectangle<int> box)
{
    box = box.getIntersection (image.getBounds());
    std::vector<float> all;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            all.push_back (image.getPixelAt (x, y).getPerceivedBrightness());
    if (all.empty())
        return 0;
    auto sorted = all;
    std::nth_element (sorted.begin(), sorted.begin() + long (sorted.size() / 2), sorted.end());
    const float usual = sorted[sorted.size() / 2];

    std::vector<float> rowContrast (size_t (box.getHeight()), 0.0f);
    for (size_t i = 0; i < all.size(); ++i)
    {
        auto& row = rowContrast[i / size_t (box.getWidth())];
        row = std::max (row, std::abs (all[i] - usual));
    }
    const float strongest = *std::max_element (rowContrast.begin(), rowContrast.end());
    int first = -1, last = -1;
    for (int r = 0; r < int (rowContrast.size()); ++r)
        if (strongest > 0.1f && rowContrast[size_t (r)] >= strongest / 2.0f)
        {
            first = first < 0 ? r : first;
            last = r;
        }
    return first < 0 ? 0 : last - first + 1;
}
} // namespace

TEST (WindowText, NoTextIsLowerThanSixPixelsAtThreeQuarters)
{
    constexpr float kZoom = 0.75f;
    OrellinProcessor processor;
    processor.eqOpen = true;
    for (const auto& [id, value] :
         { std::pair { "fq1on", 1.0f }, { "fq1f", 1000.0f }, { "fq1g", 6.0f }, { "body", 4.0f } })
        if (auto* p = processor.state.getParameter (id))
            p->setValueNotifyingHost (p->convertTo0to1 (value));

    tv::ScaledEditor window (processor, processor.createEditor(), kZoom, juce::File());
    auto& drawer = dynamic_cast<tv::EqDrawer&> (*window.inner);
    auto& editor = *drawer.editor;
    auto& graph = drawer.graph;
    graph.selectedBand = graph.focusBand = 0;
    drawer.select (0);
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);

    // Boxes in the drawer's own pixels, as the window shows them scaled below its bar.
    const auto onWindow = [&] (juce::Rectangle<float> r)
    { return r.transformedBy (drawer.getTransform()).getSmallestIntegerContainer(); };
    const auto inGraph = [&] (juce::Rectangle<float> r) { return onWindow (r + graph.getPosition().toFloat()); };
    const auto plot = graph.plot();
    const auto meter = editor.meterBounds.toFloat();
    const float tick15 = meter.getY() + meter.getHeight() * 15.0f / 18.0f;

    struct Text
    {
        const char* name;
        juce::Rectangle<int> box;
    };
    const Text texts[] = {
        { "gain grid label +12", inGraph ({ 18.0f, plot.yOfGain (12.0) - 6.0f, 24.0f, 12.0f }) },
        { "frequency grid label 1k", inGraph ({ plot.xOf (1000.0) - 20.0f, plot.bottom() + 3.0f, 40.0f, 12.0f }) },
        { "level label -40", inGraph ({ plot.right() - 30.0f, plot.yOfLevel (-40.0) - 7.0f, 28.0f, 14.0f }) },
        { "meter scale 15", onWindow ({ meter.getX() - 25.0f, tick15 - 6.0f, 19.0f, 12.0f }) },
        // Inside the outlines of a switch and a pill, which would count as ink.
        { "mini switch HIGH", onWindow (editor.minis.front().button->getBounds().toFloat()).reduced (2) },
        { "bypass pill", inGraph (plot.bypassPill (graph.centre (0))).reduced (2) },
        { "overlay label BODY", inGraph ({ 54.0f, plot.bottom() - 18.0f, 40.0f, 13.0f }) },
        { "band panel frequency",
          onWindow (drawer.panel->frequencyField.getBounds().toFloat() + drawer.panel->getPosition().toFloat()) },
    };
    for (const auto& t : texts)
    {
        const int height = glyphHeight (image, t.box);
        std::cout << "glyph height at 75 %: " << t.name << " " << height << " px\n";
        EXPECT_GE (height, 6) << t.name << " in " << t.box.toString();
    }
}
