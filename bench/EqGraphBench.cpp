// Reports the equaliser graph's cost per frame: one analyzer refresh (compute) and the paint of what
// it repaints in a 1092 x 250 graph, into an image, with all eight bands on, four of them dynamic,
// both overlay traces active and one band showing its pills and readout; and the paint of the
// whole graph, as after a gesture. It reports; it asserts nothing.
#include "Processor/OrellinProcessor.h"
#include "eq/FreeEqGraph.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
struct BandSetting
{
    int type;
    float freq, gainDb, q;
    bool dynamic;
};

constexpr BandSetting kBands[] = {
    { tv::FreeEq::highPass, 80.0f, 0.0f, 2.0f, false }, { tv::FreeEq::lowShelf, 160.0f, -3.0f, 1.0f, false },
    { tv::FreeEq::bell, 400.0f, -4.0f, 2.0f, true },    { tv::FreeEq::bell, 1000.0f, 2.5f, 1.0f, true },
    { tv::FreeEq::bell, 3200.0f, -6.0f, 4.0f, true },   { tv::FreeEq::highShelf, 6000.0f, 3.0f, 1.0f, true },
    { tv::FreeEq::air, 12000.0f, 4.0f, 1.0f, false },   { tv::FreeEq::lowPass, 18000.0f, 0.0f, 1.0f, false },
};

// What each frame runs: the analyzer refresh, the paint, or both; or a paint of the whole graph.
enum Part
{
    computeOnly,
    paintOnly,
    wholeFrame,
    wholeGraph
};

void eqGraph (benchmark::State& st)
{
    const auto part = Part (st.range (0));
    const juce::ScopedJuceInitialiser_GUI gui;
    OrellinProcessor p;
    std::mt19937 rng (11);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    for (auto& ring : p.scope.rings)
        for (auto& s : ring)
            s = noise (rng);

    tv::FreeEqGraph graph (p.state, p.scope, [&p] { return p.sampleRate; });
    graph.soloBand = &p.soloBand;
    graph.dynGainOf = [&p] (int band) { return p.dynEq.dynGainDb[size_t (band)].load(); };
    graph.dynRangeOf = [&graph] (int band)
    { return graph.read (band, "dyn") > 0.5f ? graph.read (band, "rng") : 0.0f; };
    graph.overlays.push_back ({ 0, juce::Colour (0xFFFF9F43), [] { return true; }, [] { return "BODY"; } });
    graph.overlays.push_back ({ 1, juce::Colour (0xFFC77DFF), [] { return true; }, [] { return "BRISEL"; } });

    for (int b = 0; b < tv::FreeEqGraph::kBands; ++b)
    {
        const auto& s = kBands[b];
        graph.set (b, "t", float (s.type));
        graph.set (b, "f", s.freq);
        graph.set (b, "g", s.gainDb);
        graph.set (b, "q", s.q);
        graph.set (b, "on", 1.0f);
        graph.set (b, "dyn", s.dynamic ? 1.0f : 0.0f);
        graph.set (b, "rng", -6.0f);
        p.dynEq.dynGainDb[size_t (b)] = s.dynamic ? -2.0f : 0.0f;
    }
    graph.setBounds (0, 0, 1092, 250);
    graph.hoverBand = graph.focusBand = 4;

    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    // A second of frames lets the analyzer's ballistics settle, so that a paint alone draws the
    // traces a running graph shows.
    for (int i = 0; i < 30; ++i)
        graph.compute();
    for (auto _ : st)
    {
        if (part == computeOnly || part == wholeFrame)
            graph.compute();
        if (part != computeOnly)
        {
            // A frame paints what compute() marks for repainting, as the window does.
            juce::Graphics g (image);
            if (part != wholeGraph)
                g.reduceClipRegion (graph.liveArea());
            graph.paintEntireComponent (g, false);
        }
    }
    benchmark::DoNotOptimize (image.getPixelAt (500, 100));
}
} // namespace

BENCHMARK (eqGraph)
    ->ArgName ("part")
    ->Arg (computeOnly)
    ->Arg (paintOnly)
    ->Arg (wholeFrame)
    ->Arg (wholeGraph)
    ->Unit (benchmark::kMillisecond);
