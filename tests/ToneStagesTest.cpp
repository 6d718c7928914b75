#include "dsp/ToneStages.h"
#include "StageSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace tv::test;

namespace
{
struct ToneCase
{
    float hpf, chest, presence, air;
    double freq, wantDb;
};

// The whole tone path of channel 1 (high-pass, then the four shelves) on a steady sine.
double measure (const ToneCase& k, double fs)
{
    tv::ToneStages tone;
    tone.prepare (fs);
    tone.setHighPass (k.hpf);
    tone.setShelves (k.chest, k.presence, k.air);
    const auto x = sine (k.freq, fs, int (fs / 2), 0.25f);
    const auto y = through (x, [&] (float s) { return tone.processShelves (1, tone.processHighPass (1, s)); });
    return gainDbAt (x, y, k.freq, fs);
}

double butterworth4Db (double f, double fc) { return -10.0 * std::log10 (1.0 + std::pow (fc / f, 8.0)); }
} // namespace

TEST (ToneStages, HighPassIsFourthOrderButterworth)
{
    for (const double fs : kRates)
        for (const float fc : { 40.0f, 100.0f, 250.0f })
            for (const double ratio : { 0.5, 1.0, 2.0, 8.0 })
            {
                const double f = fc * ratio;
                // The section Q values are given to four digits, and a 20 Hz tone has a short fit window.
                EXPECT_NEAR (measure ({ fc, 0, 0, 0, f, 0 }, fs), butterworth4Db (f, fc), 0.1)
                    << "fc=" << fc << " f=" << f << " fs=" << fs;
            }
}

TEST (ToneStages, PeaksAndShelvesHitTheirGains)
{
    const ToneCase cases[] = {
        { 40, 12, 0, 0, 250.0, -12.0 },  // chest cut at its centre
        { 40, 4.5f, 0, 0, 250.0, -4.5 }, //
        { 40, 0, 12, 0, 3000.0, 12.0 },  // presence peak at its centre
        { 40, 0, 7, 0, 3000.0, 7.0 },    //
        { 40, 0, 0, 0, 1000.0, 0.0 },    // everything at 0 dB is transparent
    };
    for (const double fs : kRates)
        for (const auto& k : cases)
            EXPECT_NEAR (measure (k, fs), k.wantDb, 0.05)
                << "chest=" << k.chest << " pres=" << k.presence << " air=" << k.air << " fs=" << fs;
}

TEST (ToneStages, AirCompensationTakesBackPartOfLargeLifts)
{
    const std::pair<float, float> table[] = { { 0, 0 }, { 6, 0 }, { 7, -1 }, { 8, -2 }, { 10, -3.6f }, { 24, -14.8f } };
    for (const auto& [air, want] : table)
        EXPECT_NEAR (tv::ToneStages::airCompensationDb (air), want, 1e-5) << "air=" << air;

    // Its shelf reaches the full cut at the top: -3.6 dB for an air boost of 10 dB.
    for (const double fs : kRates)
    {
        tv::ToneStages tone;
        tone.prepare (fs);
        tone.setShelves (0, 0, 10);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (tone.shelves[0][3].response (fs / 2, fs))), -3.6, 1e-3) << fs;
        // Its corner sits at 10 kHz, or 45 % of the rate if lower: half the cut there.
        const double corner = std::min (0.45 * fs, 10000.0);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (tone.shelves[0][3].response (corner, fs))), -1.8, 1e-3) << fs;
    }
}

TEST (ToneStages, RedesignsOnlyWhenSettingsChange)
{
    tv::ToneStages tone;
    tone.prepare (48000.0);
    EXPECT_TRUE (tone.setHighPass (80.0f));
    EXPECT_FALSE (tone.setHighPass (80.0f));
    EXPECT_TRUE (tone.setShelves (3, 4, 6));
    EXPECT_FALSE (tone.setShelves (3, 4, 6));

    // Changing only the chest redesigns all four shelves, and keeps the filter states.
    tone.processShelves (0, 0.5f);
    const float state = tone.shelves[0][1].s1;
    const float presenceB0 = tone.shelves[0][1].b0;
    EXPECT_TRUE (tone.setShelves (5, 4, 6));
    EXPECT_EQ (tone.shelves[0][1].b0, presenceB0);
    EXPECT_EQ (tone.shelves[0][1].s1, state);
    EXPECT_EQ (tone.shelves[1][0].b0, tone.shelves[0][0].b0);

    // After prepare every design is redone.
    tone.prepare (48000.0);
    EXPECT_TRUE (tone.setHighPass (80.0f));
    EXPECT_TRUE (tone.setShelves (5, 4, 6));
}

// A 12 dB air lift on a 1 kHz tone (where the shelf acts), designed at once and gliding over the
// 20 ms a knob or switch takes. At once, the states of the old design meet the new coefficients and
// the output steps; gliding, the coefficients walk one small step per sample and the output has no
// sharper bend than the louder settled tone. Either way the filters land on the same design, so
// the settled sound is the same.
TEST (ToneStages, GlidingRedesignLandsOnTheDesignWithoutAStep)
{
    constexpr double kTone = 1000.0;
    for (const double fs : kRates)
    {
        const int change = int (fs / 4), length = int (fs / 2);
        const auto x = sine (kTone, fs, length, 0.25f);
        auto run = [&] (int glideSamples, tv::ToneStages& tone)
        {
            tone.prepare (fs);
            tone.setHighPass (40.0f);
            tone.setShelves (3, 4, 0);
            std::vector<float> y (x.size());
            for (int i = 0; i < length; ++i)
            {
                if (i == change)
                    tone.setShelves (3, 4, 12, glideSamples);
                tone.advance();
                y[size_t (i)] = tone.processShelves (1, tone.processHighPass (1, x[size_t (i)]));
            }
            return y;
        };
        auto largestBend = [] (const std::vector<float>& y, int from, int to)
        {
            double d = 0.0;
            for (int i = from; i < to; ++i)
                d = std::max (d, double (std::abs (y[size_t (i)] - 2.0f * y[size_t (i - 1)] + y[size_t (i - 2)])));
            return d;
        };

        tv::ToneStages atOnce, gliding;
        const auto stepped = run (0, atOnce);
        const auto glided = run (int (0.02 * fs), gliding);
        const double settled = largestBend (glided, length - int (fs / 10), length);
        EXPECT_GT (largestBend (stepped, change, change + 8), 10.0 * settled) << "fs=" << fs;
        EXPECT_LE (largestBend (glided, change, length), 1.05 * settled) << "fs=" << fs;

        EXPECT_FALSE (gliding.gliding()) << "fs=" << fs;
        for (int c = 0; c < tv::ToneStages::kChannels; ++c)
            for (size_t k = 0; k < 4; ++k)
            {
                const auto& a = atOnce.shelves[size_t (c)][k];
                const auto& b = gliding.shelves[size_t (c)][k];
                EXPECT_TRUE (a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2)
                    << "section " << k << " channel " << c << " fs=" << fs;
            }
    }
}
