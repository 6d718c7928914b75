// Reports the processor's cost as a real-time factor: seconds of 48 kHz stereo audio processed per
// second of one core. It reports; it asserts nothing.
#include "Processor/OrellinProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double kRate = 48000.0;

void setParam (OrellinProcessor& p, const char* id, float plain)
{
    auto* param = p.state.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void runProcessor (benchmark::State& st, std::initializer_list<std::pair<const char*, float>> settings)
{
    const int block = int (st.range (0));
    OrellinProcessor p;
    for (const auto& [id, value] : settings)
        setParam (p, id, value);
    p.setRateAndBufferSizeDetails (kRate, block);
    p.prepareToPlay (kRate, block);

    // A second of noise-like input, played in a loop.
    std::mt19937 rng (42);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> source (2, int (kRate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, noise (rng));

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : st)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        p.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    // Items are seconds of audio: items_per_second is the real-time factor.
    st.SetItemsProcessed (int64_t (st.iterations()) * block);
    st.counters["x_realtime"] =
        benchmark::Counter (double (st.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}

void defaultInstance (benchmark::State& st) { runProcessor (st, {}); }
void noiseReduction12 (benchmark::State& st) { runProcessor (st, { { "nr", 12.0f } }); }
} // namespace

BENCHMARK (defaultInstance)->Arg (64)->Arg (512);
BENCHMARK (noiseReduction12)->Arg (64)->Arg (512);
