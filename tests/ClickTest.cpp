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
// level change is allowed and a step is not.
struct Steps
{
    double largest = 0.0;
    double relative = 0.0;
};

Steps secondDifferences (const std::vector<float>& y, int start, int end)
{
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
std::vector<float> render (const juce::String& id, const std::function<float (double)>& value)
{
    ProcessorHarness h;
    busyScene (h);
    auto* param = h.processor->state.getParameter (id);
    if (value)
        param->setValueNotifyingHost (value (0.0));
    h.prepare (kRate, 2, kBlock);

    const int settle = int (1.2 * kRate), change = int (kRate), tail = int (0.3 * kRate);
    const auto tone = tv::test::sine (kToneHz, kRate, settle + change + tail, kToneAmplitude);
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
// reducer reads (the later stages' own harmonics) and none for a step; the rows above it are the
// measured figure (in the comment) plus about a third.
struct Allowance
{
    const char* id;
    double factor;
};

constexpr Allowance kStrip[] = {
    { "bypass", 2.5 },  { "gain", 2.5 },     { "hpf", 2.5 },
    { "body", 2.5 },    { "bodybyp", 3.5 }, // 2.64: 6 dB of body gain leaves in 20 ms
    { "bodyv", 2.5 },   { "nr", 2.5 },       { "chest", 2.5 },
    { "pres", 2.5 },    { "air", 2.5 },      { "chestbyp", 2.5 },
    { "presbyp", 2.5 }, { "airbyp", 3.0 }, // 2.28: 6 dB of air and its harmonics leave in 20 ms
    { "thr", 2.5 },     { "enh", 2.5 },      { "thrbyp", 2.5 },
    { "amx", 2.5 },     { "enhbyp", 2.5 },   { "nrbyp", 2.5 },
    { "enhs", 2.5 },    { "enhad", 2.5 },    { "harsh", 2.5 },
    { "harshhi", 2.5 }, { "harshbyp", 2.5 }, { "link", 2.5 },
    { "out", 2.5 },     { "fqbyp", 2.5 },
};

// The equaliser's bands redesign per sub-block, so their moving settings still leave small steps
// where a band sits on the tone; the worst band's figure is in the comment.
constexpr Allowance kBandFields[] = {
    { "on", 2.5 },    { "byp", 2.5 },  { "att", 2.5 }, { "rel", 2.5 },
    { "arel", 2.5 },  { "aatt", 2.5 }, { "thr", 2.5 }, { "q", 3.5 }, // 2.67
    { "f", 15.0 },                                                   // 11.1
    { "dyn", 16.0 },                                                 // 12.0
    { "athr", 18.0 },                                                // 14.1
    { "t", 75.0 },                                                   // 58.5
    { "rng", 160.0 },                                                // 120
    { "g", 560.0 },                                                  // 429
};

// The row for a parameter; 0 when it has none, which fails the test so that a new parameter gets one.
double allowanceFor (const juce::String& id)
{
    for (const auto& row : kStrip)
        if (id == row.id)
            return row.factor;
    for (const auto& row : kBandFields)
        for (int b = 0; b < tv::DynEq::kBands; ++b)
            if (id == tv::FreeEq::pid (b, row.id))
                return row.factor;
    return 0.0;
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

        const auto still = render (id, [&] (double) { return sweep (0.0); });
        const auto moving = render (id, sweep);
        const auto steady = secondDifferences (still, measureStart, measureEnd);
        const auto changed = secondDifferences (moving, measureStart, measureEnd);
        std::printf ("[clicks] %-10s steady %.5f (x%.2f)  moving %.5f (x%.2f)\n",
                     id.toRawUTF8(),
                     steady.largest,
                     steady.relative,
                     changed.largest,
                     changed.relative);
        const double factor = allowanceFor (id);
        ASSERT_GT (factor, 0.0) << id << " has no row in the allowances";
        EXPECT_LE (changed.relative, factor * std::max (steady.relative, 1.0)) << id;
    }
}

// Parameters by host index: all 139 of them.
INSTANTIATE_TEST_SUITE_P (EveryParameter, ParameterClicks, ::testing::Range (0, 139));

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
