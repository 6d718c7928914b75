// Reports the processor's cost on 48 kHz audio: the real-time factor (seconds of audio processed per
// second of one core, x_realtime), the time per stereo frame (s_per_frame), and for sixteen mono
// instances the share of one core (core_percent). It reports; it asserts nothing.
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

using Settings = std::initializer_list<std::pair<const char*, float>>;

// Every stage active at typical settings, with one dynamic band at 3 kHz.
const Settings kTypical { { "nr", 12.0f },    { "body", 6.0f },  { "chest", 3.0f },   { "pres", 4.0f },
                          { "air", 6.0f },    { "thr", -25.0f }, { "enh", 50.0f },    { "harshbyp", 0.0f },
                          { "harsh", 20.0f }, { "fq1on", 1.0f }, { "fq1f", 3000.0f }, { "fq1dyn", 1.0f },
                          { "fq1rng", -6.0f } };

// The counters every run reports, for frames of audio processed.
void reportFrames (benchmark::State& st, double framesPerIteration)
{
    const double frames = double (st.iterations()) * framesPerIteration;
    st.counters["x_realtime"] = benchmark::Counter (frames / kRate, benchmark::Counter::kIsRate);
    st.counters["s_per_frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Instances with the settings, each given its own block of the channels per iteration.
void runProcessor (benchmark::State& st, Settings settings, int numInstances = 1, int channels = 2)
{
    const int block = int (st.range (0));
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    std::vector<std::unique_ptr<OrellinProcessor>> instances;
    for (int k = 0; k < numInstances; ++k)
    {
        auto& p = *instances.emplace_back (std::make_unique<OrellinProcessor>());
        for (const auto& [id, value] : settings)
            setParam (p, id, value);
        p.setBusesLayout (layout);
        p.setRateAndBufferSizeDetails (kRate, block);
        p.prepareToPlay (kRate, block);
    }

    const auto source = noiseSource (42);
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    int pos = 0;
    for (auto _ : st)
    {
        for (int k = 0; k < numInstances; ++k)
        {
            for (int c = 0; c < channels; ++c)
                buffer.copyFrom (c, 0, source, (c + k) % 2, pos, block);
            instances[size_t (k)]->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    reportFrames (st, block);
    // Percent of one core: processing time over the audio's duration, times 100.
    st.counters["core_percent"] = benchmark::Counter (double (st.iterations()) * block / kRate / 100.0,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void defaultInstance (benchmark::State& st) { runProcessor (st, {}); }
void noiseReduction12 (benchmark::State& st) { runProcessor (st, { { "nr", 12.0f } }); }
void typicalChain (benchmark::State& st) { runProcessor (st, kTypical); }
// Sixteen mono instances at typical settings: a dialogue mix.
void sixteenMono (benchmark::State& st) { runProcessor (st, kTypical, 16, 1); }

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
    reportFrames (st, block);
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
BENCHMARK (sixteenMono)->Arg (64)->Arg (512);
BENCHMARK (stageTone);
BENCHMARK (stageDenoiser);
BENCHMARK (stageBody);
BENCHMARK (stageCompressor);
BENCHMARK (stageEnhancer);
BENCHMARK (stageTamer);
