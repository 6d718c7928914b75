/*
 * Checks how EqMatch::fit turns two level spectra into a short list of equaliser bands that move
 * the first towards the second. The inputs are synthetic: speech makes a seeded spectrum, colour
 * adds the response of known bands to it, and fit then has to find roughly the opposite
 * correction. mismatchDb measures the remaining distance with the same response function, so the
 * tone cases can compare before and after. The later tests pin the edges: flat offsets, few or no
 * free bands, narrowed options, and levels that are not finite.
 */
#include "dsp/EqMatch.h"
#include "share/CoarseSpectrum.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace
{
using tv::EqMatch;
using Levels = std::array<float, EqMatch::kPoints>;

// A long-term speech spectrum as the 160 published (tilted) levels show it: a rise to 500 Hz, a
// slow fall above, and a little seeded roughness so that no fit is exact.
Levels speech (unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> rough (0.0f, 0.4f);
    Levels out {};
    for (int i = 0; i < EqMatch::kPoints; ++i)
    {
        // The distance from 500 Hz in octaves picks the slope: 250 Hz is -1 octave and gives -40 -
        // 6 = -46 dB, 2000 Hz is +2 octaves and gives -40 - 8 = -48 dB, before the roughness is
        // added.
        const double octaves = std::log2 (tv::CoarseSpectrum::pointFreq (i) / 500.0);
        out[size_t (i)] = float (-40.0 - (octaves < 0 ? 6.0 * -octaves : 4.0 * octaves)) + rough (rng);
    }
    return out;
}

// The bands are added to the own spectrum, so a good fit has to answer with the opposite sign: a
// -9 dB shelf here calls for about +9 dB there.
Levels colour (const Levels& in, const std::vector<EqMatch::Band>& bands)
{
    Levels out = in;
    for (int i = 0; i < EqMatch::kPoints; ++i)
        out[size_t (i)] += float (EqMatch::responseDb (bands, tv::CoarseSpectrum::pointFreq (i), 48000.0));
    return out;
}

// RMS over lo..hi of how far own plus the fitted bands stays from the reference.
double mismatchDb (const Levels& own, const Levels& ref, const std::vector<EqMatch::Band>& bands, double lo, double hi)
{
    double sq = 0.0;
    int n = 0;
    for (int i = 0; i < EqMatch::kPoints; ++i)
    {
        const double f = tv::CoarseSpectrum::pointFreq (i);
        if (f >= lo && f <= hi)
        {
            // Where own lies 6 dB under the reference and the bands add 5 dB, 1 dB remains. No
            // mean is removed, so a plain level difference counts too.
            const double d = ref[size_t (i)] - own[size_t (i)] - EqMatch::responseDb (bands, f, 48000.0);
            sq += d * d;
            ++n;
        }
    }
    // At least one axis point must lie within lo..hi, or this divides zero by zero.
    return std::sqrt (sq / n);
}

struct ToneCase
{
    const char* name;
    std::vector<EqMatch::Band> colouring; // what makes the own microphone differ
};

class EqMatchTones : public ::testing::TestWithParam<ToneCase>
{
};

TEST_P (EqMatchTones, FitsTheToneDifferenceWithinTheRangeAndLimits)
{
    const auto ref = speech (3);
    // Another seed than the reference gives a different roughness. Two independent 0.4 dB
    // deviations differ by about 0.57 dB RMS, which a few smooth bands can hardly remove, so the
    // 0.9 dB bound below leaves room for it.
    const auto own = colour (speech (4), GetParam().colouring);
    const auto bands = EqMatch::fit (own.data(), ref.data(), 8, {});

    const double before = mismatchDb (own, ref, {}, 150.0, 10000.0);
    const double after = mismatchDb (own, ref, bands, 150.0, 10000.0);
    EXPECT_GT (before, 2.0) << "the case must need a correction";
    EXPECT_LT (after, 0.9) << "from " << before << " dB";

    // Without this stop an empty result would pass the loop below unchecked.
    ASSERT_FALSE (bands.empty());
    EXPECT_LE (bands.size(), 8u);
    for (const auto& b : bands)
    {
        EXPECT_TRUE (b.type == tv::FreeEq::bell || b.type == tv::FreeEq::lowShelf || b.type == tv::FreeEq::highShelf);
        EXPECT_LE (std::abs (b.gainDb), 12.0);
        EXPECT_GE (b.freq, 80.0);
        EXPECT_LE (b.freq, 16000.0);
        // A gain of 3.14 would round to 3.1 and fail the exact comparison, while 3.1 itself
        // passes.
        EXPECT_EQ (b.gainDb, std::round (b.gainDb * 10.0) / 10.0) << "on the gain parameter's 0.1 dB steps";
    }
    // Below the range the fit stays close to no change.
    EXPECT_LT (std::abs (EqMatch::responseDb (bands, 40.0, 48000.0)), 3.0);
}

INSTANTIATE_TEST_SUITE_P (
    Microphones,
    EqMatchTones,
    ::testing::Values (
        ToneCase { "Dull", { { tv::FreeEq::highShelf, 3500.0, -9.0, 0.71 }, { tv::FreeEq::bell, 9000.0, -4.0, 1.0 } } },
        ToneCase { "Boxy", { { tv::FreeEq::bell, 400.0, 6.0, 1.4 }, { tv::FreeEq::bell, 2500.0, -4.0, 1.0 } } },
        ToneCase { "Thin", { { tv::FreeEq::lowShelf, 250.0, -7.0, 0.71 }, { tv::FreeEq::bell, 3000.0, 3.0, 2.0 } } },
        ToneCase { "MuffledUnderClothes", { { tv::FreeEq::highShelf, 1500.0, -7.0, 0.71 } } },
        ToneCase { "ChestMounted",
                   { { tv::FreeEq::bell, 700.0, 5.0, 2.0 }, { tv::FreeEq::bell, 3200.0, -6.0, 1.5 } } }),
    [] (const ::testing::TestParamInfo<ToneCase>& c) { return std::string (c.param.name); });

TEST (EqMatch, LeavesLevelToTheFaderAndAgreeingSpectraAlone)
{
    const auto ref = speech (5);
    for (const float offset : { 0.0f, 9.0f, -14.0f })
    {
        // Adding one constant to every point leaves the shape untouched, so the difference is flat
        // and no band may be spent on it; offset 0 covers identical spectra.
        Levels own = ref;
        for (auto& v : own)
            v += offset;
        EXPECT_TRUE (EqMatch::fit (own.data(), ref.data(), 8, {}).empty()) << offset;
    }
}

TEST (EqMatch, KeepsToTheFreeBandsTheGainLimitAndTheRange)
{
    // Own is coloured from the very same reference, so no roughness differs and the three bands
    // are the whole mismatch. That leaves enough to correct for a budget of two to be used up.
    const auto ref = speech (6);
    const auto own = colour (ref,
                             { { tv::FreeEq::highShelf, 4000.0, -10.0, 0.71 },
                               { tv::FreeEq::bell, 300.0, 5.0, 1.0 },
                               { tv::FreeEq::bell, 1500.0, -5.0, 2.0 } });

    EXPECT_TRUE (EqMatch::fit (own.data(), ref.data(), 0, {}).empty());
    const auto two = EqMatch::fit (own.data(), ref.data(), 2, {});
    EXPECT_EQ (two.size(), 2u);

    // A narrower range and a lower limit: no band outside it, no gain beyond the limit.
    EqMatch::Options narrow;
    // The colouring asks for more than these options allow: about +10 dB above 4 kHz against a
    // limit of 4, and a bell at 300 Hz, below the range.
    narrow.lowHz = 500.0;
    narrow.highHz = 6000.0;
    narrow.maxGainDb = 4.0;
    const auto limited = EqMatch::fit (own.data(), ref.data(), 8, narrow);
    ASSERT_FALSE (limited.empty());
    for (const auto& b : limited)
    {
        EXPECT_GE (b.freq, 500.0);
        EXPECT_LE (b.freq, 6000.0);
        EXPECT_LE (std::abs (b.gainDb), 4.0);
    }

    // A range without a single point of the axis asks for nothing.
    EqMatch::Options none;
    none.lowHz = 1000.0;
    none.highHz = 1001.0;
    EXPECT_TRUE (EqMatch::fit (own.data(), ref.data(), 8, none).empty());
}

TEST (EqMatch, TakesSilentOrNonFiniteLevelsWithoutFailing)
{
    const auto ref = speech (7);
    Levels own = ref;
    // One bad point of each kind sits among good ones. A NaN or infinity that got into a sum would
    // spread to the band values, which the finite checks below would catch.
    own[40] = std::numeric_limits<float>::quiet_NaN();
    own[41] = -std::numeric_limits<float>::infinity();
    own[42] = std::numeric_limits<float>::infinity();
    for (const auto& b : EqMatch::fit (own.data(), ref.data(), 8, {}))
    {
        EXPECT_TRUE (std::isfinite (b.gainDb) && std::isfinite (b.freq) && std::isfinite (b.q));
        EXPECT_LE (std::abs (b.gainDb), 12.0);
    }
    Levels silent {};
    // With no finite level at all there is nothing to compare, and the expected answer is no
    // bands.
    silent.fill (-std::numeric_limits<float>::infinity());
    EXPECT_TRUE (EqMatch::fit (silent.data(), ref.data(), 8, {}).empty());
}
} // namespace
