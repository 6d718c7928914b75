// The equaliser graph's model: its mappings, handle places, hit-tests, curve and analyzer.
#include "GraphHelpers.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using tv::FreeEq;
using tv::GraphPlot;
using tv::test::GraphHarness;

namespace
{
// Checks the graph's model against numbers worked out apart from it: places against a fixed 1092 x
// 250 layout, the curve against the designed filter sections and against audio sent through the
// processor, and the analyzer against a direct transform. Most tests set bands through the harness
// and then ask the graph for a handle, a hit or a level, without drawing. The analyzer tests write
// samples straight into the scope's rings and call compute once per frame, so the number of calls
// matters: the levels are smoothed from one call to the next.
constexpr float kLeft = 46.0f, kTop = 16.0f;
// The 70 pixels are the two side margins together, 46 on the left and 24 on the right.
constexpr float kRight = kLeft + GraphHarness::kWidth - 70.0f; // 1068
// The gain axis is symmetric, so 0 dB lies halfway down: 16 + 186 / 2 = 109. One dB is 93 / 18,
// about 5.17 pixels, which the handle places below rely on.
constexpr float kZeroY = kTop + (GraphHarness::kHeight - 64.0f) / 2.0f;
} // namespace

TEST (EqGraphPlot, TakesItsPlaceInsideTheFrameAndKeepsEveryMappingFiniteWhenEmpty)
{
    const auto p = GraphPlot::of (1092.0f, 250.0f);
    EXPECT_EQ (juce::Rectangle<float> (p.x, p.y, p.w, p.h), juce::Rectangle<float> (46.0f, 16.0f, 1022.0f, 186.0f));

    // The margins take 70 by 64, so the last size leaves exactly nothing and the smaller ones
    // would go negative if the plot were not held at zero.
    for (const auto size : { juce::Point<float> (0, 0), juce::Point<float> (20, 10), juce::Point<float> (70, 64) })
    {
        const auto e = GraphPlot::of (size.x, size.y);
        EXPECT_EQ (e.w, 0.0f) << size.toString();
        EXPECT_EQ (e.h, 0.0f) << size.toString();
        for (const float at : { 0.0f, 46.0f, 100.0f })
        {
            // Turning a position back into a value means dividing by the plot's extent, which is
            // zero here; an infinite or undefined result would spread into whatever uses it.
            EXPECT_TRUE (std::isfinite (e.freqAt (at))) << size.toString();
            EXPECT_TRUE (std::isfinite (e.gainAt (at))) << size.toString();
        }
        EXPECT_TRUE (std::isfinite (e.xOf (1000.0)));
        EXPECT_TRUE (std::isfinite (e.yOfGain (12.0)));
        EXPECT_TRUE (std::isfinite (e.yOfCurve (400.0)));
        EXPECT_TRUE (std::isfinite (e.yOfLevel (-50.0)));
    }
}

TEST (EqGraphPlot, FrequencyAndGainAxesRoundTrip)
{
    const auto p = GraphPlot::of (1092.0f, 250.0f);
    // Checked as a ratio, since an error of 0.1 Hz matters at 30 Hz and not at 20 kHz.
    for (const double f : { 30.0, 80.0, 1000.0, 8000.0, 20000.0 })
        EXPECT_NEAR (p.freqAt (p.xOf (f)) / f, 1.0, 1e-5) << f;
    for (const double g : { -18.0, -6.5, 0.0, 3.0, 18.0 })
        EXPECT_NEAR (p.gainAt (p.yOfGain (g)), g, 1e-4) << g;
    // Values outside an axis are held at its end: 10 Hz at the left edge, +30 dB at the top, and a
    // position above the plot reads as +18 dB.
    EXPECT_EQ (p.xOf (10.0), kLeft);
    EXPECT_EQ (p.yOfGain (30.0), kTop);
    EXPECT_EQ (p.gainAt (0.0f), 18.0);
    // Curves may run two plot heights above and three below the top.
    EXPECT_FLOAT_EQ (p.yOfCurve (200.0), kTop - 2.0f * p.h);
    // The curve has wider limits than the handles so that it can leave the plot with a natural
    // slope. With a height of 186 they are y -356 and y 574.
    EXPECT_FLOAT_EQ (p.yOfCurve (-200.0), kTop + 3.0f * p.h);
    // The analyzer has its own scale on the same height, from -12 dB at the top to -96 at the
    // bottom.
    EXPECT_FLOAT_EQ (p.yOfLevel (-12.0), kTop);
    EXPECT_FLOAT_EQ (p.yOfLevel (-96.0), p.bottom());
    // The drawn points have a place and a frequency worked out separately; if the two drifted
    // apart, the curve would sit beside its handles.
    for (int i = 0; i < GraphPlot::kPoints; i += 37)
        EXPECT_NEAR (p.pointX (i), p.xOf (GraphPlot::pointFreq (i)), 1e-3) << i;
}

