/*
 * Checks the filter sections that FreeEq::design writes, mostly by what they do to a signal.
 * design fills an array of biquads and returns how many it used; that count then drives both the
 * time-domain measurement with a sine and the calculation from the coefficients. The parameterised
 * test runs each shape at three sample rates and holds the two results against each other. The
 * remaining tests cover the section count, the frequency limit, flat and mirrored gains, and the
 * filter states.
 */
#include "dsp/FreeEq.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
double measuredGainDb (const tv::Biquad* sections, int count, double freq, double rate)
{
    // Processing changes the filter states, so it runs on a copy and the caller's sections stay as
    // designed. The copy holds four sections, which is the most that count may be.
    std::array<tv::Biquad, 4> s {};
    std::copy (sections, sections + count, s.begin());
    const int length = int (rate / 2);
    const auto x = tv::test::sine (freq, rate, length);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        float v = x[i];
        for (int k = 0; k < count; ++k)
            v = s[size_t (k)].process (v);
        y[i] = v;
    }
    // Only the second half is measured, so the filters' start-up has died away: at 48000 Hz that
    // is samples 12000 to 24000. Dividing by 0.5 makes an output amplitude of 0.5 read as unity
    // gain.
    return tv::test::toDb (tv::test::amplitudeAt (y, freq, rate, length / 2, length) / 0.5);
}

double responseDb (const tv::Biquad* sections, int count, double freq, double rate)
{
    // Sections run in series, so their magnitudes multiply: two sections of 0.5 each give 0.25.
    double mag = 1.0;
    for (int k = 0; k < count; ++k)
        mag *= std::abs (sections[k].response (freq, rate));
    return tv::test::toDb (mag);
}
} // namespace

namespace
{
struct ShapeCase
{
    int type;
    double freq, q, gainDb;
    double probe, expectedDb;
    double toleranceDb; // exact points 0.05; off-centre points allow for the bilinear warping
};
} // namespace

class FreeEqShapes : public ::testing::TestWithParam<std::tuple<ShapeCase, double>>
{
};

TEST_P (FreeEqShapes, MeasuredGainMatchesTheShape)
{
    const auto [c, rate] = GetParam();
    std::array<tv::Biquad, 4> s {};
    const int n = tv::FreeEq::design (s.data(), c.type, rate, c.freq, c.q, c.gainDb);
    const double measured = measuredGainDb (s.data(), n, c.probe, rate);
    EXPECT_NEAR (measured, c.expectedDb, c.toleranceDb)
        << "type=" << c.type << " f=" << c.freq << " probe=" << c.probe << " fs=" << rate;
    // The calculated response is compared with the measurement, not with the ideal value, so 0.05
    // dB holds even for probes whose shape tolerance is wider.
    EXPECT_NEAR (responseDb (s.data(), n, c.probe, rate), measured, 0.05) << "type=" << c.type << " fs=" << rate;
}

INSTANTIATE_TEST_SUITE_P (
    Shapes,
    FreeEqShapes,
    ::testing::Combine (::testing::Values (ShapeCase { tv::FreeEq::bell, 1000, 2, 9, 1000, 9, 0.05 },
                                           ShapeCase { tv::FreeEq::bell, 1000, 2, -12, 1000, -12, 0.05 },
                                           ShapeCase { tv::FreeEq::lowShelf, 300, 1, 6, 30, 6, 0.2 },
                                           ShapeCase { tv::FreeEq::lowShelf, 300, 1, 6, 300, 3, 0.05 },
                                           ShapeCase { tv::FreeEq::highShelf, 3000, 1, -8, 3000, -4, 0.05 },
                                           ShapeCase { tv::FreeEq::highPass, 1000, 1, 0, 1000, -3.01, 0.05 },
                                           ShapeCase { tv::FreeEq::highPass, 1000, 4, 0, 1000, -3.01, 0.05 },
                                           ShapeCase { tv::FreeEq::highPass, 1000, 2, 0, 250, -48.2, 0.3 },
                                           ShapeCase { tv::FreeEq::lowPass, 1000, 3, 0, 1000, -3.01, 0.05 },
                                           ShapeCase { tv::FreeEq::lowPass, 500, 1, 0, 4000, -36.1, 0.6 }),
                        ::testing::Values (44100.0, 48000.0, 96000.0)));

