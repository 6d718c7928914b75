// Reports the cost of the chain and of each of its stages at typical settings on 48 kHz stereo
// noise, at blocks of 64 and 512: ns_per_frame is CPU nanoseconds per stereo frame, x_realtime the
// real-time factor. sixteenMono reports sixteen mono instances as a share of one core in percent.
// It reports; it asserts nothing.
#include "Processor/OrellinProcessor.h"
#include "dsp/DspMath.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <functional>
#include <memory>
#include <random>

namespace
{
constexpr double kRate = 48000.0;

using Settings = std::vector<std::pair<juce::String, float>>;

// nr 12, body 6, chest 3, pres 4, air 6, thr -25, enh 50, Tame active at 20, one dynamic band at 3 kHz.
const Settings kTypical { { "nr", 12.0f },    { "body", 6.0f },  { "chest", 3.0f },   { "pres", 4.0f },
                          { "air", 6.0f },    { "thr", -25.0f }, { "enh", 50.0f },    { "harshbyp", 0.0f },
                          { "harsh", 20.0f }, { "fq1on", 1.0f }, { "fq1f", 3000.0f }, { "fq1dyn", 1.0f },
                          { "fq1rng", -6.0f } };

// CPU time of this thread: a loaded machine steals wall time, not this.
double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return double (t.tv_sec) + 1.0e-9 * double (t.tv_nsec);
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

std::unique_ptr<OrellinProcessor> makeProcessor (const Settings& settings, int channels, int block)
{
    auto p = std::make_unique<OrellinProcessor>();
    for (const auto& [id, value] : settings)
    {
        auto* param = p->state.getParameter (id);
        jassert (param != nullptr);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p->setBusesLayout (layout);
    p->setRateAndBufferSizeDetails (kRate, block);
    p->prepareToPlay (kRate, block);
    return p;
}

// One run processes both channels of a block in place. A maker builds a prepared stage for a block size.
using Run = std::function<void (float* const* channels, int numSamples)>;
using Maker = Run (*) (int block);

Run chain (const Settings& settings, int block)
{
    std::shared_ptr<OrellinProcessor> p = makeProcessor (settings, 2, block);
    return [p, midi = juce::MidiBuffer()] (float* const* ch, int n) mutable
    {
        juce::AudioBuffer<float> buffer (ch, 2, n);
        p->processBlock (buffer, midi);
    };
}

Run typicalChain (int block) { return chain (kTypical, block); }
Run typicalVoiceChain (int block)
{
    auto settings = kTypical;
    settings.emplace_back ("nrmode", 1.0f);
    return chain (settings, block);
}
Run defaultChain (int block) { return chain ({}, block); }

// The typical chain while automation rides the tone knobs: body, presence and high-pass move a
// little every block, so their glides never settle.
Run ridingChain (int block)
{
    std::shared_ptr<OrellinProcessor> p = makeProcessor (kTypical, 2, block);
    const std::array<std::pair<juce::RangedAudioParameter*, float>, 3> ridden {
        { { p->state.getParameter ("body"), 6.0f },
          { p->state.getParameter ("pres"), 4.0f },
          { p->state.getParameter ("hpf"), 80.0f } }
    };
    return [p, ridden, up = false, midi = juce::MidiBuffer()] (float* const* ch, int n) mutable
    {
        up = !up;
        for (const auto& [param, value] : ridden)
            param->setValueNotifyingHost (param->convertTo0to1 (value + (up ? 0.5f : 0.0f)));
        juce::AudioBuffer<float> buffer (ch, 2, n);
        p->processBlock (buffer, midi);
    };
}

// Runs one per-sample stage on each channel.
template <typename Stage, typename Step>
Run perChannel (std::shared_ptr<std::array<Stage, 2>> stages, Step step)
{
    return [stages, step] (float* const* ch, int n)
    {
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ch[c][i] = step ((*stages)[c], int (c), ch[c][i]);
    };
}

Run highPassAndShelves (int)
{
    auto tone = std::make_shared<tv::ToneStages>();
    tone->prepare (kRate);
    tone->setHighPass (80.0f);
    tone->setShelves (3.0f, 4.0f, 6.0f);
    return [tone] (float* const* ch, int n)
    {
        tone->runHighPass (ch, 2, n);
        tone->runShelves (ch, 2, n);
    };
}

Run denoiserWith (Denoiser::Law law)
{
    auto d = std::make_shared<std::array<Denoiser, 2>>();
    for (auto& x : *d)
    {
        x.prepare (kRate);
        x.jumpToLaw (law);
    }
    const float floorGain = tv::dbToGain (-12.0f);
    return perChannel (d, [floorGain] (Denoiser& s, int, float x) { return s.process (x, floorGain); });
}

Run denoiser (int) { return denoiserWith (Denoiser::Law::classic); }
Run denoiserVoice (int) { return denoiserWith (Denoiser::Law::voice); }

Run body (int block)
{
    auto b = std::make_shared<std::array<tv::BodyTracker, 2>>();
    for (auto& x : *b)
        x.prepare (kRate);
    const auto settings = tv::BodyTracker::Settings::make (6.0f, 1.0f);
    auto added = std::make_shared<std::vector<float>> (size_t (block));
    return [b, settings, added] (float* const* ch, int n)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            (*b)[c].processBlock (ch[c], added->data(), n, settings);
            for (int i = 0; i < n; ++i)
                ch[c][i] += (*added)[size_t (i)];
        }
    };
}