struct HandleCase
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    int type;
    float freq, gainDb;
    // The expected centre. A bell at +6 dB sits 6 x 93 / 18 = 31 pixels above the zero line, while
    // a pass band stays on the line whatever gain it holds.
    juce::Point<float> want;
};

class EqGraphHandles : public testing::TestWithParam<HandleCase>
{
};

TEST_P (EqGraphHandles, SitWhereTheirBandIs)
{
    const auto& c = GetParam();
    GraphHarness h;
    // One band away from index 0, so a handle read from the wrong band would show.
    h.band (3, c.type, c.freq, c.gainDb);
    const auto got = h.graph->centre (3);
    EXPECT_NEAR (got.x, c.want.x, 0.01f);
    EXPECT_NEAR (got.y, c.want.y, 0.01f);
}

INSTANTIATE_TEST_SUITE_P (
    EqGraph,
    EqGraphHandles,
    testing::Values (
        HandleCase { "Bell25HzAtTheLeftEdge", FreeEq::bell, 25.0f, 0.0f, { kLeft, kZeroY } },
        HandleCase { "Bell22kHzAtTheRightEdge", FreeEq::bell, 20000.0f, 6.0f, { kRight, kZeroY - 31.0f } },
        HandleCase { "HighPassOnTheZeroLineWhateverItsGain", FreeEq::highPass, 30.0f, 12.0f, { kLeft, kZeroY } },
        HandleCase { "LowPassOnTheZeroLine", FreeEq::lowPass, 20000.0f, -9.0f, { kRight, kZeroY } },
        HandleCase { "FullCutAtTheBottom", FreeEq::lowShelf, 30.0f, -18.0f, { kLeft, kTop + 186.0f } }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST (EqGraph, HandlesStayInsideThePlotForABandAboveTheSampleRatesReach)
{
    GraphHarness h;
    // Half this rate is 22050 Hz, so bells at 20 kHz with a high Q sit close to the end of what
    // the filters can do.
    h.processor->sampleRate = 44100.0;
    for (int b = 0; b < tv::FreeEqGraph::kBands; ++b)
        h.band (b, FreeEq::bell, 20000.0f, 18.0f, 30.0f);
    const auto p = h.plot();
    for (int b = 0; b < tv::FreeEqGraph::kBands; ++b)
    {
        const auto c = h.graph->centre (b);
        EXPECT_TRUE (c.x >= p.x && c.x <= p.right() && c.y >= p.y && c.y <= p.bottom()) << c.toString();
    }
    // The last probe is 1 Hz below half the sample rate, where a filter response is most likely to
    // break down.
    for (const double f : { 30.0, 1000.0, 19000.0, 22049.0 })
        EXPECT_TRUE (std::isfinite (h.graph->curveDb (f, false, -1))) << f;
}

TEST (EqGraph, LineHitReachesTwelvePixelsFromTheLine)
{
    GraphHarness h;
    // With no band on, the line is flat at 0 dB. A hit gives 0 and a miss -1, and exactly 12
    // pixels still counts as a hit.
    for (const float dy : { -12.0f, 12.0f })
        EXPECT_EQ (h.graph->lineAt ({ 500.0f, kZeroY + dy }), 0) << dy;
    for (const float dy : { -12.5f, 12.5f })
        EXPECT_EQ (h.graph->lineAt ({ 500.0f, kZeroY + dy }), -1) << dy;

    // The line follows the curve, held inside the plot.
    h.band (0, FreeEq::bell, 1000.0f, 12.0f, 1.0f);
    const auto p = h.plot();
    const float x = p.xOf (1000.0);
    // Goes from x to a frequency and back to a height, so the expected line is taken at the same
    // column as the probe.
    const float lineY = p.yOfCurveInside (h.graph->curveDb (p.freqAt (x), false, -1));
    EXPECT_EQ (h.graph->lineAt ({ x, lineY + 11.5f }), 0);
    // At its peak the bell lifts the line by 12 dB, or 62 pixels, so the old zero line is far out
    // of reach.
    EXPECT_EQ (h.graph->lineAt ({ x, kZeroY }), -1);
}

TEST (EqGraph, HandleHitTakesTheNearestBandAndTheLowerIndexOnATie)
{
    GraphHarness h;
    h.band (2, FreeEq::bell, 1000.0f, 0.0f);
    h.band (5, FreeEq::bell, 1000.0f, 0.0f);
    const auto c = h.graph->centre (2);
    // Both handles share one point, so the distances are equal and the lower index wins.
    EXPECT_EQ (h.graph->handleAt (c, 14.0f), 2);
    EXPECT_EQ (h.graph->handleAt (c + juce::Point<float> (13.9f, 0.0f), 14.0f), 2);
    // The radius itself is outside, unlike the line's reach: 13.9 hits and 14.0 misses.
    EXPECT_EQ (h.graph->handleAt (c + juce::Point<float> (14.0f, 0.0f), 14.0f), -1);
    h.set (5, "g", 1.0f); // now 5 px higher than band 2
    // Band 5 is now about 5.2 pixels up, so this point is 4 from band 2 and about 1.2 from band 5.
    // The nearer one wins over the lower index.
    EXPECT_EQ (h.graph->handleAt (c + juce::Point<float> (0.0f, -4.0f), 14.0f), 5);
    // A band that is off cannot be hit, even with the pointer exactly on its place; band 5 is
    // still within the radius.
    h.set (2, "on", 0.0f);
    EXPECT_EQ (h.graph->handleAt (c, 14.0f), 5);
}

TEST (EqGraph, PillsGoLeftOfAHandleNearTheRightEdge)
{
    const auto p = GraphPlot::of (1092.0f, 250.0f);
    // Two handles one pixel apart, on either side of the switch. To the right the pills reach 59
    // pixels past the handle, so from the second one they end 3 pixels before the plot's edge.
    const juce::Point<float> nearRight { kRight - 61.0f, 100.0f }, clear { kRight - 62.0f, 100.0f };
    EXPECT_EQ (p.soloPill (nearRight).getX(), nearRight.x - 58.0f);
    EXPECT_EQ (p.soloPill (clear).getX(), clear.x + 12.0f);
    // The pill is 14 high and centred on the handle, hence 100 - 7 = 93.
    EXPECT_EQ (p.bypassPill (clear), juce::Rectangle<float> (clear.x + 33.0f, 93.0f, 26.0f, 14.0f));
    // The row stays inside the plot at its top and bottom.
    EXPECT_EQ (p.soloPill ({ 300.0f, 20.0f }).getY(), kTop);
    // Centred on the bottom edge the row would hang 7 pixels out, so it is moved up until it ends
    // on the edge.
    EXPECT_EQ (p.soloPill ({ 300.0f, p.bottom() }).getY(), p.bottom() - 14.0f);
}

TEST (EqGraph, ReadoutStaysInsideThePlotAndGoesBelowAHandleAtTheTop)
{
    const auto p = GraphPlot::of (1092.0f, 250.0f);
    // The box is 300 wide and centred on the handle, so at either edge it is pushed back until its
    // side meets the plot's side.
    EXPECT_EQ (p.readoutBox ({ kRight, 100.0f }).getX(), kRight - 300.0f);
    EXPECT_EQ (p.readoutBox ({ kLeft + 10.0f, 100.0f }).getX(), kLeft);
    // Normally it starts 28 pixels above the handle and half its width to the left: 100 - 28 = 72
    // and 500 - 150 = 350.
    EXPECT_EQ (p.readoutBox ({ 500.0f, 100.0f }), juce::Rectangle<float> (350.0f, 72.0f, 300.0f, 16.0f));
    // Above, the box would start at y 17, barely inside the plot, and it already goes 12 pixels
    // below the handle instead: 45 + 12 = 57.
    EXPECT_EQ (p.readoutBox ({ 500.0f, 45.0f }).getY(), 57.0f);
}

// ---------------------------------------------------------------------------------------------
// The response curve

TEST (EqGraphCurve, IsFlatWithoutBandsAndIgnoresNearlyFlatBells)
{
    GraphHarness h;
    EXPECT_EQ (h.graph->curveDb (1000.0, false, -1), 0.0);
    // A gain this small is dropped and not merely rounded, so the result is compared with exactly
    // zero. At 0.1 dB the bell counts again.
    h.band (0, FreeEq::bell, 1000.0f, 0.02f);
    EXPECT_EQ (h.graph->curveDb (1000.0, false, -1), 0.0);
    h.set (0, "g", 0.1f);
    EXPECT_NEAR (h.graph->curveDb (1000.0, false, -1), 0.1, 1e-4);
    // Bypass takes the band out of the curve while its gain stays set.
    h.set (0, "byp", 1.0f);
    EXPECT_EQ (h.graph->curveDb (1000.0, false, -1), 0.0);
}

TEST (EqGraphCurve, PassBandsCountWhateverTheirGain)
{
    GraphHarness h;
    // The 12 dB must have no effect, so the reference below is designed with a gain of 0. For a
    // pass band the Q value sets the steepness: 2 gives the 24 dB per octave checked at the end.
    h.band (1, FreeEq::highPass, 200.0f, 12.0f, 2.0f);
    tv::Biquad s[4];
    const int n = FreeEq::design (s, FreeEq::highPass, 48000.0, 200.0, 2.0, 0.0);
    double want = 0.0;
    // Sections run in series, so their magnitudes multiply and their decibels add.
    for (int k = 0; k < n; ++k)
        want += 20.0 * std::log10 (std::abs (s[k].response (100.0, 48000.0)));
    EXPECT_NEAR (h.graph->curveDb (100.0, false, -1), want, 1e-9);
    // Checks the reference itself, as a design without any sections would give 0 dB on both sides
    // and agree.
    EXPECT_NEAR (want, -24.0, 1.0); // an octave below a 24 dB/oct corner
}

// The drawn points come from cached unit delays; the plain section response is their oracle.
TEST (EqGraphCurve, DrawnPointsEqualThePlainResponseOfTheDesignedSections)
{
    GraphHarness h;
    std::mt19937 rng (7);
    // The first range is an exponent: 20 x 1000^u spreads the bands evenly by octave from 20 Hz to
    // 20 kHz. The fixed seed repeats the same bands in each run.
    std::uniform_real_distribution<float> freq (0.0f, 1.0f), gain (-18.0f, 18.0f), q (0.3f, 30.0f);
    for (const double rate : { 44100.0, 96000.0 })
    {
        h.processor->sampleRate = rate;
        // The remainder cycles through types 0 to 5, so one pass mixes shapes that have different
        // numbers of sections.
        for (int b = 0; b < tv::FreeEqGraph::kBands; ++b)
            h.band (b, b % 6, 20.0f * std::pow (1000.0f, freq (rng)), gain (rng), q (rng));
        // Designed again for each rate, after the bands are set; the designs are a snapshot and
        // the points below are read from them.
        const auto designs = h.graph->designBands (false, -1);
        for (int i = 0; i < GraphPlot::kPoints; i += 13)
        {
            double want = 0.0;
            for (const auto& band : designs.bands)
                for (int k = 0; k < band.count; ++k)
                    want += 20.0
                            * std::log10 (std::abs (band.sections[size_t (k)].response (GraphPlot::pointFreq (i), rate))
                                          + 1e-12);
            // The tolerance grows with the level, since steep cuts add up to large negative
            // values: at -100 dB about 0.0001 dB is allowed.
            EXPECT_NEAR (h.graph->curveAt (designs, i), want, 1e-6 * (1.0 + std::abs (want)))
                << "point " << i << " fs=" << rate;
        }
    }
}

TEST (EqGraphCurve, DynamicBandsShowTheirLiveGainOrTheirFullRange)
{
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 3.0f, 1.0f);
    h.band (1, FreeEq::lowPass, 5000.0f, 0.0f, 1.0f);
    float live = -2.0f;
    // A range other than zero marks a band as dynamic. The low-pass gets one too, and must not
    // shift the level, as it has no gain to move.
    h.graph->dynRangeOf = [] (int band) { return band <= 1 ? -6.0f : 0.0f; };
    h.graph->dynGainOf = [&] (int) { return live; };

    // The live gain adds to the band's own: 3 - 2 = 1 dB. With the second argument true the full
    // range is used instead: 3 - 6 = -3 dB.
    EXPECT_NEAR (h.graph->curveDb (1000.0, false, -1), 1.0, 0.01);
    EXPECT_NEAR (h.graph->curveDb (1000.0, true, -1), -3.0, 0.01);
    live = std::numeric_limits<float>::quiet_NaN(); // a torn or hostile meter draws the static band
    EXPECT_NEAR (h.graph->curveDb (1000.0, false, -1), 3.0, 0.01);
}

namespace
{
struct AudioCase
{
    const char* name;
    int type;
    float freq, q, gainDb;
};
} // namespace

class EqGraphAgainstAudio : public testing::TestWithParam<std::tuple<AudioCase, double>>
{
};

// Compares the drawn curve with the gain a sine really gets in the processor, which would also
// expose an error that the design and the drawing share.
TEST_P (EqGraphAgainstAudio, DrawnResponseEqualsTheProcessedSine)
{
    const auto [c, rate] = GetParam();
    GraphHarness h;
    h.processor->sampleRate = rate;
    h.band (4, c.type, c.freq, c.gainDb, c.q);
    for (const double ratio : { 0.5, 1.0, 1.5, 3.0 })
    {
        const double f = c.freq * ratio;
        // Leaves out probes too close to half the sample rate. The 9000 Hz shape at three times
        // its frequency is 27000 Hz: skipped at 44100, where the limit is 19845, and measured at
        // 96000.
        if (f > 0.45 * rate)
            continue;
        const double got = tv::test::gainThroughProcessor (rate,
                                                           f,
                                                           [&] (tv::test::ProcessorHarness& p)
                                                           {
                                                               // Copies the graph's own raw values, so both sides
                                                               // run the same band even if a parameter rounded what
                                                               // was set.
                                                               for (const char* field : { "on", "t", "f", "g", "q" })
                                                                   p.set (FreeEq::pid (4, field), h.raw (4, field));
                                                           });
        EXPECT_NEAR (h.graph->curveDb (f, false, -1), got, 0.1) << c.name << " probe=" << f << " fs=" << rate;
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes,
                          EqGraphAgainstAudio,
                          testing::Combine (testing::Values (AudioCase { "bell", FreeEq::bell, 1200, 2, 8 },
                                                             AudioCase { "low_shelf", FreeEq::lowShelf, 150, 1, -6 },
                                                             AudioCase { "high_pass_36", FreeEq::highPass, 120, 3, 0 },
                                                             AudioCase { "air", FreeEq::air, 9000, 1, 5 }),
                                            testing::Values (44100.0, 96000.0)),
                          [] (const auto& p) {
                              // Joins shape and rate, as in bell_44100, to keep the names unique
                              // across the combinations.
                              return std::string (std::get<0> (p.param).name) + "_"
                                     + std::to_string (int (std::get<1> (p.param)));
                          });

// ---------------------------------------------------------------------------------------------
// Band removal and the analyzer

TEST (EqGraph, RemovingAGroupedBandRemovesTheWholeGroup)
{
    GraphHarness h;
    for (int b = 0; b < 4; ++b)
        h.band (b, FreeEq::highShelf, 1000.0f * float (b + 1), 4.0f, 2.0f);
    // One member is bypassed beforehand, so the check that bypass is cleared has something to
    // clear.
    h.set (1, "byp", 1.0f);
    // One bit per band: bands 0, 1 and 2 form the group and band 3 stays outside.
    h.graph->groupMask = 0b0111;
    h.graph->removeWithGroup (1);
    EXPECT_EQ (h.graph->groupMask, 0u);
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_FALSE (h.graph->isOn (b)) << b;
        EXPECT_EQ (h.raw (b, "g"), 0.0f) << b;
        EXPECT_EQ (h.raw (b, "byp"), 0.0f) << b;
        EXPECT_EQ (h.raw (b, "t"), 0.0f) << b;
        // Frequency is the one setting checked here that survives removal; gain, bypass and type
        // go back to 0.
        EXPECT_EQ (h.raw (b, "f"), 1000.0f * float (b + 1)) << "frequency kept, band " << b;
    }
    EXPECT_TRUE (h.graph->isOn (3));
    // With the group gone, removing a band takes just that band.
    h.graph->removeWithGroup (3);
    EXPECT_FALSE (h.graph->isOn (3));
}

namespace
{
// The analyzer's level at a display point, the plain way: a direct transform of the windowed ring
// at each bin the point reads.
double plainLevel (const std::array<float, tv::Scope::kSize>& ring, double freq, double rate)
{
    constexpr int n = tv::Scope::kSize;
    // Sums the whole ring for a single bin, which is slow but simple enough to trust as a
    // reference for a fast transform.
    const auto power = [&] (int bin)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
        {
            // A Hann window, which fades the ring's ends to zero so that a sine that does not fit
            // a whole number of cycles spreads less.
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / n);
            sum += double (ring[size_t (i)]) * w * std::polar (1.0, -2.0 * std::numbers::pi * bin * i / n);
        }
        return std::norm (sum);
    };
    // The point's place in bins, with a span of 3 percent to either side. The span is about 0.059
    // u wide, so points below roughly bin 25 interpolate and those above average.
    const double u = freq / (rate / n), lo = u / 1.03, hi = u * 1.03;
    double p = 0.0;
    if (hi - lo < 1.5)
    {
        // Starts at bin 1 to leave out the constant part, and stops early enough that v + 1 is
        // still below half the ring.
        const int v = std::clamp (int (std::floor (u)), 1, n / 2 - 2);
        p = power (v) + (power (v + 1) - power (v)) * std::clamp (u - v, 0.0, 1.0);
    }
    else
    {
        const int a = std::clamp (int (std::floor (lo)), 1, n / 2 - 1);
        const int b = std::clamp (int (std::ceil (hi)), a, n / 2 - 1);
        for (int k = a; k <= b; ++k)
            p += power (k);
        // Averages power and not decibels, so a strong bin in the span outweighs the quiet ones.
        p /= b - a + 1;
    }
    // A sine of amplitude A gives a Hann-windowed peak of A n / 4, so 4 / n turns it back into A.
    // The 1e-9 keeps silence at -180 dB instead of minus infinity, and the tilt adds 3 dB per
    // octave above 1 kHz.
    return 20.0 * std::log10 (std::sqrt (p) * 4.0 / n + 1e-9) + 3.0 * std::log2 (freq / 1000.0);
}
} // namespace

