// Automation without clicks: every parameter swept, every switch toggled, while a sine plays.
#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

using tv::test::ProcessorHarness;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kToneHz = 220.0;
constexpr float kToneAmplitude = 0.25f;
constexpr int kBlock = 64;

// A steady test signal: the low tone, and for the bright signal partials above it.
struct Partial
{
    double hz;
    float amplitude;
};
using Signal = std::vector<Partial>;

// The low tone alone: it sits under every filter and dynamic stage of the voice.
const Signal kLowTone { { kToneHz, kToneAmplitude } };
// The low tone with a strong 3 kHz partial, which sits in the tamer's middle band and the
// enhancer's high band, and a 6.5 kHz one that the sibilance detector and the enhancer's top band
// take as "s"; the 6.5 kHz is kept weak (-12 dB against the low tone) so that the tamer's tilt
// detector does not take the voice for simply bright and back off. The low tone alone barely wakes
// either detector.
const Signal kBright { { kToneHz, kToneAmplitude }, { 3000.0, 0.15f }, { 6500.0, 0.06f } };

std::vector<float> play (const Signal& signal, int length)
{
    std::vector<float> x (size_t (length), 0.0f);
    for (const auto& p : signal)
    {
        const auto partial = tv::test::sine (p.hz, kRate, length, p.amplitude);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += partial[i];
    }
    return x;
}

// A busy scene: every stage at typical settings and all eight bands in use around the tone, two of
// them dynamic, so that every parameter has something to change.
void busyScene (ProcessorHarness& h)
{
    const std::pair<const char*, float> strip[] = { { "nr", 12 },  { "body", 6 },   { "chest", 3 },
                                                    { "pres", 4 }, { "air", 6 },    { "thr", -25 },
                                                    { "enh", 50 }, { "harsh", 20 }, { "harshbyp", 0 } };
    for (const auto& [id, value] : strip)
        h.set (id, value);
    for (int b = 0; b < tv::DynEq::kBands; ++b)
    {
        h.set (tv::FreeEq::pid (b, "on"), 1.0f);
        h.set (tv::FreeEq::pid (b, "f"), float (kToneHz * std::pow (2.0, b - 2)));
        h.set (tv::FreeEq::pid (b, "g"), b % 2 == 0 ? 4.0f : -4.0f);
        const bool dynamic = b == 1 || b == 4;
        h.set (tv::FreeEq::pid (b, "dyn"), dynamic ? 1.0f : 0.0f);
        h.set (tv::FreeEq::pid (b, "athr"), 0.0f);
        h.set (tv::FreeEq::pid (b, "thr"), -40.0f);
    }
}

// The largest second difference of y over [start, end), raw and relative to what a clean sine of
// the local amplitude has (amplitude times the squared step of its phase). The local amplitude is
// the largest magnitude within a period either side, floored at a hundredth of the tone's, so that a
// level change is allowed and a step is not. For a bright signal, y first passes a two-zero notch on
// each partial above the low tone, which takes the steady partials out (their curvature would hide a
// step) and passes a step's broad spectrum: what is left is measured as the low tone alone is.
struct Steps
{
    double largest = 0.0;
    double relative = 0.0;
};

Steps secondDifferences (std::vector<float> y, int start, int end, const Signal& signal = kLowTone)
{
    for (size_t p = 1; p < signal.size(); ++p)
    {
        const float twoCos = float (2.0 * std::cos (2.0 * std::numbers::pi * signal[p].hz / kRate));
        for (size_t i = y.size() - 1; i >= 2; --i)
            y[i] = y[i] - twoCos * y[i - 1] + y[i - 2];
        y[0] = y[1] = 0.0f;
    }
    const int period = int (kRate / kToneHz) + 1;
    const double step = 2.0 * std::numbers::pi * kToneHz / kRate;
    const double sineCurvature = step * step;
    // Running maximum of |y| over a window of a period either side.
    std::vector<float> local (y.size());
    for (size_t i = 0; i < y.size(); ++i)
    {
        const size_t lo = i >= size_t (period) ? i - size_t (period) : 0;
        const size_t hi = std::min (y.size(), i + size_t (period) + 1);
        float m = 0.0f;
        for (size_t k = lo; k < hi; k += 4)
            m = std::max (m, std::abs (y[k]));
        local[i] = m;
    }
    Steps s;
    for (int i = std::max (start, 2); i < end; ++i)
    {
        const double d2 = std::abs (double (y[size_t (i)]) - 2.0 * y[size_t (i - 1)] + y[size_t (i - 2)]);
        s.largest = std::max (s.largest, d2);
        const double amplitude = std::max (double (local[size_t (i)]), 0.01 * kToneAmplitude);
        s.relative = std::max (s.relative, d2 / (sineCurvature * amplitude));
    }
    return s;
}

