#include "ProcessorFixture.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

using tv::test::ProcessorHarness;

namespace
{
float largest (const std::array<float, tv::Scope::kSize>& ring)
{
    float m = 0.0f;
    for (float v : ring)
        m = std::max (m, std::abs (v));
    return m;
}

// A voice-like test signal: a low fundamental, a presence partial and a little noise.
std::vector<float> voice (double fs, int length)
{
    auto x = tv::test::sine (150.0, fs, length, 0.3f);
    const auto p = tv::test::sine (2900.0, fs, length, 0.05f);
    const auto n = tv::test::whiteNoise (length, 0.01f, 99);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += p[i] + n[i];
    return x;
}
} // namespace

class ChainAtRate : public ::testing::TestWithParam<double>
{
};

TEST_P (ChainAtRate, AnalyzerGetsTheContributionsOnlyWhileProcessing)
{
    const double fs = GetParam();
    ProcessorHarness h;
    h.set ("body", 6.0f);
    h.set ("enh", 50.0f);
    h.prepare (fs);
    const auto x = voice (fs, int (fs));
    h.run (x);
    const auto& rings = h.processor->scope.rings;
    EXPECT_GT (largest (rings[tv::Scope::bodyRing]), 1e-3f);
    EXPECT_GT (largest (rings[tv::Scope::enhancerRing]), 1e-3f);

    // Bypassed and settled: the contributions are zeros, the output ring the dry signal.
    h.set ("bypass", 1.0f);
    h.run (x);
    h.run (std::vector<float> (x.begin(), x.begin() + tv::Scope::kSize));
    EXPECT_EQ (largest (rings[tv::Scope::bodyRing]), 0.0f);
    EXPECT_EQ (largest (rings[tv::Scope::enhancerRing]), 0.0f);
    EXPECT_GT (largest (rings[tv::Scope::outRing]), 0.2f);
}

TEST_P (ChainAtRate, EnhancerAtZeroFeedsZeros)
{
    const double fs = GetParam();
    ProcessorHarness h;
    h.set ("body", 6.0f);
    h.prepare (fs);
    h.run (voice (fs, int (fs)));
    EXPECT_EQ (largest (h.processor->scope.rings[tv::Scope::enhancerRing]), 0.0f);
    EXPECT_GT (largest (h.processor->scope.rings[tv::Scope::bodyRing]), 1e-3f);
}

TEST_P (ChainAtRate, BypassedTamerFreezesAndReadsZero)
{
    const double fs = GetParam();
    ProcessorHarness h;
    h.set ("harsh", 42.0f);
    h.set ("harshbyp", 0.0f);
    h.prepare (fs);
    const auto x = voice (fs, int (fs));
    h.run (x);
    EXPECT_GT (h.processor->harshnessDb.load(), 1.0f);

    // Switched off, the tamer fades out over 10 ms and then rests.
    h.set ("harshbyp", 1.0f);
    h.run (std::vector<float> (x.begin(), x.begin() + int (0.02 * fs)));
    const auto frozen = h.processor->tamer[0];
    h.run (x);
    EXPECT_EQ (h.processor->harshnessDb.load(), 0.0f);
    EXPECT_EQ (h.processor->tamerReductionDb.load(), 0.0f);
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ (h.processor->tamer[0].wideEnv[lane], frozen.wideEnv[lane]) << lane;
    for (int b = 0; b < tv::Tamer::kBands; ++b)
        EXPECT_EQ (h.processor->tamer[0].bandGrDb[b], frozen.bandGrDb[b]) << b;
    EXPECT_EQ (h.processor->tamer[0].front.s1[1], frozen.front.s1[1]);
}

TEST_P (ChainAtRate, CompressorLevelsAndPublishesItsReduction)
{
    const double fs = GetParam();
    ProcessorHarness h;
    h.set ("thr", -30.0f);
    h.prepare (fs);
    const auto x = tv::test::sine (1000.0, fs, int (fs * 2), 0.7f);
    const auto y = h.run (x);
    // A tone of peak -3.1 dBFS: the dB envelope stays at or below the peak, so the reduction stays
    // at or below (30 - 3.1) * 2/3 = 17.93 dB; what comes out is the +10 dB make-up less it.
    const float reduction = h.processor->compReductionDb.load();
    EXPECT_GT (reduction, 15.0f);
    EXPECT_LE (reduction, 17.94f);
    EXPECT_NEAR (tv::test::gainDbAt (x, y, 1000.0, fs), 10.0 - reduction, 0.2);

    h.set ("thrbyp", 1.0f);
    h.run (x);
    EXPECT_EQ (h.processor->compReductionDb.load(), 0.0f);
}

