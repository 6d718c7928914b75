// Loudness as the render tool measures it (libebur128), against signals whose loudness is
// defined, and the true-peak limiter that holds a level set to a target under its ceiling.
#include "LoudnessMeter.h"
#include "TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace
{
using tv::render::LoudnessMeter;
using tv::render::TruePeakLimiter;

constexpr double kRate = 48000.0;

// Stretches of a stereo 1 kHz sine, each at its own level in dBFS (peak) for so many seconds.
struct Stretch
{
    double dbfs, seconds;
};

tv::render::Loudness measureSine (const std::vector<Stretch>& stretches, int channels = 2)
{
    juce::int64 total = 0;
    for (const auto& s : stretches)
        total += juce::int64 (s.seconds * kRate);
    LoudnessMeter meter (channels, kRate, total);
    std::vector<float> block (4800);
    juce::int64 n = 0;
    for (const auto& s : stretches)
    {
        const double amplitude = std::pow (10.0, s.dbfs / 20.0);
        for (juce::int64 left = juce::int64 (s.seconds * kRate); left > 0;)
        {
            const int count = int (std::min<juce::int64> (left, juce::int64 (block.size())));
            for (int i = 0; i < count; ++i, ++n)
                block[size_t (i)] = float (amplitude * std::sin (2.0 * std::numbers::pi * 1000.0 * double (n) / kRate));
            std::vector<const float*> pointers (size_t (channels), block.data());
            meter.add (pointers.data(), count);
            left -= count;
        }
    }
    return meter.result();
}

// The published cases of EBU Tech 3341 (integrated loudness, minimum set) and Tech 3342
// (loudness range) that are made of 1 kHz sines.
struct Reference
{
    const char* name;
    std::vector<Stretch> stretches;
    double integrated, range; // 0: not published for the case
};

TEST (Loudness, ReferenceSignalsMeasureAsPublished)
{
    const Reference cases[] = {
        { "3341 case 1", { { -23, 20 } }, -23.0, 0 },
        { "3341 case 2", { { -33, 20 } }, -33.0, 0 },
        { "3341 case 3", { { -36, 10 }, { -23, 60 }, { -36, 10 } }, -23.0, 0 },
        { "3341 case 4", { { -72, 10 }, { -36, 10 }, { -23, 60 }, { -36, 10 }, { -72, 10 } }, -23.0, 0 },
        { "3341 case 5", { { -26, 20 }, { -20, 20.1 }, { -26, 20 } }, -23.0, 0 },
        { "3342 case 1", { { -20, 20 }, { -30, 20 } }, 0, 10.0 },
        { "3342 case 2", { { -20, 20 }, { -15, 20 } }, 0, 5.0 },
        { "3342 case 3", { { -40, 20 }, { -20, 20 } }, 0, 20.0 },
        { "3342 case 4", { { -50, 20 }, { -35, 20 }, { -20, 20 }, { -35, 20 }, { -50, 20 } }, 0, 15.0 },
    };
    for (const auto& c : cases)
    {
        const auto l = measureSine (c.stretches);
        ASSERT_TRUE (l.file.integrated.has_value()) << c.name;
        if (c.integrated != 0)
        {
            EXPECT_NEAR (*l.file.integrated, c.integrated, 0.1) << c.name;
        }
        if (c.range != 0)
        {
            EXPECT_NEAR (l.file.range, c.range, 1.0) << c.name; // the tolerance the method gives
        }
        ASSERT_EQ (l.channels.size(), 2u);
        // Each channel alone is one channel of the pair: 3 dB less.
        if (c.integrated != 0)
        {
            EXPECT_NEAR (*l.channels[0].integrated, c.integrated - 10.0 * std::log10 (2.0), 0.1) << c.name;
        }
    }
}

TEST (Loudness, SilenceHasNoLoudnessAndAPolyFileCountsEveryChannelAlike)
{
    const auto silent = measureSine ({ { -200, 5 } }, 1);
    EXPECT_FALSE (silent.file.integrated.has_value());
    EXPECT_FALSE (silent.noiseFloor.has_value());

    // Four microphones at one level: every channel weighs 1, none is a surround or unused one.
    const auto poly = measureSine ({ { -23, 10 } }, 6);
    ASSERT_TRUE (poly.file.integrated.has_value());
    EXPECT_NEAR (*poly.file.integrated, -26.0 + 10.0 * std::log10 (6.0), 0.1);
    for (const auto& ch : poly.channels)
        EXPECT_NEAR (*ch.integrated, -26.0, 0.1);
}

// A quarter of the sample rate with a 45 degree phase: the samples fall 3 dB below the peaks
// between them.
std::vector<float> interSamplePeaks (int length, double peak)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        x[size_t (i)] = float (peak * std::sin (std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
    return x;
}

TEST (Loudness, TruePeakFindsThePeaksBetweenTheSamples)
{
    const auto x = interSamplePeaks (48000, 0.5);
    LoudnessMeter meter (1, kRate, 48000);
    const float* p = x.data();
    meter.add (&p, int (x.size()));
    const auto l = meter.result();
    EXPECT_NEAR (20.0 * std::log10 (l.file.truePeak), -6.02, 0.2);
    EXPECT_NEAR (20.0 * std::log10 (l.file.samplePeak), -9.03, 0.05);
}

// The limited signal's true peak as the meter reads it, in dBTP, and the limiter's report.
struct Limited
{
    std::vector<float> out;
    double truePeakDb;
    float deepest;
};

Limited limit (const std::vector<float>& x, float ceilingDb)
{
    TruePeakLimiter limiter;
    limiter.prepare (1, kRate, true, std::pow (10.0f, ceilingDb / 20.0f));
    std::vector<float> y = x;
    y.resize (x.size() + size_t (limiter.latency()), 0.0f);
    for (size_t at = 0; at < y.size(); at += 512)
    {
        float* p = y.data() + at;
        limiter.process (&p, int (std::min<size_t> (512, y.size() - at)));
    }
    y.erase (y.begin(), y.begin() + limiter.latency());
    LoudnessMeter meter (1, kRate, juce::int64 (y.size()));
    const float* p = y.data();
    meter.add (&p, int (y.size()));
    return { y, 20.0 * std::log10 (meter.result().file.truePeak), limiter.deepest() };
}

TEST (TruePeakLimiter, HoldsTheTruePeakAndLeavesQuietPartsAlone)
{
    // Speech-like bursts of noise, the loudest 6 dB over the ceiling, and inter-sample peaks.
    std::mt19937 rng (11);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    std::vector<float> x (size_t (kRate) * 4);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = double (i) / kRate;
        const double syllable = std::pow (std::max (0.0, std::sin (2.0 * std::numbers::pi * 3.0 * t)), 4.0);
        x[i] = float (0.4 * syllable * noise (rng));
    }
    const auto peaks = interSamplePeaks (4800, 1.2);
    std::copy (peaks.begin(), peaks.end(), x.begin() + 96000);
    for (const float ceiling : { -1.0f, -3.0f, 0.0f })
    {
        const auto r = limit (x, ceiling);
        EXPECT_LE (r.truePeakDb, ceiling + 0.01) << ceiling;
        EXPECT_LT (r.deepest, 0.8f) << ceiling; // it acted
    }

    // Below the ceiling the output is the input, delayed by the latency and nothing else.
    std::vector<float> quiet (x.size());
    std::transform (x.begin(), x.end(), quiet.begin(), [] (float v) { return v * 0.1f; });
    const auto r = limit (quiet, -1.0f);
    EXPECT_EQ (r.deepest, 1.0f);
    for (size_t i = 0; i < quiet.size(); ++i)
        ASSERT_EQ (r.out[i], quiet[i]) << i;
}
} // namespace