// Renders the busy scene while value (0..1 of the run's second of change) sets the parameter; a
// null value keeps the parameter where the scene put it.
std::vector<float>
    render (const juce::String& id, const std::function<float (double)>& value, const Signal& signal = kLowTone)
{
    ProcessorHarness h;
    busyScene (h);
    auto* param = h.processor->state.getParameter (id);
    if (value)
        param->setValueNotifyingHost (value (0.0));
    h.prepare (kRate, 2, kBlock);

    const int settle = int (1.2 * kRate), change = int (kRate), tail = int (0.3 * kRate);
    const auto tone = play (signal, settle + change + tail);
    std::vector<float> out (tone.size());
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (int pos = 0; pos < int (tone.size()); pos += kBlock)
    {
        if (value && pos >= settle && pos < settle + change)
            param->setValueNotifyingHost (value (double (pos - settle) / change));
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, tone.data() + pos, kBlock);
        h.processor->processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock, out.begin() + pos);
    }
    return out;
}

class ParameterClicks : public ::testing::TestWithParam<int>
{
};

// How far each parameter's sweep or toggle may raise the largest second difference, as a factor on
// the steady render's (which reads 1.01 of a clean sine's curvature): one row per strip parameter,
// and one per band field that holds for all eight bands. A step reads 50 to 7000 times steady. The
// common 2.5 leaves room for the 2.08 that riding the input gain up 36 dB or switching the noise
// reducer reads (the later stages' own harmonics) and none for a step; the rows with their own
// figure are the measured figure (in the comment) plus about a third. With the bright signal the
// steady render reads about 126 (the stages' harmonics of the bright partials pass the notches,
// 0.0014 raw), so a factor of 1.25 there lets through an added 0.00035, twice the low tone's whole
// steady figure: switches read 1.00 to 1.06 and hold 1.25; the enhancer's amount, which raises those
// harmonics as it rises, reads 1.51 and holds 2.0.
struct Allowance
{
    const char* id;
    double factor;
    double bright = 0.0; // the same with the bright signal, for the stages it wakes; 0: not measured
};

constexpr Allowance kStrip[] = {
    { "bypass", 2.5 },
    { "gain", 2.5 },
    { "hpf", 2.5 },
    { "body", 2.5 },
    { "bodybyp", 1.8 }, // 1.36: 6 dB of body gain leaves along the fade curve
    { "bodyv", 2.5 },
    { "nr", 2.5, 1.25 },
    { "chest", 2.5 },
    { "pres", 2.5 },
    { "air", 2.5 },
    { "chestbyp", 2.5 },
    { "presbyp", 2.5 },
    { "airbyp", 1.75 }, // 1.29: 6 dB of air leaves along the fade curve
    { "thr", 2.5 },
    { "enh", 2.5, 2.0 },
    { "thrbyp", 2.5 },
    { "amx", 2.5 },
    { "enhbyp", 2.5, 1.25 },
    { "nrbyp", 3.5 }, // 2.62: a corner 19 ms after the switch, whose size follows the fine detail of what the
                      // equaliser's dynamic bands hand on
    { "enhs", 2.5, 1.25 },
    { "enhad", 2.5, 1.25 },
    { "harsh", 2.5, 2.0 }, // bright 1.51: a corner near the top of the sweep, as for "nrbyp"
    { "harshhi", 2.5, 1.25 },
    { "harshbyp", 2.5, 1.25 },
    { "link", 2.5 },
    { "out", 2.5 },
    { "fqbyp", 2.5 },
    { "nrmode", 2.5, 1.25 },
};

// The worst band's figure is in the comment; a row whose figure plus a third would pass the common
// 2.5 keeps the common one.
constexpr Allowance kBandFields[] = {
    { "on", 2.5 },   { "byp", 2.5 },  { "att", 2.5 }, { "rel", 2.5 },
    { "arel", 2.5 }, { "aatt", 2.5 }, { "thr", 2.5 }, { "q", 1.55 }, // 1.16
    { "f", 1.5 },                                                    // 1.15
    { "dyn", 1.4 },                                                  // 1.05
    { "athr", 2.4 },                                                 // 1.82
    { "t", 2.5 },                                                    // 2.27
    { "rng", 1.9 },                                                  // 1.42
    { "g", 2.5 },                                                    // 1.86
};

