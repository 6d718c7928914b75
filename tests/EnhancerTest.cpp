/*
 * Feeds sines, noise and test signals to the enhancer and checks how the percent becomes a wet
 * amount, how strongly sibilants are spared, and what is added to the input. An enhancer carries
 * filter state from sample to sample, so it is prepared for its sample rate before it is fed, and
 * signals that are compared run through separate instances. The per-sample call is measured as
 * added level at one frequency. The block call is held against one enhancer per channel and, with
 * a fading amount and uneven block sizes, against a plain reference.
 */
#include "dsp/Enhancer.h"
#include "PlainEnhancer.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

using namespace tv::test;

namespace
{
// What the stage adds at freq, relative to the input, once settled.
double addedDb (double fs, double freq, float level, bool adaptive, float amount, float s)
{
    // Subtracting the input inside the lambda leaves only the added part, which would otherwise be
    // masked by the input at the same frequency. Three seconds of sine give the enhancer's state
    // time to settle.
    tv::Enhancer e;
    e.adaptive = adaptive;
    e.prepare (fs);
    const auto x = sine (freq, fs, int (fs * 3), level);
    const auto y = through (x, [&] (float v) { return e.process (v, amount, s) - v; });
    return gainDbAt (x, y, freq, fs);
}
} // namespace

// The values at 12.5 and 62.5 lie halfway between their neighbours, which pins straight lines
// there: (0.2602 + 0.6433) / 2 = 0.45175. Outside 0 to 100 the end values hold, so -10 gives 0 and
// 250 gives 1.
TEST (Enhancer, WetFromPercentFollowsItsCurve)
{
    const std::pair<float, float> points[] = { { -10, 0 },      { 0, 0 },        { 12.5f, 0.0179f },
                                               { 25, 0.0358f }, { 50, 0.2602f }, { 62.5f, 0.45175f },
                                               { 75, 0.6433f }, { 100, 1.0f },   { 250, 1.0f } };
    for (const auto& [p, want] : points)
        EXPECT_NEAR (tv::Enhancer::wetFromPercent (p), want, 1e-6f) << "p=" << p;
}

