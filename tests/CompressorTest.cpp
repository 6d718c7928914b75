/*
 * Pins the compressor's behaviour from two sides. Short tests feed constant peaks through the
 * per-sample form and compare gains, envelope and weight state with figures worked out by hand. A
 * parameterised test then runs the block form beside a plain per-sample stage on whole signals,
 * giving both the same settings and comparing gain and reported reduction. In every test prepare
 * comes first and setBlock before any processing; the stage takes peak magnitudes, not signed
 * samples, and returns a gain for the caller to apply.
 */
#include "dsp/Compressor.h"
#include "PlainCompressor.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

using namespace tv::test;

namespace
{
// Gain in dB after a second of a constant peak (a full-scale square wave has |v| = 1 throughout).
float settledGainDb (double fs, float threshold, bool active, float weight, float peak = 1.0f)
{
    tv::Compressor comp;
    comp.prepare (fs);
    // The last argument is a delay in samples; 0 lets the weight act with no wait in the delay
    // line.
    comp.setBlock (threshold, active, weight, 0);
    float g = 1.0f;
    for (int i = 0; i < int (fs); ++i)
        g = comp.process (peak);
    // Only the last gain counts: a second is long enough for envelope and weight to come to rest.
    return float (toDb (g));
}
} // namespace

TEST (Compressor, SquareWaveSettlesOnTheStaticCurve)
{
    struct Case
    {
        float threshold, weight, peakDb, wantDb;
    };
    // Above the knee the gain is weight * (make-up - reduction), with make-up = -threshold / 3 and
    // reduction = 2/3 of the overshoot. For -30 dB and a 0 dB peak that is 10 - 20 = -10 dB, and a
    // weight of 0.5 halves it to -5 dB.
    const Case cases[] = {
        { -30, 1, 0, -10 },       // make-up +10, reduction 20
        { -30, 0.5f, 0, -5 },     // both halved
        { -30, 0, 0, 0 },         // transparent
        { -12, 1, 0, -4 },        // make-up +4, reduction 8
        { 0, 1, -10, 0 },         // far below the knee
        { -20, 1, -24, 6.6667f }, // 4 dB below: make-up only
    };
    for (const double fs : kRates)
        for (const auto& k : cases)
            EXPECT_NEAR (settledGainDb (fs, k.threshold, true, k.weight, tv::dbToGain (k.peakDb)), k.wantDb, 0.01)
                << "T=" << k.threshold << " w=" << k.weight << " peak=" << k.peakDb << " fs=" << fs;
}

TEST (Compressor, KneeFormulasMeetAtItsEdges)
{
    // The knee reaches 4 dB either side of the threshold. Inside it the reduction is (level -
    // threshold + 4)^2 * (2/3) / 16: 0 at the lower edge, 0.667 dB at the threshold and 64 * (2/3)
    // / 16 = 2.667 dB at the upper edge, where the straight line gives the same 4 * 2/3.
    EXPECT_EQ (tv::Compressor::reductionDb (-34.0f, -30.0f), 0.0f);
    EXPECT_FLOAT_EQ (tv::Compressor::reductionDb (-26.0f, -30.0f), 2.6666664f);
    EXPECT_NEAR (tv::Compressor::reductionDb (-25.999f, -30.0f), 2.6666664f, 1e-3f);
    EXPECT_FLOAT_EQ (tv::Compressor::reductionDb (0.0f, -30.0f), 20.0f);
    EXPECT_FLOAT_EQ (tv::Compressor::reductionDb (-30.0f, -30.0f), 16.0f * 0.6666666f * 0.0625f);
}

TEST (Compressor, BypassIsExactlyUnityAndReportsNoReduction)
{
    tv::Compressor comp;
    comp.prepare (48000.0);
    // A low threshold and a partial weight would both move the gain if the stage were active, so
    // exact unity shows that neither leaks through.
    comp.setBlock (-50.0f, false, 0.7f, 0);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (comp.process (1.0f), 1.0f);
    EXPECT_EQ (comp.peakReductionDb, 0.0f);
    EXPECT_NEAR (comp.compEnvDb, 0.0f, 1e-3f); // the detector keeps running
}