TEST (EqGraphAnalyzer, ShowsASineAtItsFrequencyAndItsLevelsEqualADirectTransform)
{
    GraphHarness h;
    std::mt19937 rng (5);
    std::normal_distribution<float> noise (0.0f, 0.001f);
    for (const double rate : { 44100.0, 96000.0 })
    {
        h.processor->sampleRate = rate;
        const double freq = 1000.0;
        auto& ring = h.processor->scope.rings[tv::Scope::outRing];
        for (int i = 0; i < tv::Scope::kSize; ++i)
            ring[size_t (i)] = 0.5f * float (std::sin (2.0 * std::numbers::pi * freq * i / rate)) + noise (rng);
        // Enough frames for the smoothing to settle: falling by 18 percent a frame leaves about
        // 0.04 percent of the gap after 40.
        for (int n = 0; n < 40; ++n)
            h.graph->compute();

        int peak = 0;
        for (int i = 1; i < GraphPlot::kPoints; ++i)
            if (h.graph->spectrum[size_t (i)] > h.graph->spectrum[size_t (peak)])
                peak = i;
        // Three percent matches the half-width of the span a point reads, so the highest point may
        // lie slightly beside the sine.
        EXPECT_NEAR (GraphPlot::pointFreq (peak) / freq, 1.0, 0.03) << rate;
        // Points narrower than a bin interpolate, wider ones average: one of each, and the peak.
        for (const int i : { 20, peak, 280 })
            EXPECT_NEAR (h.graph->spectrum[size_t (i)], plainLevel (ring, GraphPlot::pointFreq (i), rate), 0.05)
                << "point " << i << " fs=" << rate;
    }
}

