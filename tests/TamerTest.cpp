/*
 * Runs the Tamer on steady tones and on generated stage signals, and checks its reduction curve,
 * its output and its meters. Tests on tones pass an input sample by sample through a freshly
 * prepared instance and look at gains and meters. The block tests call the static processBlock,
 * which works in place on channel pointers while each instance carries its state from one block to
 * the next. They hold the result against a second run, either one channel at a time or the plain
 * form.
 */
#include "dsp/Tamer.h"
#include "PlainTamer.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

using namespace tv::test;

namespace
{
// A dark voice with a harsh tone: a strong 300 Hz fundamental and a ringing partial.
std::vector<float> harshVoice (double fs, double partialHz, float partial, int length)
{
    // With partial at 0.1 the upper tone lies 20 log10 (0.5 / 0.1) = 14 dB below the fundamental,
    // and the peaks add up to at most 0.6, short of full scale.
    auto x = sine (300.0, fs, length, 0.5f);
    const auto p = sine (partialHz, fs, length, partial);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += p[i];
    return x;
}

struct Run
{
    std::vector<float> y;
    float harsh = 0, reduction = 0;
};

// prepare comes first, and the settings go in with each sample rather than through a setter. The
// meters are read once, after the last sample.
Run runTamer (double fs, const std::vector<float>& x, float harsh, float high)
{
    tv::Tamer t;
    t.prepare (fs);
    const auto settings = tv::Tamer::Settings::make (harsh, high);
    Run r;
    r.y = through (x, [&] (float v) { return t.process (v, settings); });
    r.harsh = t.meterHarshDb;
    r.reduction = t.meterReductionDb;
    return r;
}
} // namespace

TEST (Tamer, ReductionCurveIsCappedAtEighteenDb)
{
    // At harsh 42 the threshold is 0 dB, so the levels below are also the excess over it: 2 dB
    // over takes off 1.5 dB, 20 dB over with high at 1 takes off 17.5 dB, and 42 dB over runs into
    // the cap of 18.
    const auto normal = tv::Tamer::Settings::make (42.0f, 0.0f);
    const auto high = tv::Tamer::Settings::make (42.0f, 1.0f);
    EXPECT_EQ (tv::Tamer::reductionDb (-2.0f, normal), 0.0f);
    EXPECT_FLOAT_EQ (tv::Tamer::reductionDb (2.0f, normal), 1.5f);
    EXPECT_FLOAT_EQ (tv::Tamer::reductionDb (20.0f, high), 17.5f);
    EXPECT_EQ (tv::Tamer::reductionDb (42.0f, high), 18.0f);
    EXPECT_FALSE (tv::Tamer::Settings::make (0.05f, 0.0f).enabled);
}

TEST (Tamer, DipsAHarshPartialAndNeverBeyondTheCap)
{
    for (const double fs : kRates)
    {
        const auto x = harshVoice (fs, 3000.0, 0.1f, int (fs * 2));
        const auto r = runTamer (fs, x, 42.0f, 1.0f);
        EXPECT_LT (gainDbAt (x, r.y, 3000.0, fs), -10.0) << fs;
        // The fundamental may move by half a dB at most, so the dip has to stay around the partial
        // instead of turning the whole voice down.
        EXPECT_NEAR (gainDbAt (x, r.y, 300.0, fs), 0.0, 0.5) << fs;
        EXPECT_GT (r.reduction, 15.0f) << fs;
        EXPECT_LE (r.reduction, 18.0f) << fs;
    }
}

TEST (Tamer, OffAtZeroButTheMeterStillShowsHarshness)
{
    for (const double fs : kRates)
    {
        const auto x = harshVoice (fs, 3000.0, 0.1f, int (fs * 2));
        const auto r = runTamer (fs, x, 0.0f, 0.0f);
        EXPECT_EQ (r.reduction, 0.0f) << fs;
        EXPECT_GT (r.harsh, 10.0f) << fs;
        // The samples must be identical, so even a filter at 0 dB that rounds would fail here. The
        // first mismatch ends the test, which avoids a failure message for each later sample.
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (r.y[i], x[i]) << i;
    }
}

