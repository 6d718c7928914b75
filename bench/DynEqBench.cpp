// Reports the equaliser's cost as a real-time factor on 48 kHz stereo noise: alone with eight
// dynamic bells, and inside the whole processor. It reports; it asserts nothing.
#include "Processor/OrellinProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double kRate = 48000.0;

void setParam (OrellinProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.state.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Eight dynamic bells spread over the voice range, an automatic threshold each, so that every
// band detects, moves its gain and filters.
void setDynamicBells (OrellinProcessor& p)
{
    for (int b = 0; b < tv::DynEq::kBands; ++b)
    {
        setParam (p, tv::FreeEq::pid (b, "on"), 1.0f);
        setParam (p, tv::FreeEq::pid (b, "f"), 100.0f * float (1 << b) * 0.75f);
        setParam (p, tv::FreeEq::pid (b, "g"), 2.0f);
        setParam (p, tv::FreeEq::pid (b, "q"), 2.0f);
        setParam (p, tv::FreeEq::pid (b, "dyn"), 1.0f);
        setParam (p, tv::FreeEq::pid (b, "rng"), -6.0f);
    }
}

juce::AudioBuffer<float> noiseSource()
{
    // A second of noise with a slow level swing, played in a loop.
    std::mt19937 rng (42);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> source (2, int (kRate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, noise (rng) * (1.2f + std::sin (float (i) * 0.0005f)));
    return source;
}

template <typename Process>
void runLoop (benchmark::State& st, int block, Process&& process)
{
    const auto source = noiseSource();
    juce::AudioBuffer<float> buffer (2, block);
    int pos = 0;
    for (auto _ : st)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    st.SetItemsProcessed (int64_t (st.iterations()) * block);
    st.counters["x_realtime"] =
        benchmark::Counter (double (st.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}

void dynEqEightDynamicBells (benchmark::State& st)
{
    const int block = int (st.range (0));
    OrellinProcessor p;
    setDynamicBells (p);
    auto& eq = p.dynEq;
    eq.attach (p.state);
    eq.prepare (kRate);
    runLoop (st,
             block,
             [&] (juce::AudioBuffer<float>& buffer)
             { eq.process (buffer.getArrayOfWritePointers(), 2, buffer.getNumSamples()); });
}

void processorEightDynamicBells (benchmark::State& st)
{
    const int block = int (st.range (0));
    OrellinProcessor p;
    setDynamicBells (p);
    p.setRateAndBufferSizeDetails (kRate, block);
    p.prepareToPlay (kRate, block);
    juce::MidiBuffer midi;
    runLoop (st, block, [&] (juce::AudioBuffer<float>& buffer) { p.processBlock (buffer, midi); });
}
} // namespace

BENCHMARK (dynEqEightDynamicBells)->Arg (64)->Arg (512);
BENCHMARK (processorEightDynamicBells)->Arg (64)->Arg (512);
