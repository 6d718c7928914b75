#include "dsp/BodyTracker.h"
#include "PlainBody.h"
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
// Output of the stage at the band centre, relative to its input, over [from, to) seconds.
double centreGainDb (double fs, float amount, float automix, const std::vector<float>& x, double from, double to)
{
    tv::BodyTracker body;
    body.prepare (fs);
    const auto settings = tv::BodyTracker::Settings::make (amount, automix);
    const auto y = through (x, [&] (float s) { return s + body.process (s, settings); });
    const int a = int (from * fs), b = int (to * fs);
    return toDb (amplitudeAt (y, 110.0, fs, a, b) / amplitudeAt (x, 110.0, fs, a, b));
}
} // namespace

TEST (BodyTracker, StartsWithTheFullBoostThenSettlesAtTheKnee)
{
    for (const double fs : kRates)
    {
        const auto x = sine (110.0, fs, int (fs * 8), 0.1f);
        // The first 0.3 s get the whole boost.
        EXPECT_NEAR (centreGainDb (fs, 12, 1, x, 0.1, 0.28), 12.0, 0.05) << fs;
        // Once the tracked level meets the level, at 12 dB the knee gives 0.75 * 9 / 12 dB.
        EXPECT_NEAR (centreGainDb (fs, 12, 1, x, 6.0, 8.0), 12.0 - 0.5625, 0.1) << fs;
    }
}

TEST (BodyTracker, NeverCutsTheBandBelowAQuarter)
{
    for (const double fs : kRates)
    {
        // Two quiet seconds, then a 60 dB jump: the band gain stops at 0.25 while the tracker catches up.
        auto x = sine (110.0, fs, int (fs * 3), 0.001f);
        for (size_t i = size_t (2 * fs); i < x.size(); ++i)
            x[i] *= 1000.0f;
        EXPECT_NEAR (centreGainDb (fs, 12, 1, x, 2.01, 2.05), 20.0 * std::log10 (0.25), 0.1) << fs;
    }
}

// Near a zero amount the stage meets the untouched pass-through of zero: a loud onset that a larger
// amount would cut down to a quarter moves the band by a hundredth of that at 0.02 dB, so a knob or
// bypass gliding to zero does not step.
TEST (BodyTracker, SmallAmountsFadeTowardsThePassThroughOfZero)
{
    for (const double fs : kRates)
    {
        auto x = sine (110.0, fs, int (fs * 3), 0.001f);
        for (size_t i = size_t (2 * fs); i < x.size(); ++i)
            x[i] *= 1000.0f;
        EXPECT_NEAR (centreGainDb (fs, 0.02f, 1, x, 2.01, 2.05), 0.0, 0.25) << fs;
    }
}

TEST (BodyTracker, LowAutomixValueGivesAPlainStaticBoost)
{
    for (const double fs : kRates)
    {
        const auto x = sine (110.0, fs, int (fs * 3), 0.1f);
        EXPECT_NEAR (centreGainDb (fs, 6, 0.4f, x, 2.0, 3.0), 6.0, 0.02) << fs;
        EXPECT_NEAR (centreGainDb (fs, 12, 0.0f, x, 2.0, 3.0), 12.0, 0.02) << fs;
    }
}

TEST (BodyTracker, ZeroAmountPassesExactlyWhileTheTrackerRuns)
{
    tv::BodyTracker body;
    body.prepare (48000.0);
    const auto settings = tv::BodyTracker::Settings::make (0, 1);
    for (float s : sine (110.0, 48000.0, 48000, 0.1f))
        ASSERT_EQ (body.process (s, settings), 0.0f);
    EXPECT_GT (body.elapsed, 0.9f);
    EXPECT_NEAR (body.trackedDb, -20.0f, 3.0f);
}

TEST (BodyTracker, VoiceSwitchMovesTheBandAndKeepsItsState)
{
    tv::BodyTracker body;
    body.prepare (48000.0);
    const auto settings = tv::BodyTracker::Settings::make (6, 0);
    body.process (0.5f, settings);
    const float state = body.section.s1;
    body.setFrequency (200.0f);
    EXPECT_EQ (body.freq, 200.0f);
    EXPECT_EQ (body.section.s1, state);
    EXPECT_NEAR (std::abs (body.section.response (200.0, 48000.0)), 1.0, 1e-5);
}

// The block form and the one-sample call against the plain per-sample stage, over runs of uneven
// length (single samples included) so that every pass meets run edges, start-up and silent
// stretches.
class BodyAgainstPlain : public ::testing::TestWithParam<std::tuple<double, std::string>>
{
};

TEST_P (BodyAgainstPlain, LevelMatchesIn10msWindows)
{
    const auto [fs, name] = GetParam();
    const auto input = stageSignal (name, fs);
    struct Setting
    {
        const char* name;
        float amount, hz, automix;
    };
    const Setting settings[] = { { "low, male", 1.5f, 110.0f, 1.0f },
                                 { "typical, female", 6.0f, 200.0f, 1.0f },
                                 { "high, male", 12.0f, 110.0f, 1.0f },
                                 { "fading in", 0.4f, 200.0f, 1.0f },
                                 { "static, female", 9.0f, 200.0f, 0.0f } };
    for (const auto& setting : settings)
    {
        const auto s = tv::BodyTracker::Settings::make (setting.amount, setting.automix);
        tv::BodyTracker fast;
        fast.prepare (fs);
        fast.setFrequency (setting.hz);
        tv::test::PlainBody plain;
        plain.prepare (fs, setting.hz);

        std::vector<float> y (input.size());
        // A negative size is that many samples through the one-sample call, as while a glide runs.
        constexpr int sizes[] = { 64, 37, 512, 1, 13, -300, 8, 200 };
        for (int start = 0, k = 0; start < int (y.size()); ++k)
        {
            const int size = sizes[size_t (k) % std::size (sizes)];
            const int n = std::min (std::abs (size), int (y.size()) - start);
            if (size > 0)
                fast.processBlock (input.data() + start, y.data() + start, n, s);
            else
                for (int i = start; i < start + n; ++i)
                    y[size_t (i)] = fast.process (input[size_t (i)], s);
            start += n;
        }
        std::vector<float> reference (input.size());
        for (size_t i = 0; i < input.size(); ++i)
        {
            reference[i] = input[i] + plain.process (input[i], s);
            y[i] += input[i];
        }
        EXPECT_LT (worstWindowDeviationDb (reference, y, fs, 0), 0.05)
            << name << " at " << fs << " Hz, " << setting.name;
        EXPECT_NEAR (fast.trackedDb, plain.trackedDb, 0.01) << name << " at " << fs << " Hz, " << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates,
                          BodyAgainstPlain,
                          ::testing::Combine (::testing::ValuesIn (kRates),
                                              ::testing::Values ("speech", "noise", "sweep")));