TEST (Compressor, SilenceDrivesTheEnvelopeDown)
{
    tv::Compressor comp;
    comp.prepare (48000.0);
    comp.setBlock (-30.0f, true, 1.0f, 0);
    // A tenth of a second at full scale lifts the envelope first, so that the silence has
    // something to bring down.
    for (int i = 0; i < 4800; ++i)
        comp.process (1.0f);
    for (int i = 0; i < 48000 * 4; ++i)
        comp.process (0.0f);
    // Near the floor the single-precision steps of the 150 ms follower become too small to move it.
    EXPECT_NEAR (comp.compEnvDb, -120.0f, 0.1f);
}

// A level below the knee takes the make-up alone, +25/3 dB at -25 dB, as far as speech is present.
TEST (Compressor, TheMakeUpGoesToSpeechOnly)
{
    struct Case
    {
        float speech, wantDb;
    };
    const Case cases[] = { { 1.0f, 25.0f / 3.0f }, { 0.5f, 25.0f / 6.0f }, { 0.0f, 0.0f } };
    // At 15 dB below the threshold the level is clear of the knee, so the reduction is 0 and the
    // gain is the make-up times the speech presence: 25/3 * 0.5 = 4.17 dB.
    const float quiet = tv::dbToGain (-40.0f);
    for (const double fs : kRates)
        for (const auto& k : cases)
        {
            tv::Compressor comp;
            comp.prepare (fs);
            comp.setBlock (-25.0f, true, 1.0f, 0);
            float g = 1.0f;
            for (int i = 0; i < int (0.5 * fs); ++i)
                g = comp.process (quiet, k.speech);
            EXPECT_NEAR (toDb (g), k.wantDb, 0.01) << "speech " << k.speech << " fs=" << fs;

            // A word after the pause has its whole make-up within 10 ms.
            for (int i = 0; i < int (0.01 * fs); ++i)
                g = comp.process (quiet, 1.0f);
            EXPECT_NEAR (toDb (g), 25.0 / 3.0, 0.1) << "speech " << k.speech << " fs=" << fs;
        }
}

TEST (Compressor, WeightArrivesAfterTheCompanionDelayLessThreeMilliseconds)
{
    for (const double fs : kRates)
    {
        tv::Compressor comp;
        comp.prepare (fs);
        // setBlock takes the companion's whole delay and subtracts this lead: at 48 kHz the lead
        // is 144 samples, so 244 passed in leaves 100 in the line.
        const int lead = int (0.003 * fs);
        const int length = int (std::floor (0.06 * fs)) + 8;
        EXPECT_EQ (int (comp.weightLine.size()), length);

        comp.setBlock (-30.0f, true, 0.0f, lead + 100);
        EXPECT_EQ (comp.weightDelay, 100);
        // The prepared line holds weights of 1, so samples 0 to 99 still read 1. The 0 comes out
        // at sample 100, and the smoother takes its first step down, by weightFall.
        for (int i = 0; i <= 100; ++i)
        {
            comp.process (0.0f);
            ASSERT_EQ (comp.weightSmoothed, i < 100 ? 1.0f : 1.0f - comp.weightFall) << "sample " << i << " fs=" << fs;
        }

        // Delays from a hostile table stay inside the line.
        comp.setBlock (-30.0f, true, 1.0f, 1 << 30);
        EXPECT_EQ (comp.weightDelay, length - 1);
        comp.setBlock (-30.0f, true, 1.0f, -5);
        EXPECT_EQ (comp.weightDelay, 0);
        comp.setBlock (-30.0f, true, std::nanf (""), 0);
        EXPECT_TRUE (std::isfinite (comp.process (1.0f)));
        // Weights beyond the companion's 0..1 are held to it.
        comp.setBlock (-30.0f, true, 65537.0f, 0);
        EXPECT_EQ (comp.weightIn, 1.0f);
        comp.setBlock (-30.0f, true, -3.0f, 0);
        EXPECT_EQ (comp.weightIn, 0.0f);
    }
}