// The row for a parameter; a factor of 0 when it has none, which fails the test so that a new
// parameter gets one.
Allowance allowanceFor (const juce::String& id)
{
    for (const auto& row : kStrip)
        if (id == row.id)
            return row;
    for (const auto& row : kBandFields)
        for (int b = 0; b < tv::DynEq::kBands; ++b)
            if (id == tv::FreeEq::pid (b, row.id))
                return row;
    return { "", 0.0 };
}
} // namespace

// Floats sweep from their minimum to their maximum over a second (in the host's normalised units,
// as automation moves them); choices step through every index and back, so every switch toggles
// both ways.
TEST_P (ParameterClicks, NoChangeStepsTheSignal)
{
    const int settle = int (1.2 * kRate);
    const int measureStart = settle - int (0.1 * kRate), measureEnd = settle + int (1.25 * kRate);

    {
        ProcessorHarness probe;
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (probe.processor->getParameters()[GetParam()]);
        ASSERT_NE (param, nullptr);
        const auto id = param->getParameterID();
        const int steps = param->getNumSteps();
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr;

        std::function<float (double)> sweep;
        if (isChoice)
        {
            const int last = steps - 1;
            sweep = [last] (double t)
            {
                // 0, 1, ..., last, ..., 1, 0 in equal parts of the second.
                const int slots = 2 * last + 1;
                const int k = std::min (int (t * slots), slots - 1);
                const int index = k <= last ? k : 2 * last - k;
                return float (index) / float (last);
            };
        }
        else
        {
            sweep = [] (double t) { return float (t); };
        }

        const auto row = allowanceFor (id);
        ASSERT_GT (row.factor, 0.0) << id << " has no row in the allowances";
        const std::pair<const Signal*, double> signals[] = { { &kLowTone, row.factor }, { &kBright, row.bright } };
        for (const auto& [signal, factor] : signals)
        {
            if (factor <= 0.0)
                continue;
            const bool bright = signal == &kBright;
            const auto still = render (
                id,
                [&] (double) { return sweep (0.0); },
                *signal);
            const auto moving = render (id, sweep, *signal);
            const auto steady = secondDifferences (still, measureStart, measureEnd, *signal);
            const auto changed = secondDifferences (moving, measureStart, measureEnd, *signal);
            std::printf ("[clicks] %-10s %-6s steady %.5f (x%.2f)  moving %.5f (x%.2f)\n",
                         id.toRawUTF8(),
                         bright ? "bright" : "low",
                         steady.largest,
                         steady.relative,
                         changed.largest,
                         changed.relative);
            EXPECT_LE (changed.relative, factor * std::max (steady.relative, 1.0))
                << id << (bright ? " with the bright signal" : " with the low tone");
        }
    }
}

// Parameters by host index: all 140 of them.
INSTANTIATE_TEST_SUITE_P (EveryParameter, ParameterClicks, ::testing::Range (0, 140));

// The master bypass with a band lifting the tone by 12 dB: the wet side is four times the dry one,
// so a dry side that jumped from equalised to raw audio, or an equaliser that stopped or started
// in mid-fade, would show as a step. Both directions, and stereo and mono.
TEST (Clicks, BypassFadesWithoutAStepEitherWay)
{
    for (const int channels : { 1, 2 })
    {
        ProcessorHarness h;
        h.set ("fq1on", 1.0f);
        h.set ("fq1f", float (kToneHz));
        h.set ("fq1g", 12.0f);
        h.prepare (kRate, channels, kBlock);
        const int settle = int (0.5 * kRate), hold = int (0.3 * kRate);
        const auto tone = tv::test::sine (kToneHz, kRate, settle + 2 * hold, kToneAmplitude);
        auto part = [&] (int from, int length)
        { return std::vector<float> (tone.begin() + from, tone.begin() + from + length); };

        auto out = h.run (part (0, settle), channels, kBlock);
        h.set ("bypass", 1.0f);
        const auto on = h.run (part (settle, hold), channels, kBlock);
        h.set ("bypass", 0.0f);
        const auto off = h.run (part (settle + hold, hold), channels, kBlock);
        out.insert (out.end(), on.begin(), on.end());
        out.insert (out.end(), off.begin(), off.end());

        const auto steady = secondDifferences (out, settle - int (0.2 * kRate), settle);
        const auto both = secondDifferences (out, settle, int (out.size()));
        EXPECT_LE (both.relative, 1.5 * steady.relative) << "channels=" << channels << " largest " << both.largest;
        // Settled in bypass, the output is the raw input a frame late.
        const int latency = h.processor->getLatencySamples();
        const int settled = settle + int (0.1 * kRate);
        for (int i = settled; i < settle + hold; ++i)
            ASSERT_EQ (out[size_t (i)], tone[size_t (i - latency)]) << "channels=" << channels << " i=" << i;
    }
}