TEST (FreeEq, PassBandSectionCountRoundsHalfToEven)
{
    std::array<tv::Biquad, 4> s {};
    // For the pass types q selects the number of sections, held to 1..4: 0.3 would round to 0 and
    // becomes 1, 2.5 goes to the even 2, 3.5 to 4, and 7 stops at 4.
    for (const auto& [q, n] :
         { std::pair { 0.3, 1 }, { 1.4, 1 }, { 1.5, 2 }, { 2.5, 2 }, { 3.5, 4 }, { 7.0, 4 }, { 30.0, 4 } })
    {
        EXPECT_EQ (tv::FreeEq::design (s.data(), tv::FreeEq::highPass, 48000, 100, q, 0), n) << q;
        EXPECT_EQ (tv::FreeEq::design (s.data(), tv::FreeEq::lowPass, 48000, 100, q, 0), n) << q;
    }
    // For these types q does not select a count, so even 7.0 yields a single section.
    for (int type : { 0, 1, 2, 5 })
        EXPECT_EQ (tv::FreeEq::design (s.data(), type, 48000, 100, 7.0, 3.0), 1) << type;
}

TEST (FreeEq, DesignFrequencyStopsAtFortyFivePercentOfTheRate)
{
    std::array<tv::Biquad, 4> a {}, b {};
    // 0.45 * 44100 is 19845 Hz, so a request for 20000 Hz has to give the same coefficients as one
    // for the limit itself.
    tv::FreeEq::design (a.data(), tv::FreeEq::bell, 44100, 20000, 1, 6);
    tv::FreeEq::design (b.data(), tv::FreeEq::bell, 44100, 0.45 * 44100, 1, 6);
    EXPECT_EQ (a[0].b1, b[0].b1);
    EXPECT_EQ (a[0].a2, b[0].a2);
}

TEST (FreeEq, FlatBellIsAUnitySection)
{
    tv::Biquad s;
    tv::FreeEq::design (&s, tv::FreeEq::bell, 48000, 1234, 3, 0);
    // With b0 = 1 and the other b coefficients equal to their a counterparts, numerator and
    // denominator are the same polynomial and the section passes the signal unchanged.
    EXPECT_FLOAT_EQ (s.b0, 1.0f);
    EXPECT_FLOAT_EQ (s.b1, s.a1);
    EXPECT_FLOAT_EQ (s.b2, s.a2);
}

TEST (FreeEq, AirShelfAndItsMirrorCancel)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        tv::Biquad up, down;
        tv::FreeEq::design (&up, tv::FreeEq::air, rate, 8000, 1, 6);
        tv::FreeEq::design (&down, tv::FreeEq::air, rate, 8000, 1, -6);
        for (double f : { 20.0, 500.0, 8000.0, 0.49 * rate })
            EXPECT_NEAR (tv::test::toDb (std::abs (up.response (f, rate) * down.response (f, rate))), 0.0, 1e-4) << f;
        // 6 dB is a factor of 10^0.3, about 1.995. Near zero frequency a tenth of the added part
        // remains, so the gain is about 1.0995; at half the rate the full factor is reached.
        EXPECT_NEAR (std::abs (up.response (1.0, rate)), 1.0 + 0.1 * (std::pow (10.0, 0.3) - 1.0), 1e-3);
        EXPECT_NEAR (std::abs (up.response (rate / 2, rate)), std::pow (10.0, 0.3), 1e-3);
    }
}

TEST (FreeEq, DesignLeavesTheStatesAlone)
{
    tv::Biquad s;
    // Values other than zero, so that a design which cleared the states would show. Keeping them
    // lets a running filter be retuned without losing its memory.
    s.s1 = 0.25f;
    s.s2 = -0.5f;
    tv::FreeEq::design (&s, tv::FreeEq::highShelf, 48000, 5000, 1, 4);
    EXPECT_EQ (s.s1, 0.25f);
    EXPECT_EQ (s.s2, -0.5f);
}