TEST (Tamer, LeavesABrightVoiceAlone)
{
    for (const double fs : kRates)
    {
        // Highs within 4 dB of the lows: the voice is bright overall, nothing sticks out.
        auto x = sine (3000.0, fs, int (fs * 2), 0.3f);
        const auto top = sine (6000.0, fs, int (fs * 2), 0.3f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += top[i];
        // (At "harsh" 42 the threshold is 0 and the knee alone dips 0.44 dB whatever the voice.)
        const auto r = runTamer (fs, x, 30.0f, 1.0f);
        EXPECT_LT (r.reduction, 0.01f) << fs;
    }
}

TEST (Tamer, SilenceStopsTrackingAndDetection)
{
    tv::Tamer t;
    t.prepare (48000.0);
    const auto settings = tv::Tamer::Settings::make (42.0f, 1.0f);
    for (float v : sine (3000.0, 48000.0, 48000, 0.0005f)) // about -66 dBFS
        t.process (v, settings);
    // A full second of input has gone by, yet elapsed must still be zero: samples this quiet may
    // not count as time spent tracking.
    EXPECT_EQ (t.elapsed, 0.0f);
    EXPECT_EQ (t.trackedDb, -30.0f);
    EXPECT_EQ (t.meterHarshDb, 0.0f);
}

// Both channels run side by side through the stage: each must come out exactly as it would alone,
// meters included.
TEST (Tamer, StereoBlocksMatchEachChannelAlone)
{
    constexpr double fs = 48000.0;
    constexpr int n = 48000;
    // Partial and level differ between the channels, so filter states or gains that leak or swap
    // between them would change the output.
    const auto left = harshVoice (fs, 3000.0, 0.3f, n), right = harshVoice (fs, 2100.0, 0.2f, n);
    const auto settings = tv::Tamer::Settings::make (30.0f, 1.0f);
    std::array<tv::Tamer, 2> stereo, mono;
    for (size_t c = 0; c < 2; ++c)
    {
        stereo[c].prepare (fs);
        mono[c].prepare (fs);
    }
    auto outLeft = left, outRight = right, wantLeft = left, wantRight = right;
    float* want[] = { wantLeft.data(), wantRight.data() };
    // The cycle adds up to 635 samples; 75 rounds make 47625, and in the last one 64 and 37 are
    // followed by the 274 that remain instead of 512.
    constexpr int sizes[] = { 64, 37, 512, 1, 13, 8 };
    for (int start = 0, k = 0; start < n; ++k)
    {
        const int m = std::min (sizes[size_t (k) % std::size (sizes)], n - start);
        float* channels[] = { outLeft.data() + start, outRight.data() + start };
        tv::Tamer::processBlock (stereo.data(), channels, 2, m, settings);
        // The single channels get the same block boundaries as the pair, so any work done once per
        // block falls on the same samples in both runs.
        for (size_t c = 0; c < 2; ++c)
        {
            float* alone = want[c] + start;
            tv::Tamer::processBlock (&mono[c], &alone, 1, m, settings);
        }
        start += m;
    }
    for (size_t i = 0; i < size_t (n); ++i)
    {
        ASSERT_EQ (outLeft[i], wantLeft[i]) << i;
        ASSERT_EQ (outRight[i], wantRight[i]) << i;
    }
    for (size_t c = 0; c < 2; ++c)
    {
        // Without some reduction the equalities below could hold trivially.
        EXPECT_GT (mono[c].meterReductionDb, 0.0f) << c;
        EXPECT_EQ (stereo[c].meterReductionDb, mono[c].meterReductionDb) << c;
        EXPECT_EQ (stereo[c].meterHarshDb, mono[c].meterHarshDb) << c;
    }
}

// The block-processing stage against its plain form, on blocks of uneven sizes; the block meters
// are cleared before every block as the processor does.
class TamerAgainstPlain : public ::testing::TestWithParam<std::tuple<double, std::string>>
{
};

TEST_P (TamerAgainstPlain, LevelAndMetersMatch)
{
    const auto [fs, name] = GetParam();
    const auto input = stageSignal (name, fs);
    const struct
    {
        const char* name;
        float harsh, high;
    } settings[] = { { "off", 0.0f, 0.0f }, { "typical", 20.0f, 0.0f }, { "strong, high", 42.0f, 1.0f } };
    for (const auto& setting : settings)
    {
        const auto s = tv::Tamer::Settings::make (setting.harsh, setting.high);
        tv::Tamer fast;
        tv::test::PlainTamer plain;
        fast.prepare (fs);
        plain.prepare (fs);
        auto y = input;
        std::vector<float> reference (input.size());
        float worstMeterError = 0.0f;
        constexpr int sizes[] = { 64, 37, 512, 1, 13, 8 };
        for (int start = 0, k = 0; start < int (y.size()); ++k)
        {
            const int n = std::min (sizes[size_t (k) % std::size (sizes)], int (y.size()) - start);
            float* channel = y.data() + start;
            fast.meterHarshDb = fast.meterReductionDb = 0.0f;
            plain.meterHarshDb = plain.meterReductionDb = 0.0f;
            tv::Tamer::processBlock (&fast, &channel, 1, n, s);
            // The plain form covers exactly the samples of this block before the meters are
            // compared, so both sets of meters describe the same stretch.
            for (int i = start; i < start + n; ++i)
                reference[size_t (i)] = plain.process (input[size_t (i)], s);
            worstMeterError = std::max ({ worstMeterError,
                                          std::abs (fast.meterHarshDb - plain.meterHarshDb),
                                          std::abs (fast.meterReductionDb - plain.meterReductionDb) });
            start += n;
        }
        EXPECT_LT (worstWindowDeviationDb (reference, y, fs, 0), 0.05)
            << name << " at " << fs << " Hz, " << setting.name;
        // The meters are read by eye on a scale of 42 dB, a few times a second.
        EXPECT_LT (worstMeterError, 1.5f) << name << " at " << fs << " Hz, " << setting.name;
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsAndRates,
                          TamerAgainstPlain,
                          ::testing::Combine (::testing::ValuesIn (kRates),
                                              ::testing::Values ("speech", "harsh", "noise", "sweep")));
