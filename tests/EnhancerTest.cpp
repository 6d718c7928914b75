#include "dsp/Enhancer.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tv::test;

namespace
{
// What the stage adds at freq, relative to the input, once settled.
double addedDb (double fs, double freq, float level, bool adaptive, float amount, float s)
{
    tv::Enhancer e;
    e.adaptive = adaptive;
    e.prepare (fs);
    const auto x = sine (freq, fs, int (fs * 3), level);
    const auto y = through (x, [&] (float v) { return e.process (v, amount, s) - v; });
    return gainDbAt (x, y, freq, fs);
}
} // namespace

TEST (Enhancer, WetFromPercentFollowsItsCurve)
{
    const std::pair<float, float> points[] = { { -10, 0 },      { 0, 0 },        { 12.5f, 0.0179f },
                                               { 25, 0.0358f }, { 50, 0.2602f }, { 62.5f, 0.45175f },
                                               { 75, 0.6433f }, { 100, 1.0f },   { 250, 1.0f } };
    for (const auto& [p, want] : points)
        EXPECT_NEAR (tv::Enhancer::wetFromPercent (p), want, 1e-6f) << "p=" << p;
}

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
    for (float v : x)
        ASSERT_EQ (e.process (v, 0.0f, 0.9f), v);
    EXPECT_NE (e.splits.s1[0], 0.0f); // low split
    EXPECT_NE (e.splits.s1[2], 0.0f); // top split
    EXPECT_EQ (e.splits.s1[3], 0.0f); // the sibilance detector rests
}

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
        const double off = addedDb (fs, 7000.0, 0.1f, true, 1.0f, 0.0f);
        const double high = addedDb (fs, 7000.0, 0.1f, true, 1.0f, tv::Enhancer::sibilanceStrength (2, 100));
        EXPECT_NEAR (high - off, -20.0, 0.1) << fs;
        // A voiced sound well below the split keeps the whole effect.
        const double voicedOff = addedDb (fs, 300.0, 0.1f, true, 1.0f, 0.0f);
        const double voicedHigh = addedDb (fs, 300.0, 0.1f, true, 1.0f, tv::Enhancer::sibilanceStrength (2, 100));
        EXPECT_NEAR (voicedHigh, voicedOff, 0.01) << fs;
    }
}

TEST (Enhancer, BlockProcessingMatchesSampleProcessing)
{
    std::array<tv::Enhancer, 2> block, single;
    for (size_t c = 0; c < 2; ++c)
    {
        block[c].prepare (48000.0);
        single[c].prepare (48000.0);
    }
    auto left = whiteNoise (512, 0.5f, 1), right = whiteNoise (512, 0.2f, 2);
    std::vector<float> amount (512), added (512);
    for (size_t i = 0; i < 512; ++i)
        amount[i] = float (i) / 512.0f;
    std::vector<float> wantLeft (512), wantRight (512);
    for (size_t i = 0; i < 512; ++i)
    {
        wantLeft[i] = single[0].process (left[i], amount[i], 0.4f);
        wantRight[i] = single[1].process (right[i], amount[i], 0.4f);
    }
    const auto inLeft = left, inRight = right;
    float* channels[] = { left.data(), right.data() };
    tv::Enhancer::processBlock (block.data(), channels, 2, 512, amount.data(), 0.4f, added.data());
    for (size_t i = 0; i < 512; ++i)
    {
        ASSERT_FLOAT_EQ (left[i], wantLeft[i]) << i;
        ASSERT_FLOAT_EQ (right[i], wantRight[i]) << i;
        ASSERT_NEAR (added[i], (left[i] - inLeft[i]) + (right[i] - inRight[i]), 1e-6f) << i;
    }
}
