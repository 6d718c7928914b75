#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

// The fast conversions stand in for the exact ones in every envelope; they must stay well within
// 0.01 dB over the whole range a detector can meet.
TEST (DspMath, FastGainToDbTracksTheExactFormula)
{
    double worst = 0.0;
    for (float x = 1.0e-30f; x < 1.0e30f; x *= 1.0007f)
        worst = std::max (worst, std::abs (double (tv::fastGainToDb (x)) - 20.0 * std::log10 (double (x))));
    EXPECT_LT (worst, 0.001);
}

TEST (DspMath, FastDbToGainTracksTheExactFormula)
{
    double worst = 0.0;
    for (float db = -700.0f; db < 700.0f; db += 0.00731f)
        worst = std::max (worst, std::abs (20.0 * std::log10 (double (tv::fastDbToGain (db))) - db));
    EXPECT_LT (worst, 0.001);
}

TEST (DspMath, FastConversionsKeepTheirFixedPoints)
{
    EXPECT_EQ (tv::fastDbToGain (0.0f), 1.0f); // a stage at 0 dB is exactly transparent
    EXPECT_EQ (tv::fastDbToGain (-0.0f), 1.0f);
    EXPECT_EQ (tv::fastGainToDb (1.0f), 0.0f);
    EXPECT_TRUE (std::isfinite (tv::fastGainToDb (0.0f)));
    EXPECT_LT (tv::fastGainToDb (0.0f), -700.0f);
    EXPECT_EQ (tv::fastDbToGain (-5000.0f), tv::fastDbToGain (-2000.0f)); // clamped, never denormal
    EXPECT_GT (tv::fastDbToGain (-5000.0f), 0.0f);
}