Run compressor (int block)
{
    auto comp = std::make_shared<tv::Compressor>();
    comp->prepare (kRate);
    comp->setBlock (-25.0f, true, 1.0f, 0);
    auto gains = std::make_shared<std::vector<float>> (size_t (block));
    // Speech throughout: the make-up whole, as the Classic noise law leaves it.
    auto speech = std::make_shared<std::vector<float>> (size_t (block), 1.0f);
    return [comp, gains, speech] (float* const* ch, int n)
    {
        auto& g = *gains;
        for (int i = 0; i < n; ++i)
            g[size_t (i)] = std::max (std::abs (ch[0][i]), std::abs (ch[1][i]));
        comp->processBlock (g.data(), speech->data(), g.data(), n);
        for (int i = 0; i < n; ++i)
        {
            ch[0][i] *= g[size_t (i)];
            ch[1][i] *= g[size_t (i)];
        }
    };
}

Run enhancer (int block)
{
    auto enh = std::make_shared<std::array<tv::Enhancer, 2>>();
    for (auto& e : *enh)
        e.prepare (kRate);
    const float s = tv::Enhancer::sibilanceStrength (0.0f, 50.0f);
    auto amounts = std::make_shared<std::vector<float>> (size_t (block), tv::Enhancer::wetFromPercent (50.0f));
    auto added = std::make_shared<std::vector<float>> (size_t (block));
    return [enh, s, amounts, added] (float* const* ch, int n)
    { tv::Enhancer::processBlock (enh->data(), ch, 2, n, amounts->data(), s, added->data()); };
}

Run tamer (int)
{
    auto tamer = std::make_shared<std::array<tv::Tamer, 2>>();
    for (auto& t : *tamer)
        t.prepare (kRate);
    const auto settings = tv::Tamer::Settings::make (20.0f, 0.0f);
    return [tamer, settings] (float* const* ch, int n) { tv::Tamer::processBlock (tamer->data(), ch, 2, n, settings); };
}

// The equaliser with the typical settings' one dynamic band; it attaches to a processor's state.
Run dynamicBand (int)
{
    std::shared_ptr<OrellinProcessor> p = makeProcessor (kTypical, 2, 512);
    p->dynEq.attach (p->state);
    p->dynEq.prepare (kRate);
    return [p] (float* const* ch, int n) { p->dynEq.process (ch, 2, n); };
}

void runStage (benchmark::State& st, Maker make)
{
    const int block = int (st.range (0));
    const auto source = noiseSource (7);
    juce::AudioBuffer<float> buffer (2, block);
    auto run = make (block);
    int pos = 0;
    // Stages always run under the processor's denormal flush.
    juce::ScopedNoDenormals noDenormals;
    const double start = threadSeconds();
    for (auto _ : st)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, pos, block);
        run (buffer.getArrayOfWritePointers(), block);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    const double seconds = threadSeconds() - start;
    const double frames = double (st.iterations()) * block;
    st.counters["ns_per_frame"] = seconds * 1.0e9 / frames;
    st.counters["x_realtime"] = frames / kRate / seconds;
}

// A dialogue mix's sixteen microphones, one mono instance each, as a share of one core in percent.
void sixteenMono (benchmark::State& st)
{
    constexpr int instances = 16;
    const int block = int (st.range (0));
    const auto source = noiseSource (9);
    std::vector<std::unique_ptr<OrellinProcessor>> procs;
    for (int k = 0; k < instances; ++k)
        procs.push_back (makeProcessor (kTypical, 1, block));
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    int pos = 0;
    const double start = threadSeconds();
    for (auto _ : st)
    {
        for (int k = 0; k < instances; ++k)
        {
            buffer.copyFrom (0, 0, source, k % 2, (pos + 997 * k) % (source.getNumSamples() - block), block);
            procs[size_t (k)]->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        pos = (pos + block) % (source.getNumSamples() - block);
    }
    st.counters["core_percent"] = 100.0 * (threadSeconds() - start) / (double (st.iterations()) * block / kRate);
}

const struct
{
    const char* name;
    Maker make;
} kStages[] = { { "chain/typical", typicalChain },
                { "chain/typicalVoice", typicalVoiceChain },
                { "chain/default", defaultChain },
                { "chain/riding", ridingChain },
                { "stage/highPassAndShelves", highPassAndShelves },
                { "stage/denoiser", denoiser },
                { "stage/denoiserVoice", denoiserVoice },
                { "stage/body", body },
                { "stage/compressor", compressor },
                { "stage/enhancer", enhancer },
                { "stage/tamer", tamer },
                { "stage/dynamicBand", dynamicBand } };

const bool registered = []
{
    for (const auto& s : kStages)
        benchmark::RegisterBenchmark (s.name, runStage, s.make)->Arg (64)->Arg (512);
    return true;
}();
} // namespace

BENCHMARK (sixteenMono)->Arg (64)->Arg (512);
