#include "ProcessorFixture.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

using tv::test::gainThroughProcessor;
using tv::test::levelDb;
using tv::test::probe;
using tv::test::ProcessorHarness;

namespace
{
struct Setting
{
    const char* field;
    float value;
};

void setBand (ProcessorHarness& h, int band, std::initializer_list<Setting> settings)
{
    for (const auto& s : settings)
        h.set (tv::FreeEq::pid (band, s.field), s.value);
}

// The shapes as their analogue prototypes: every band is a bilinear transform prewarped at its
// frequency, so the digital response at f is the analogue one at w = tan(pi f / fs) / tan(pi fc / fs).
double shapeDb (int type, double freq, double q, double gainDb, double f, double fs)
{
    const double fc = std::min (freq, 0.45 * fs);
    const double t = std::tan (std::numbers::pi * f / fs), tc = std::tan (std::numbers::pi * fc / fs);
    const double w = t / tc, w2 = w * w;
    const double A = std::pow (10.0, gainDb / 40.0);
    switch (type)
    {
        case tv::FreeEq::bell:
        {
            const double num = (1 - w2) * (1 - w2) + (w * A / q) * (w * A / q);
            const double den = (1 - w2) * (1 - w2) + (w / (A * q)) * (w / (A * q));
            return 10.0 * std::log10 (num / den);
        }
        case tv::FreeEq::lowShelf:
        case tv::FreeEq::highShelf:
        {
            // A (s^2 + sqrt(2A) s + A) / (A s^2 + sqrt(2A) s + 1) and its mirror.
            const double lowEnd = (A - w2) * (A - w2) + 2 * A * w2;
            const double highEnd = (1 - A * w2) * (1 - A * w2) + 2 * A * w2;
            const double ratio = type == tv::FreeEq::lowShelf ? lowEnd / highEnd : highEnd / lowEnd;
            return 20.0 * std::log10 (A) + 10.0 * std::log10 (ratio);
        }
        case tv::FreeEq::highPass:
        case tv::FreeEq::lowPass:
        {
            const int order = 2 * tv::FreeEq::passSections (q);
            const double x = type == tv::FreeEq::lowPass ? w : 1.0 / w;
            return -10.0 * std::log10 (1.0 + std::pow (x, 2 * order));
        }
        default:
        {
            // (h + V s) / (g + s) with s = j tan(pi f / fs): a tenth of the lift at 0 Hz, all of it at Nyquist.
            const double V = std::pow (10.0, std::abs (gainDb) / 20.0);
            const double h = (1 + 0.1 * (V - 1)) * tc;
            const double db = 10.0 * std::log10 ((h * h + V * V * t * t) / (tc * tc + t * t));
            return gainDb < 0 ? -db : db;
        }
    }
}

// Second-order audition filters: band-pass with peak gain 1, or Butterworth high- and low-pass.
double bandPassDb (double f, double fc, double q, double fs)
{
    const double w = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * fc / fs);
    return -10.0 * std::log10 (1.0 + q * q * (w - 1.0 / w) * (w - 1.0 / w));
}

double butterworthDb (bool highPass, double f, double fc, double fs)
{
    const double w = std::tan (std::numbers::pi * f / fs) / std::tan (std::numbers::pi * fc / fs);
    return -10.0 * std::log10 (1.0 + std::pow (highPass ? 1.0 / w : w, 4));
}

// dynGainDb of band 0 after every 16-sample block, as a meter reader would see it.
std::vector<float> gainTrace (ProcessorHarness& h, const std::vector<float>& x)
{
    constexpr int kBlock = 16;
    std::vector<float> trace;
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos + kBlock <= x.size(); pos += kBlock)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (c, i, x[pos + size_t (i)]);
        h.processor->processBlock (buffer, midi);
        trace.push_back (h.processor->dynEq.dynGainDb[0].load());
    }
    return trace;
}