TEST (EqGraphAnalyzer, RisesFastFallsSlowlyAndReadsTheOverlayRings)
{
    GraphHarness h;
    h.graph->overlays.push_back ({ 0, juce::Colours::orange, [] { return true; }, [] { return "BODY"; } });
    auto& rings = h.processor->scope.rings;
    for (int i = 0; i < tv::Scope::kSize; ++i)
        rings[tv::Scope::bodyRing][size_t (i)] = 0.3f * float (std::sin (0.37 * i));

    h.graph->compute();
    // A copy, since later frames overwrite the trace; the one taken further down is a reference
    // and shows the new values.
    const auto first = h.graph->overlaySpectrum[0];
    for (int n = 0; n < 60; ++n)
        h.graph->compute();
    const auto& trace = h.graph->overlaySpectrum[0];
    const auto peak = size_t (std::max_element (trace.begin(), trace.end()) - trace.begin());
    const float settled = trace[peak];
    // The trace starts at -120 dB and a rise covers 60 percent of the gap per frame: with a final
    // level of -20 the first frame shows -60.
    EXPECT_NEAR (first[peak], -120.0f + (settled + 120.0f) * 0.6f, 0.01f);
    EXPECT_GT (settled, -30.0f);
    EXPECT_LT (h.graph->overlaySpectrum[1][peak], -150.0f) << "the enhancer ring is silent";
    EXPECT_LT (h.graph->spectrum[peak], -150.0f) << "the output ring is silent";

    rings[tv::Scope::bodyRing].fill (0.0f);
    h.graph->compute();
    const double silent = 20.0 * std::log10 (1e-9) + 3.0 * std::log2 (GraphPlot::pointFreq (int (peak)) / 1000.0);
    // A fall covers 18 percent of the gap per frame, so one silent frame takes a level of -20 only
    // about 29 dB down towards its floor near -180.
    EXPECT_NEAR (trace[peak], settled + (silent - settled) * 0.18, 0.01);
}

TEST (EqGraphAnalyzer, ForgetsANonFiniteSample)
{
    GraphHarness h;
    auto& ring = h.processor->scope.rings[tv::Scope::outRing];
    // A single infinite sample reaches every bin of a transform, and smoothing that blends in the
    // previous level would then carry it from frame to frame.
    ring[100] = std::numeric_limits<float>::infinity();
    h.graph->compute();
    ring[100] = 0.0f;
    // The ring is finite again, so a value that is still not finite after these frames could only
    // come from the stored levels.
    for (int n = 0; n < 3; ++n)
        h.graph->compute();
    for (const float v : h.graph->spectrum)
        ASSERT_TRUE (std::isfinite (v));
}