// The first argument is the stored choice, the second the percent. Choice 1 gives no protection at
// all, while choice 2 grows with the percent, from 0.535 at 50 to 0.9 at 100.
TEST (Enhancer, PreserveStrengthFollowsTheChoice)
{
    EXPECT_FLOAT_EQ (tv::Enhancer::sibilanceStrength (0.0f, 50.0f), 0.4f);
    EXPECT_FLOAT_EQ (tv::Enhancer::sibilanceStrength (1.0f, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ (tv::Enhancer::sibilanceStrength (2.0f, 50.0f), 0.535f);
    EXPECT_FLOAT_EQ (tv::Enhancer::sibilanceStrength (2.0f, 100.0f), 0.9f);
}

TEST (Enhancer, ZeroAmountIsAnExactPassThroughThatKeepsTheSplitsCurrent)
{
    tv::Enhancer e;
    e.prepare (48000.0);
    const auto x = whiteNoise (4800, 0.5f);
    // The comparison is exact, since even a rounding error would mean that the signal had gone
    // through the filters and been summed again.
    for (float v : x)
        ASSERT_EQ (e.process (v, 0.0f, 0.9f), v);
    // The splits have to keep following the input at zero amount, or a later fade-in would start
    // from stale filter state.
    EXPECT_NE (e.splits.s1[0], 0.0f); // low split
    EXPECT_NE (e.splits.s1[2], 0.0f); // top split
    EXPECT_EQ (e.splits.s1[3], 0.0f); // the sibilance detector rests
}

// The two levels are 20 dB apart. Adaptive mode has to add nearly the same relative amount to
// both, within 0.5 dB, while the fixed mode must differ by more than 5 dB, which shows that the
// input pair really exercises the level dependence.
TEST (Enhancer, AdaptiveModeMakesTheEffectIndependentOfLevel)
{
    for (const double fs : kRates)
    {
        const float amount = tv::Enhancer::wetFromPercent (50);
        const double loud = addedDb (fs, 1000.0, 0.3f, true, amount, 0);
        const double quiet = addedDb (fs, 1000.0, 0.03f, true, amount, 0);
        EXPECT_NEAR (loud, quiet, 0.5) << fs;
        // Without it the upward compression lifts the quiet voice much more.
        const double loudFixed = addedDb (fs, 1000.0, 0.3f, false, amount, 0);
        const double quietFixed = addedDb (fs, 1000.0, 0.03f, false, amount, 0);
        EXPECT_GT (quietFixed - loudFixed, 5.0) << fs;
    }
}

TEST (Enhancer, PreserveSHighBacksOffTenfoldOnSibilants)
{
    for (const double fs : kRates)
    {
        // The strength at choice 2 and 100 percent is 0.9, so a tenth of the added signal remains:
        // 20 * log10 (1 - 0.9) = -20 dB.
        const double off = addedDb (fs, 7000.0, 0.1f, true, 1.0f, 0.0f);
        const double high = addedDb (fs, 7000.0, 0.1f, true, 1.0f, tv::Enhancer::sibilanceStrength (2, 100));
        EXPECT_NEAR (high - off, -20.0, 0.1) << fs;
        // A voiced sound well below the split keeps the whole effect.
        const double voicedOff = addedDb (fs, 300.0, 0.1f, true, 1.0f, 0.0f);
        const double voicedHigh = addedDb (fs, 300.0, 0.1f, true, 1.0f, tv::Enhancer::sibilanceStrength (2, 100));
        EXPECT_NEAR (voicedHigh, voicedOff, 0.01) << fs;
    }
}

TEST (Enhancer, StereoBlocksMatchEachChannelAlone)
{
    // Both pairs start from the same prepared state, so any difference comes from handling two
    // channels in one call. The channels get different noise and levels to expose state leaking
    // from one to the other.
    std::array<tv::Enhancer, 2> stereo, mono;
    for (size_t c = 0; c < 2; ++c)
    {
        stereo[c].prepare (48000.0);
        mono[c].prepare (48000.0);
    }
    auto left = whiteNoise (512, 0.5f, 1), right = whiteNoise (512, 0.2f, 2);
    std::vector<float> amount (512), added (512), unused (512);
    for (size_t i = 0; i < 512; ++i)
        amount[i] = float (i) / 512.0f;
    auto wantLeft = left, wantRight = right;
    // The block call works in place, so the expected output needs its own copies of the input.
    float* wantChannels[] = { wantLeft.data(), wantRight.data() };
    for (size_t c = 0; c < 2; ++c)
        tv::Enhancer::processBlock (&mono[c], &wantChannels[c], 1, 512, amount.data(), 0.4f, unused.data());
    const auto inLeft = left, inRight = right;
    float* channels[] = { left.data(), right.data() };
    tv::Enhancer::processBlock (stereo.data(), channels, 2, 512, amount.data(), 0.4f, added.data());
    for (size_t i = 0; i < 512; ++i)
    {
        ASSERT_EQ (left[i], wantLeft[i]) << i;
        ASSERT_EQ (right[i], wantRight[i]) << i;
        // The last buffer receives what was added, summed over the channels, not one channel's
        // part or an average.
        ASSERT_NEAR (added[i], (left[i] - inLeft[i]) + (right[i] - inRight[i]), 1e-6f) << i;
    }
}

// The block-processing stage against its plain form, on blocks of uneven sizes, with the amount
// fading in from zero after 50 ms as it does when the stage is switched in.
struct EnhancerSetting
{
    const char* name;
    float percent;
    float preserveChoice; // "enhs": 0 "On", 1 "Off", 2 "High"
    bool adaptive;
};

class EnhancerAgainstPlain : public ::testing::TestWithParam<std::tuple<double, std::string>>
{
};

TEST_P (EnhancerAgainstPlain, LevelMatchesIn10msWindows)
{
    const auto [fs, name] = GetParam();
    const auto input = stageSignal (name, fs);
    const EnhancerSetting settings[] = { { "low, S on", 20.0f, 0.0f, true },
                                         { "typical", 50.0f, 0.0f, true },
                                         { "full, S high", 100.0f, 2.0f, true },
                                         { "high, S off, fixed", 80.0f, 1.0f, false } };
    for (const auto& setting : settings)
    {
        const float wet = tv::Enhancer::wetFromPercent (setting.percent);
        const float s = tv::Enhancer::sibilanceStrength (setting.preserveChoice, setting.percent);
        std::vector<float> amount (input.size());
        // The amount is 0 for 50 ms, then rises linearly to its full value at 100 ms. At 48 kHz
        // that is samples 2400 to 4800, with half the amount at sample 3600.
        const int fadeStart = int (0.05 * fs), fadeLength = int (0.05 * fs);
        for (size_t i = 0; i < amount.size(); ++i)
            amount[i] = wet * std::clamp (float (int (i) - fadeStart) / float (fadeLength), 0.0f, 1.0f);

        tv::Enhancer fast;
        tv::test::PlainEnhancer plain;
        fast.adaptive = plain.adaptive = setting.adaptive;
        fast.prepare (fs);
        plain.prepare (fs);
        auto y = input;
        std::vector<float> added (512);
        // Changing sizes, including a single sample, show whether state carries over block
        // borders. The largest is 512, which is also the length of the buffer for the added
        // signal.
        constexpr int sizes[] = { 64, 37, 512, 1, 13, 8 };
        for (int start = 0, k = 0; start < int (y.size()); ++k)
        {
            const int n = std::min (sizes[size_t (k) % std::size (sizes)], int (y.size()) - start);
            float* channel = y.data() + start;
            tv::Enhancer::processBlock (&fast, &channel, 1, n, amount.data() + start, s, added.data());
            start += n;
        }
        std::vector<float> reference (input.size());
        for (size_t i = 0; i < input.size(); ++i)
            reference[i] = plain.process (input[i], amount[i], s);
        EXPECT_LT (worstWindowDeviationDb (reference, y, fs, 0), 0.05)
            << name << " at " << fs << " Hz, " << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates,
                          EnhancerAgainstPlain,
                          ::testing::Combine (::testing::ValuesIn (kRates),
                                              ::testing::Values ("speech", "harsh", "noise", "sweep")));