// The block form against the plain per-sample stage, over runs of uneven length (single samples
// included), with threshold rides, a bypass fade and a delayed automix weight along the way.
class CompressorAgainstPlain : public ::testing::TestWithParam<std::tuple<double, std::string>>
{
};

TEST_P (CompressorAgainstPlain, LevelMatchesIn10msWindows)
{
    const auto [fs, name] = GetParam();
    const auto input = stageSignal (name, fs);
    struct Setting
    {
        const char* name;
        float threshold, weight;
        int delay;
        bool ride, toggle, pauses;
    };
    const Setting settings[] = { { "typical", -25.0f, 1.0f, 0, false, false, false },
                                 { "deep, half weight, delayed", -45.0f, 0.5f, int (0.02 * fs), false, false, false },
                                 { "riding the threshold", -30.0f, 1.0f, 0, true, false, false },
                                 { "switched in and out", -35.0f, 0.8f, 0, false, true, false },
                                 { "speech and pauses", -25.0f, 1.0f, 0, false, false, true } };
    // Speech presence for the last setting: 0.1 s of speech, 0.1 s of doubt, 0.1 s of pause, over.
    const auto speechAt = [fs] (size_t at)
    {
        // The phase follows the position in the signal, not the block, so presence can change in
        // mid-block. At 48 kHz a third lasts 4800 samples: sample 5000 falls in the second and
        // gives 0.4.
        const int third = int (double (at) / (0.1 * fs)) % 3;
        return third == 0 ? 1.0f : (third == 1 ? 0.4f : 0.0f);
    };
    for (const auto& setting : settings)
    {
        tv::Compressor fast;
        tv::test::PlainCompressor plain;
        fast.prepare (fs);
        plain.prepare (fs);
        std::vector<float> y (input.size()), reference (input.size());
        // The largest size sets the length of the g and speech buffers below; a longer run needs
        // both enlarged.
        constexpr int sizes[] = { 64, 37, 512, 1, 13, 8, 200 };
        std::vector<float> g (512), speech (512);
        for (int start = 0, k = 0; start < int (y.size()); ++k)
        {
            const int n = std::min (sizes[size_t (k) % std::size (sizes)], int (y.size()) - start);
            // The ride climbs in 10 dB steps from -30 to +10 dB and starts over every five blocks.
            const float t = setting.ride ? setting.threshold + 10.0f * float (k % 5) : setting.threshold;
            // Twenty blocks in, twenty out, so the fade runs in both directions.
            const bool active = !setting.toggle || (k / 20) % 2 == 0;
            for (auto* c : { static_cast<tv::Compressor*> (&fast), static_cast<tv::Compressor*> (&plain) })
            {
                c->setBlock (t, active, setting.weight, setting.delay);
                // The peak is cleared before each block, so that the comparison below covers this
                // block alone.
                c->peakReductionDb = 0.0f;
            }
            for (int i = 0; i < n; ++i)
            {
                const auto at = size_t (start + i);
                g[size_t (i)] = std::abs (input[at]);
                speech[size_t (i)] = setting.pauses ? speechAt (at) : 1.0f;
            }
            // The gains overwrite the peaks in g, which is why the plain stage takes its
            // magnitudes from the input again.
            fast.processBlock (g.data(), speech.data(), g.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const auto at = size_t (start + i);
                y[at] = input[at] * g[size_t (i)];
                reference[at] = input[at] * plain.plainProcess (std::abs (input[at]), speech[size_t (i)]);
            }
            ASSERT_NEAR (fast.peakReductionDb, plain.peakReductionDb, 1e-3)
                << name << " at " << fs << " Hz, " << setting.name << ", block " << k;
            start += n;
        }
        EXPECT_LT (worstWindowDeviationDb (reference, y, fs, 0), 0.05)
            << name << " at " << fs << " Hz, " << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates,
                          CompressorAgainstPlain,
                          ::testing::Combine (::testing::ValuesIn (kRates),
                                              ::testing::Values ("speech", "noise", "sweep")));
