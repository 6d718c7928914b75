// Reports the processor's cost as a real-time factor: seconds of 48 kHz stereo audio processed per
// second of one core. It reports; it asserts nothing.
#include "Processor/OrellinProcessor.h"
#include "dsp/DspMath.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <random>

namespace
{
constexpr double kRate = 48000.0;

void setParam (OrellinProcessor& p, const char* id, float plain)
{
    auto* param = p.state.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// A second of noise-like stereo input, played in a loop.
juce::AudioBuffer<float> noiseSource (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    juce::AudioBuffer<float> source (2, int (kRate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, noise (rng));
    return source;
}

void runProcessor (benchmark::State& st, std::initializer_list<std::pair<const char*, float>> settings)
{
    const int block = int (st.range (0));
    OrellinProcessor p;
    for (const auto& [id, value] : settings)
        setParam (p, id, value);
    p.setRateAndBufferSizeDetails (kRate, block);
    p.prepareToPlay (kRate, block);

    const auto source = noiseSource (42);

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

// Every stage active at typical settings.
void typicalChain (benchmark::State& st)
{
    runProcessor (st,
                  { { "nr", 12.0f },
                    { "body", 6.0f },
                    { "chest", 3.0f },
                    { "pres", 4.0f },
                    { "air", 6.0f },
                    { "thr", -25.0f },
                    { "enh", 50.0f },
                    { "harshbyp", 0.0f },
                    { "harsh", 20.0f } });
}

// One stage alone on 48 kHz stereo blocks of 512: the stage gets both channels of the block in place.
using StageRun = std::function<void (float* const* channels, int numSamples)>;

void runStage (benchmark::State& st, const StageRun& process)
{
    constexpr int block = 512;
    const auto source = noiseSource (7);

    juce::AudioBuffer<float> buffer (2, block);
    int pos = 0;
    // Stages always run under the processor's denormal flush.
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : st)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        process (buffer.getArrayOfWritePointers(), block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    st.counters["x_realtime"] =
        benchmark::Counter (double (st.iterations()) * block / kRate, benchmark::Counter::kIsRate);
}

void stageTone (benchmark::State& st)
{
    tv::ToneStages tone;
    tone.prepare (kRate);
    tone.setHighPass (80.0f);
    tone.setShelves (3.0f, 4.0f, 6.0f);
    runStage (st,
              [&] (float* const* ch, int n)
              {
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < n; ++i)
                          ch[c][i] = tone.processShelves (c, tone.processHighPass (c, ch[c][i]));
              });
}

void stageDenoiser (benchmark::State& st)
{
    std::array<Denoiser, 2> d;
    for (auto& x : d)
        x.prepare (kRate);
    const float floorGain = tv::dbToGain (-12.0f);
    runStage (st,
              [&] (float* const* ch, int n)
              {
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < n; ++i)
                          ch[c][i] = d[size_t (c)].process (ch[c][i], floorGain);
              });
}

void stageBody (benchmark::State& st)
{
    std::array<tv::BodyTracker, 2> body;
    for (auto& b : body)
        b.prepare (kRate);
    const auto settings = tv::BodyTracker::Settings::make (6.0f, 1.0f);
    runStage (st,
              [&] (float* const* ch, int n)
              {
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < n; ++i)
                          ch[c][i] += body[size_t (c)].process (ch[c][i], settings);
              });
}

void stageCompressor (benchmark::State& st)
{
    tv::Compressor comp;
    comp.prepare (kRate);
    comp.setBlock (-25.0f, true, 1.0f, 0);
    runStage (st,
              [&] (float* const* ch, int n)
              {
                  for (int i = 0; i < n; ++i)
                  {
                      const float g = comp.process (std::max (std::abs (ch[0][i]), std::abs (ch[1][i])));
                      ch[0][i] *= g;
                      ch[1][i] *= g;
                  }
              });
}

void stageEnhancer (benchmark::State& st)
{
    std::array<tv::Enhancer, 2> enh;
    for (auto& e : enh)
        e.prepare (kRate);
    const float amount = tv::Enhancer::wetFromPercent (50.0f);
    const float s = tv::Enhancer::sibilanceStrength (0.0f, 50.0f);
    std::vector<float> amounts (512, amount), added (512);
    runStage (st,
              [&] (float* const* ch, int n)
              { tv::Enhancer::processBlock (enh.data(), ch, 2, n, amounts.data(), s, added.data()); });
}

void stageTamer (benchmark::State& st)
{
    std::array<tv::Tamer, 2> tamer;
    for (auto& t : tamer)
        t.prepare (kRate);
    const auto settings = tv::Tamer::Settings::make (20.0f, 0.0f);
    runStage (st, [&] (float* const* ch, int n) { tv::Tamer::processBlock (tamer.data(), ch, 2, n, settings); });
}
} // namespace

BENCHMARK (defaultInstance)->Arg (64)->Arg (512);
BENCHMARK (noiseReduction12)->Arg (64)->Arg (512);
BENCHMARK (typicalChain)->Arg (64)->Arg (512);
BENCHMARK (stageTone);
BENCHMARK (stageDenoiser);
BENCHMARK (stageBody);
BENCHMARK (stageCompressor);
BENCHMARK (stageEnhancer);
BENCHMARK (stageTamer);