std::vector<float> concat (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> all;
    for (const auto& p : parts)
        all.insert (all.end(), p.begin(), p.end());
    return all;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Band shapes

namespace
{
struct BandShapeCase
{
    const char* name;
    int type;
    float freq, q, gainDb;
};
} // namespace

class DynEqShapes : public ::testing::TestWithParam<std::tuple<BandShapeCase, double>>
{
};

TEST_P (DynEqShapes, ResponseThroughTheProcessorFollowsTheShape)
{
    const auto [c, rate] = GetParam();
    for (const double ratio : { 0.5, 1.0, 2.0 })
    {
        const double f = c.freq * ratio;
        if (f > 0.45 * rate)
            continue;
        const double got = gainThroughProcessor (
            rate,
            f,
            [&] (ProcessorHarness& h) {
                setBand (h,
                         2,
                         { { "on", 1 }, { "t", float (c.type) }, { "f", c.freq }, { "q", c.q }, { "g", c.gainDb } });
            });
        const double want = shapeDb (c.type, c.freq, c.q, c.gainDb, f, rate);
        // Single precision coefficients: 0.05 dB, a little more in a deep stop band.
        EXPECT_NEAR (got, want, 0.05 + 0.002 * std::abs (want)) << c.name << " probe=" << f << " fs=" << rate;
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes,
                          DynEqShapes,
                          ::testing::Combine (::testing::Values (BandShapeCase { "bell", 0, 1000, 2, 9 },
                                                                 BandShapeCase { "bell cut", 0, 250, 0.7f, -12 },
                                                                 BandShapeCase { "low shelf", 1, 300, 1, 6 },
                                                                 BandShapeCase { "high shelf", 2, 4000, 1, -8 },
                                                                 BandShapeCase { "high pass 24", 3, 200, 2, 0 },
                                                                 BandShapeCase { "low pass 48", 4, 3000, 4, 0 },
                                                                 BandShapeCase { "air lift", 5, 8000, 1, 6 },
                                                                 BandShapeCase { "air cut", 5, 10000, 1, -6 }),
                                              ::testing::Values (44100.0, 48000.0, 96000.0)),
                          [] (const auto& p)
                          {
                              auto name = juce::String (std::get<0> (p.param).name).replace (" ", "_");
                              return (name + "_" + juce::String (int (std::get<1> (p.param)))).toStdString();
                          });

// The equaliser of a prepared processor, driven directly.
class DynEqDirect : public ::testing::Test
{
protected:
    void SetUp() override { h.prepare (48000.0); }

    ProcessorHarness h;
    tv::DynEq& eq = h.processor->dynEq;
};

// ---------------------------------------------------------------------------------------------
// Design cache

TEST_F (DynEqDirect, AGainChangeGlidesAndSwitchesStartTheNewDesignFromRest)
{
    setBand (h, 0, { { "on", 1 }, { "f", 500 }, { "g", 6 } });

    auto noise = tv::test::whiteNoise (4800, 0.5f);
    std::vector<float> right = noise;
    float* channels[] = { noise.data(), right.data() };
    eq.process (channels, 2, 256);

    const auto& s = eq.filters[0][0][0];
    const float b0 = s.b0;
    ASSERT_NE (s.s1, 0.0f);

    // A gain change moves the design in steps while samples run, over 20 ms, and never clears
    // the states.
    h.set ("fq1g", 3.0f);
    eq.process (channels, 2, 0);
    EXPECT_EQ (s.b0, b0) << "no step before any sample ran";
    eq.process (channels, 2, 16);
    EXPECT_NE (s.b0, b0) << "a gain change redesigns";
    EXPECT_NE (s.s1, 0.0f) << "a gain change keeps the states";
    eq.process (channels, 2, 960);
    tv::Biquad target;
    tv::FreeEq::design (&target, tv::FreeEq::bell, 48000.0, 500.0, 1.0, 3.0);
    EXPECT_EQ (s.b0, target.b0) << "the glide ends on the new design";

    // A pass band that changes its slope plays the old sections out while the new ones start
    // from rest.
    setBand (h, 0, { { "t", 3 }, { "q", 1 } });
    eq.process (channels, 2, 960);
    const float kept = eq.filters[0][0][0].s1;
    h.set ("fq1q", 2.0f);
    eq.process (channels, 2, 0);
    EXPECT_EQ (eq.sectionCount[0], 2);
    EXPECT_EQ (eq.filters[0][0][0].s1, 0.0f);
    EXPECT_EQ (eq.filters[0][0][1].s1, 0.0f);
    EXPECT_EQ (eq.oldFilters[0][0][0].s1, kept);

    // Another shape starts from rest: the old states would come out as a thump.
    eq.process (channels, 2, 960);
    h.set ("fq1t", 1.0f);
    eq.process (channels, 2, 0);
    EXPECT_EQ (eq.filters[0][0][0].s1, 0.0f);
    eq.process (channels, 2, 256);
    ASSERT_NE (eq.filters[0][0][0].s1, 0.0f);

    // A switch during that fade waits for its end, so that its own fade starts from the band as it
    // sounds. Then, switched off, the band's filters are cleared at once; its old copy plays the
    // fade out.
    h.set ("fq1on", 0.0f);
    eq.process (channels, 2, 0);
    EXPECT_NE (eq.filters[0][0][0].s1, 0.0f) << "a switch waits for the running fade";
    eq.process (channels, 2, 256);
    eq.process (channels, 2, 0);
    for (const auto& channel : eq.filters[0])
        for (const auto& section : channel)
        {
            EXPECT_EQ (section.s1, 0.0f);
            EXPECT_EQ (section.s2, 0.0f);
        }
    EXPECT_NE (eq.oldFilters[0][0][0].s1, 0.0f);
}

// A gain ridden through 0 dB glides on: the band never fades out and back in (a fade copies the
// sections it leaves). Once it rests at 0 dB, it leaves the path and the signal passes untouched.
TEST_F (DynEqDirect, ARideThroughZeroStaysInThePathAndARestThereLeavesIt)
{
    setBand (h, 0, { { "on", 1 }, { "f", 500 }, { "g", 3 } });
    auto noise = tv::test::whiteNoise (4800, 0.5f);
    std::vector<float> right = noise;
    float* channels[] = { noise.data(), right.data() };
    eq.process (channels, 2, 960);
    ASSERT_EQ (eq.oldFilters[0][0][0].s1, 0.0f);

    for (int step = 1; step <= 12; ++step)
    {
        const float gain = 3.0f - 0.5f * float (step);
        h.set ("fq1g", gain);
        eq.process (channels, 2, 64);
        ASSERT_EQ (eq.oldFilters[0][0][0].s1, 0.0f) << "gain " << gain;
    }

    // The glide to 0 dB ends within this block, the fade out of the path within the next.
    h.set ("fq1g", 0.0f);
    eq.process (channels, 2, 2400);
    eq.process (channels, 2, 960);
    auto x = tv::test::whiteNoise (480, 0.5f, 3);
    auto left = x, r = x;
    float* rest[] = { left.data(), r.data() };
    eq.process (rest, 2, 480);
    EXPECT_EQ (left, x);
    EXPECT_EQ (r, x);
}

TEST (DynEq, MetersStartAtRestAfterPrepare)
{
    ProcessorHarness h;
    h.prepare (48000.0);
    for (int b = 0; b < tv::DynEq::kBands; ++b)
    {
        EXPECT_EQ (h.processor->dynEq.dynGainDb[size_t (b)].load(), 0.0f) << b;
        EXPECT_EQ (h.processor->dynEq.dynLevelDb[size_t (b)].load(), -100.0f) << b;
        EXPECT_EQ (h.processor->dynEq.dynThresholdDb[size_t (b)].load(), -30.0f) << b;
    }
}

// ---------------------------------------------------------------------------------------------
// Dynamic law

class DynEqLaw : public ::testing::TestWithParam<double>
{
};

TEST_P (DynEqLaw, TenDecibelsOverTheThresholdGiveTheFullRangeAndFiveGiveHalf)
{
    const double rate = GetParam();
    // At fs / 8 the samples of the sine hit its peaks, so the detector reads exactly -20 dB.
    const double f = rate / 8.0;
    for (const auto& [threshold, amount] : { std::pair { -30.0f, 1.0 }, { -25.0f, 0.5 } })
    {
        const double got = gainThroughProcessor (rate,
                                                 f,
                                                 [&] (ProcessorHarness& h)
                                                 {
                                                     setBand (h,
                                                              0,
                                                              { { "on", 1 },
                                                                { "f", float (f) },
                                                                { "g", 3 },
                                                                { "dyn", 1 },
                                                                { "rng", -6 },
                                                                { "athr", 0 },
                                                                { "thr", threshold } });
                                                 });
        EXPECT_NEAR (got, 3.0 - 6.0 * amount, 0.05) << "thr=" << threshold << " fs=" << rate;
    }
}

TEST_P (DynEqLaw, MetersShowLevelThresholdAndGain)
{
    const double rate = GetParam();
    const double f = rate / 8.0;
    ProcessorHarness h;
    setBand (h, 0, { { "on", 1 }, { "f", float (f) }, { "dyn", 1 }, { "rng", -6 }, { "athr", 0 }, { "thr", -25 } });
    h.prepare (rate);
    h.run (probe (f, rate));
    const auto& eq = h.processor->dynEq;
    EXPECT_NEAR (eq.dynLevelDb[0].load(), -20.0, 0.02) << "fs=" << rate;
    EXPECT_NEAR (eq.dynThresholdDb[0].load(), -25.0, 1e-4) << "fs=" << rate;
    EXPECT_NEAR (eq.dynGainDb[0].load(), -3.0, 0.02) << "fs=" << rate;
}

INSTANTIATE_TEST_SUITE_P (Rates, DynEqLaw, ::testing::Values (44100.0, 48000.0, 96000.0));

TEST (DynEq, AutomaticThresholdFollowsTheLongTermLevel)
{
    const double rate = 48000.0;
    const double f = rate / 8.0;
    ProcessorHarness h;
    setBand (h, 0, { { "on", 1 }, { "f", float (f) }, { "dyn", 1 }, { "rng", -6 } });
    h.prepare (rate);
    const auto& eq = h.processor->dynEq;

    // Nothing above -70 dB yet: the threshold stays at 0 dB and the band does not act.
    h.run (tv::test::sine (f, rate, int (0.5 * rate), 1.0e-4f));
    EXPECT_EQ (eq.dynThresholdDb[0].load(), 0.0f);
    EXPECT_EQ (eq.dynGainDb[0].load(), 0.0f);

    // A steady level sits 3 dB under its own threshold.
    h.run (tv::test::sine (f, rate, int (1.0 * rate), 0.1f));
    EXPECT_NEAR (eq.dynThresholdDb[0].load(), -17.0, 0.05);
    EXPECT_EQ (eq.dynGainDb[0].load(), 0.0f);

    // A louder passage is above the long-term level, which follows it only slowly.
    h.run (tv::test::sine (f, rate, int (0.3 * rate), 0.316f));
    EXPECT_GT (eq.dynThresholdDb[0].load(), -17.0f);
    EXPECT_LT (eq.dynThresholdDb[0].load(), -13.0f);
    EXPECT_LT (eq.dynGainDb[0].load(), -1.0f);
}

// ---------------------------------------------------------------------------------------------
// Attack and release

namespace
{
struct EnvelopeTimeCase
{
    const char* name;
    float freq;
    bool autoTime;
    float manualMs;
    double expectedMs;
    double latestMs = 0.0; // release only: 0 means 1.25 times the expected time and 5 ms
};
} // namespace

namespace
{
// A dynamic bell with a 10 dB range and a manual threshold, prepared for 16-sample blocks.
void setTimingBand (ProcessorHarness& h, float freq, float thresholdDb, std::initializer_list<Setting> times)
{
    setBand (h, 0, { { "on", 1 }, { "f", freq }, { "dyn", 1 }, { "rng", -10 }, { "athr", 0 }, { "thr", thresholdDb } });
    setBand (h, 0, times);
    h.prepare (48000.0, 2, 16);
}

// Milliseconds from sample `from` to the end of the first 16-sample block whose meter has reached
// the value.
template <typename Reached>
double msUntil (const std::vector<float>& trace, int from, double rate, Reached reached)
{
    size_t k = size_t (from / 16);
    while (k < trace.size() && !reached (trace[k]))
        ++k;
    return 1000.0 * double ((k + 1) * 16 - size_t (from)) / rate;
}
} // namespace

class DynEqAttack : public ::testing::TestWithParam<EnvelopeTimeCase>
{
};

TEST_P (DynEqAttack, ReachesTwoThirdsOfTheActionAfterTheAttackTime)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    ProcessorHarness h;
    setTimingBand (h, c.freq, -40, { { "aatt", c.autoTime ? 1.0f : 0.0f }, { "att", c.manualMs } });

    const int onset = 2400;
    const auto x = concat ({ std::vector<float> (size_t (onset)), tv::test::sine (c.freq, rate, int (0.3 * rate)) });
    const double ms =
        msUntil (gainTrace (h, x), onset, rate, [] (float g) { return g <= -10.0f * (1.0f - std::exp (-1.0f)); });
    // The detector needs up to 4 ms to see a new tone at 100 Hz.
    EXPECT_GE (ms, c.expectedMs) << c.name;
    EXPECT_LE (ms, c.expectedMs + 4.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Times,
                          DynEqAttack,
                          ::testing::Values (EnvelopeTimeCase { "manual_50ms", 2000, false, 50, 50 },
                                             EnvelopeTimeCase { "auto_200Hz", 200, true, 50, 10 },
                                             EnvelopeTimeCase { "auto_100Hz", 100, true, 50, 20 },
                                             EnvelopeTimeCase { "auto_50Hz_limited", 50, true, 50, 20 }),
                          [] (const auto& p) { return std::string (p.param.name); });

class DynEqRelease : public ::testing::TestWithParam<EnvelopeTimeCase>
{
};

TEST_P (DynEqRelease, FallsToAThirdOfTheActionAfterTheReleaseTime)
{
    const auto c = GetParam();
    const double rate = 48000.0;
    ProcessorHarness h;
    setTimingBand (h,
                   c.freq,
                   -31,
                   { { "aatt", 0 }, { "att", 0.1f }, { "arel", c.autoTime ? 1.0f : 0.0f }, { "rel", c.manualMs } });

    // A short burst, so that the automatic release has little to hold on to.
    const int burst = 1440;
    const auto x = concat ({ tv::test::sine (c.freq, rate, burst), std::vector<float> (size_t (rate / 2)) });
    const auto trace = gainTrace (h, x);
    ASSERT_LT (trace[size_t (burst / 16 - 1)], -9.9f) << c.name;
    const double ms = msUntil (trace, burst, rate, [] (float g) { return g >= -10.0f * std::exp (-1.0f); });
    // Allowed: the detector's fall below the threshold (about 3 ms). The automatic release also
    // holds 60 % of its slow follower, which goes on rising toward the falling action: after a
    // 30 ms burst it holds at most 0.6 (1 - exp(-90 / 200)) = 0.22 by 60 ms, so 1/e comes before 70 ms.
    EXPECT_GE (ms, c.expectedMs) << c.name;
    EXPECT_LE (ms, c.latestMs > 0.0 ? c.latestMs : 1.25 * c.expectedMs + 5.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Times,
                          DynEqRelease,
                          ::testing::Values (EnvelopeTimeCase { "manual_100ms", 2000, false, 100, 100 },
                                             EnvelopeTimeCase { "manual_300ms", 2000, false, 300, 300 },
                                             EnvelopeTimeCase { "auto_2kHz", 2000, true, 300, 40, 70 }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST (DynEq, AutomaticReleaseHoldsPartOfTheActionAfterALongLoudPassage)
{
    const double rate = 48000.0;
    auto amountAfterSilence = [&] (bool autoRelease)
    {
        ProcessorHarness h;
        setTimingBand (h, 2000, -31, { { "arel", autoRelease ? 1.0f : 0.0f }, { "rel", 40 } });
        const auto x =
            concat ({ tv::test::sine (2000, rate, int (2 * rate)), std::vector<float> (size_t (rate / 10)) });
        return gainTrace (h, x).back() / -10.0f;
    };
    // Both release in 40 ms; the automatic one keeps 60 % of its slow follower.
    EXPECT_GT (amountAfterSilence (true), 0.35f);
    EXPECT_LT (amountAfterSilence (false), 0.15f);
}

// ---------------------------------------------------------------------------------------------
// Static and pass bands

TEST (DynEq, PassBandsAreNeverDynamic)
{
    const double rate = 48000.0;
    const auto x = tv::test::whiteNoise (int (0.3 * rate), 0.3f, 7);
    for (const int type : { int (tv::FreeEq::highPass), int (tv::FreeEq::lowPass) })
    {
        std::vector<float> outputs[2];
        for (const int dynamic : { 0, 1 })
        {
            ProcessorHarness h;
            setBand (h,
                     0,
                     { { "on", 1 },
                       { "t", float (type) },
                       { "f", 800 },
                       { "dyn", float (dynamic) },
                       { "rng", -12 },
                       { "athr", 0 },
                       { "thr", -70 } });
            h.prepare (rate);
            outputs[dynamic] = h.run (x);
            EXPECT_EQ (h.processor->dynEq.dynGainDb[0].load(), 0.0f) << "type=" << type;
        }
        EXPECT_EQ (outputs[0], outputs[1]) << "type=" << type;
    }
}

TEST (DynEq, AStaticBandReadsNoDynamicGainAndKeepsItsOwn)
{
    const double rate = 48000.0;
    const double f = rate / 8.0;
    ProcessorHarness reference;
    reference.prepare (rate);
    const auto x = probe (f, rate, 0.1f, 1.0);
    const double refDb = levelDb (reference.run (x), f, rate);

    ProcessorHarness h;
    setBand (
        h,
        0,
        { { "on", 1 }, { "f", float (f) }, { "g", 6 }, { "dyn", 1 }, { "rng", -6 }, { "athr", 0 }, { "thr", -40 } });
    h.prepare (rate);
    EXPECT_NEAR (levelDb (h.run (x), f, rate) - refDb, 0.0, 0.05) << "dynamic: full action";
    EXPECT_NEAR (h.processor->dynEq.dynGainDb[0].load(), -6.0, 0.01);

    h.set ("fq1dyn", 0.0f);
    const auto y = h.run (x);
    EXPECT_EQ (h.processor->dynEq.dynGainDb[0].load(), 0.0f);
    EXPECT_NEAR (levelDb (y, f, rate) - refDb, 6.0, 0.05) << "static again";
}

// ---------------------------------------------------------------------------------------------
// Solo audition

namespace
{
struct AuditionCase
{
    const char* name;
    int type;
    double probeRatio;
    int filter; // 0 band-pass, 1 high-pass, 2 low-pass
};
} // namespace

class DynEqSolo : public ::testing::TestWithParam<std::tuple<AuditionCase, bool>>
{
};

TEST_P (DynEqSolo, AuditionPlaysThePartTheBandActsOn)
{
    const auto [c, bypass] = GetParam();
    const double rate = 48000.0, f0 = 1000.0, q = 2.0;
    const double f = f0 * c.probeRatio;
    const double got = gainThroughProcessor (
        rate,
        f,
        [&] (ProcessorHarness& h)
        {
            // The band itself is off: the audition follows its shape anyway.
            setBand (h, 3, { { "t", float (c.type) }, { "f", float (f0) }, { "q", float (q) } });
            h.processor->soloBand = 3;
        },
        bypass);
    const double want = c.filter == 0 ? bandPassDb (f, f0, q, rate) : butterworthDb (c.filter == 1, f, f0, rate);
    EXPECT_NEAR (got, want, 0.05 + 0.002 * std::abs (want)) << c.name << " bypass=" << bypass;
}

INSTANTIATE_TEST_SUITE_P (Types,
                          DynEqSolo,
                          ::testing::Combine (::testing::Values (AuditionCase { "bell_centre", 0, 1.0, 0 },
                                                                 AuditionCase { "bell_below", 0, 0.25, 0 },
                                                                 AuditionCase { "high_shelf", 2, 0.25, 1 },
                                                                 AuditionCase { "air", 5, 0.5, 1 },
                                                                 AuditionCase { "low_pass", 4, 0.25, 1 },
                                                                 AuditionCase { "low_shelf", 1, 4.0, 2 },
                                                                 AuditionCase { "high_pass", 3, 2.0, 2 }),
                                              ::testing::Bool()),
                          [] (const auto& p) {
                              return std::string (std::get<0> (p.param).name)
                                     + (std::get<1> (p.param) ? "_bypassed" : "_active");
                          });

TEST (DynEq, BypassStopsTheEqualiserButNotTheAudition)
{
    const double rate = 48000.0, f0 = 1000.0;
    auto gainWith = [&] (bool bypass, int solo)
    {
        return gainThroughProcessor (
            rate,
            f0,
            [&] (ProcessorHarness& h)
            {
                setBand (h, 0, { { "on", 1 }, { "f", float (f0) }, { "g", 12 }, { "q", 2 } });
                h.processor->soloBand = solo;
            },
            bypass);
    };
    EXPECT_NEAR (gainWith (false, -1), 12.0, 0.05);
    EXPECT_NEAR (gainWith (true, -1), 0.0, 0.05);
    // The audition's band-pass passes its centre at 0 dB, after the band's lift or without it.
    EXPECT_NEAR (gainWith (false, 0), 12.0, 0.05);
    EXPECT_NEAR (gainWith (true, 0), 0.0, 0.05);
}

TEST (DynEq, ValuesOutsideTheBandsEndTheAudition)
{
    const double rate = 48000.0;
    const auto x = tv::test::whiteNoise (int (0.2 * rate), 0.3f, 3);
    auto render = [&] (int solo)
    {
        ProcessorHarness h;
        setBand (h, 0, { { "on", 1 }, { "g", 6 } });
        h.prepare (rate);
        h.processor->soloBand = solo;
        return h.run (x);
    };
    const auto none = render (-1);
    EXPECT_EQ (render (8), none);
    EXPECT_EQ (render (-7), none);
    EXPECT_NE (render (0), none);
}

TEST_F (DynEqDirect, ANewAuditionStartsFromRest)
{
    auto x = tv::test::whiteNoise (512, 0.5f);
    float* channels[] = { x.data() };
    eq.processSolo (2, channels, 1, 512);
    ASSERT_NE (eq.solo[0].s1, 0.0f);
    eq.processSolo (-1, channels, 1, 512);
    std::vector<float> silence (16);
    float* quiet[] = { silence.data() };
    eq.processSolo (2, quiet, 1, 16);
    EXPECT_EQ (silence, std::vector<float> (16)) << "silence in, silence out: no state carried over";
}

// ---------------------------------------------------------------------------------------------
// Robustness

TEST_F (DynEqDirect, NonFiniteInputLeavesNoTraceInTheBands)
{
    setBand (h, 0, { { "on", 1 }, { "g", 6 }, { "dyn", 1 } });
    std::vector<float> left (64, 0.1f), right (64, 0.1f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    right[20] = std::numeric_limits<float>::infinity();
    float* channels[] = { left.data(), right.data() };
    eq.process (channels, 2, 64);
    for (const auto* ch : { &left, &right })
        for (const float v : *ch)
            ASSERT_TRUE (std::isfinite (v));
    EXPECT_TRUE (std::isfinite (eq.filters[0][0][0].s1));
    EXPECT_TRUE (std::isfinite (eq.dynLevelDb[0].load()));
}

TEST_F (DynEqDirect, MonoAndEmptyBuffersAreHandled)
{
    setBand (h, 0, { { "on", 1 }, { "g", 6 }, { "dyn", 1 } });
    auto mono = tv::test::whiteNoise (100, 0.3f);
    const auto input = mono;
    float* channels[] = { mono.data(), nullptr };
    eq.process (channels, 1, 100);
    EXPECT_NE (mono, input);
    EXPECT_EQ (eq.filters[0][1][0].s1, 0.0f) << "channel 1 untouched";
    eq.process (channels, 0, 100);
    eq.processSolo (0, channels, 0, 100);
}

// ---------------------------------------------------------------------------------------------
// Sweep over speech

TEST (DynEq, TogglingEveryBlockOverSpeechMakesNoClicks)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (ORELLIN_EXAMPLE_WAV)));
    ASSERT_NE (reader, nullptr);
    const int length = int (reader->lengthInSamples);
    juce::AudioBuffer<float> speech (2, length);
    reader->read (&speech, 0, length, 0, true, true);
    const double rate = reader->sampleRate;

    ProcessorHarness h;
    h.prepare (rate);
    auto& eq = h.processor->dynEq;

    std::mt19937 rng (2024);
    auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
    constexpr int kBlock = 256;
    // Lifts are drawn from a budget of 12 dB shared by all bands, so the settings never lift any
    // frequency by more than 12 dB (a factor 4).
    constexpr float kBoostBudgetDb = 12.0f;

    juce::AudioBuffer<float> out (speech);
    std::array<float, tv::DynEq::kBands> boost {}; // each band's largest lift in dB
    for (int start = 0; start < length; start += kBlock)
    {
        for (int b = 0; b < tv::DynEq::kBands; ++b)
        {
            if (uniform (0, 1) > 0.4f)
                continue; // this band keeps its settings for the block
            boost[size_t (b)] = 0.0f;
            float budget = kBoostBudgetDb;
            for (const float other : boost)
                budget -= other;
            const float gain = std::min (uniform (-12, 6), budget);
            const float range = std::min (uniform (-12, 6), budget - std::max (gain, 0.0f));
            boost[size_t (b)] = std::max (gain, 0.0f) + std::max (range, 0.0f);
            setBand (h,
                     b,
                     { { "on", uniform (0, 1) < 0.8f ? 1.0f : 0.0f },
                       { "t", float (int (uniform (0, 6))) },
                       { "f", 60.0f * float (1 << b) * uniform (0.7f, 1.4f) },
                       { "q", uniform (0.5f, 4) },
                       { "g", gain },
                       { "dyn", uniform (0, 1) < 0.5f ? 1.0f : 0.0f },
                       { "rng", range },
                       { "athr", uniform (0, 1) < 0.5f ? 1.0f : 0.0f },
                       { "thr", uniform (-60, -10) } });
        }
        const int n = std::min (kBlock, length - start);
        float* channels[] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
        eq.process (channels, 2, n);
    }

    // A band whose gain never exceeds 4 keeps the output within 4 times the input's recent peak,
    // and twice that for the overshoot of a resonant section; a step between two samples can be
    // twice as large again. The recent past is 100 ms, longer than any band rings.
    const int window = int (0.1 * rate);
    const float* x = speech.getReadPointer (0);
    std::vector<float> chunkPeak (size_t (length / kBlock + 1));
    for (int i = 0; i < length; ++i)
        chunkPeak[size_t (i / kBlock)] = std::max (chunkPeak[size_t (i / kBlock)], std::abs (x[i]));
    for (int c = 0; c < 2; ++c)
    {
        const float* y = out.getReadPointer (c);
        for (int i = 1; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (y[i])) << "i=" << i;
            float recent = 1.0e-4f;
            for (int k = std::max (0, i - window) / kBlock; k <= i / kBlock; ++k)
                recent = std::max (recent, chunkPeak[size_t (k)]);
            ASSERT_LE (std::abs (y[i] - y[i - 1]), 16.0f * recent) << "c=" << c << " i=" << i;
        }
    }
}