// Words over steady noise through the typical chain: a harmonic voice on 150 Hz in bursts of 0.4 s
// with pauses of 0.6 s, after 2 s of noise alone to learn it. With Voice the leveller's make-up goes
// to the words only, so the pauses sit further below them than with Classic, which lifts the
// pauses' noise by the whole make-up. The start of each word is not eaten (it comes out no more than
// 1 dB below Classic's) and gains no burst (it stands no more than 1 dB further above the rest of its
// word than with Classic); the words themselves may come out a little louder, the make-up following
// them.
TEST_P (ChainAtRate, VoiceKeepsTheMakeUpOffThePausesAndTheOnsetsWhole)
{
    const double fs = GetParam();
    const int lead = int (2.0 * fs), word = int (0.4 * fs), period = int (1.0 * fs), words = 4;
    const int length = lead + words * period;
    auto x = tv::test::whiteNoise (length, 0.003f, 5);
    for (int w = 0; w < words; ++w)
        for (int i = 0; i < word; ++i)
        {
            const double t = i / fs;
            double v = 0.0;
            for (int k = 1; k <= 8; ++k)
                v += std::sin (2.0 * std::numbers::pi * 150.0 * k * t + k) / k;
            x[size_t (lead + w * period + i)] += float (0.06 * v);
        }

    struct Levels
    {
        double voiceToPauseDb = 0.0;
        std::vector<double> onsetDb; // the first 50 ms of each word
        std::vector<double> riseDb;  // the same against the rest of the word
    };
    const auto through = [&] (float noiseMode)
    {
        ProcessorHarness h;
        for (const auto& [id, value] : { std::pair { "nr", 12.0f }, { "thr", -25.0f }, { "enh", 50.0f } })
            h.set (id, value);
        h.set ("nrmode", noiseMode);
        h.prepare (fs, 1);
        const auto y = h.run (x, 1);
        const int latency = h.processor->getLatencySamples(), onset = int (0.05 * fs);
        Levels levels;
        double voice = 0.0, pause = 0.0;
        for (int w = 0; w < words; ++w)
        {
            const int start = lead + w * period + latency;
            const double body = tv::test::rms (y, start + onset, start + word);
            levels.onsetDb.push_back (tv::test::toDb (tv::test::rms (y, start, start + onset)));
            levels.riseDb.push_back (levels.onsetDb.back() - tv::test::toDb (body));
            voice += body / words;
            // The middle of the pause, clear of the word's tail and of the next word's lead.
            pause += tv::test::rms (y, start + word + int (0.15 * fs), start + period - int (0.1 * fs)) / words;
        }
        levels.voiceToPauseDb = tv::test::toDb (voice / pause);
        return levels;
    };
    const auto classic = through (0.0f), voice = through (1.0f);
    EXPECT_GT (voice.voiceToPauseDb, classic.voiceToPauseDb + 6.0) << fs;
    for (size_t w = 0; w < size_t (words); ++w)
    {
        EXPECT_GT (voice.onsetDb[w], classic.onsetDb[w] - 1.0) << "word " << w << " at " << fs;
        EXPECT_LT (voice.riseDb[w], classic.riseDb[w] + 1.0) << "word " << w << " at " << fs;
    }
}

// With the noise reducer bypassed, or at a depth of 0 dB, the law judges nothing: the chain sounds the
// same with either, to the bit, make-up included.
TEST_P (ChainAtRate, WithNothingToLowerTheNoiseLawChangesNothing)
{
    const double fs = GetParam();
    auto x = tv::test::whiteNoise (int (3.0 * fs), 0.003f, 9);
    const auto tone = tv::test::sine (200.0, fs, int (0.4 * fs), 0.1f);
    for (size_t i = 0; i < tone.size(); ++i)
        x[size_t (fs * 2.0) + i] += tone[i];
    for (const auto& [id, value] : { std::pair { "nrbyp", 1.0f }, { "nr", 0.0f } })
    {
        const auto through = [&] (float noiseMode)
        {
            ProcessorHarness h;
            for (const auto& [knob, setting] : { std::pair { "nr", 12.0f }, { "thr", -25.0f }, { "enh", 50.0f } })
                h.set (knob, setting);
            h.set (id, value);
            h.set ("nrmode", noiseMode);
            h.prepare (fs, 1);
            return h.run (x, 1);
        };
        const auto classic = through (0.0f), voice = through (1.0f);
        ASSERT_EQ (classic.size(), voice.size());
        for (size_t i = 0; i < classic.size(); ++i)
            ASSERT_EQ (voice[i], classic[i]) << id << " = " << value << " at " << fs << ", sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ChainAtRate, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (Chain, InputGainRampsLinearlyOverFiftyMilliseconds)
{
    ProcessorHarness h;
    h.set ("thrbyp", 1.0f);
    h.prepare (48000.0, 1, 256);
    const auto x = tv::test::sine (1000.0, 48000.0, 48000, 0.05f);
    h.run (x, 1, 256);
    h.set ("gain", 12.0f);
    const auto y = h.run (tv::test::sine (1000.0, 48000.0, 48000, 0.05f), 1, 256);
    // The output lags by the latency; the ramp takes 2400 samples to reach x3.98.
    const int start = h.processor->getLatencySamples();
    const double early = tv::test::amplitudeAt (y, 1000.0, 48000.0, start + 1152, start + 1248);
    const double late = tv::test::amplitudeAt (y, 1000.0, 48000.0, start + 2448, start + 4800);
    EXPECT_NEAR (early / 0.05, 1.0 + (3.981 - 1.0) * 0.5, 0.05);
    EXPECT_NEAR (late / 0.05, 3.981, 0.01);
}
