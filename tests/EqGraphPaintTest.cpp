// What the equaliser graph draws where the colour or the place is the point.
#include "GraphHelpers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <random>

using tv::FreeEq;
using tv::test::GraphHarness;

namespace
{
// Renders the graph off screen and judges it by its pixels: each test sets up bands, overlays or
// audio, draws an image and counts the pixels in a rectangle that fit a colour rule or differ from
// a second image. Thresholds for text and curves are loose, so font smoothing may vary, while
// regions that must stay untouched demand a count of exactly zero. The later tests compare two
// ways of reaching the same picture, such as the shared trace floor against the full fills. Those
// comparisons hold only if both images come from the same settings and the same analyzer state.
constexpr float kBottom = 202.0f; // plot bottom of a 1092 x 250 graph

// Walks the area row by row after clipping it to the image, so a rectangle that hangs over the
// edge is cut and one wholly outside counts zero. A test that expects zero therefore also passes
// on an area that misses the image.
int countPixels (const juce::Image& image,
                 juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour, int x, int y)>& wanted)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += wanted (data.getPixelColour (x, y), x, y) ? 1 : 0;
    return n;
}

// Clips the area to the first image alone, so the second must cover the same pixels; callers pass
// two renders of equal size.
int countDifferent (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData other (b, juce::Image::BitmapData::readOnly);
    return countPixels (a, area, [&] (juce::Colour c, int x, int y) { return c != other.getPixelColour (x, y); });
}

// The readout's cream, against the dark frame and the dim grid and labels.
bool creamText (juce::Colour c) { return c.getRed() > 150 && c.getGreen() > 140 && c.getBlue() > 120; }
} // namespace

TEST (EqGraphPaint, HintShowsOnlyWhileNoBandIsOn)
{
    GraphHarness h;
    const auto empty = h.render();
    // A bypassed band high up changes nothing near the bottom except the hint.
    h.band (0, FreeEq::bell, 1000.0f, 12.0f);
    // The band exists but is bypassed, so the flat curve stays and the strip tested below can
    // change only through the hint.
    h.set (0, "byp", 1.0f);
    const auto withBand = h.render();
    // The strip runs from y 184 to 198, just above the plot's bottom at 202, across the full 1022
    // pixels of its width.
    EXPECT_GT (countDifferent (empty, withBand, { 46, int (kBottom) - 18, 1022, 14 }), 100);
}

TEST (EqGraphPaint, BoostHandlesAreOrangeAndCutHandlesBlue)
{
    // The same band with its gain mirrored, so the sign is the one thing that can change the
    // colour.
    for (const float gain : { 6.0f, -6.0f })
    {
        GraphHarness h;
        h.band (0, FreeEq::bell, 1000.0f, gain);
        const auto c = h.graph->centre (0);
        const auto image = h.render();
        // Samples the ring 7 pixels right of the centre. Pixel n spans n to n + 1 with its middle
        // at n + 0.5, hence the half taken off before rounding.
        const auto ring = image.getPixelAt (juce::roundToInt (c.x + 7.0f - 0.5f), juce::roundToInt (c.y - 0.5f));
        const auto want = gain > 0 ? tv::kDynOrange : tv::kBlue;
        // The wide tolerance leaves room for an antialiased ring blended with what lies behind it.
        // Red and blue are enough to tell the two colours apart.
        EXPECT_NEAR (ring.getRed(), want.getRed(), 60) << gain;
        EXPECT_NEAR (ring.getBlue(), want.getBlue(), 60) << gain;
    }
}

TEST (EqGraphPaint, CurveAboveThePlotIsClippedAtItsTop)
{
    GraphHarness h;
    // The reference is drawn before any band is set, so whatever differs later was added by the
    // two bells.
    const auto flat = h.render();
    h.band (0, FreeEq::bell, 1000.0f, 15.0f, 1.0f);
    h.band (1, FreeEq::bell, 1000.0f, 15.0f, 1.0f); // +30 dB together
    const auto boosted = h.render();
    // Both bells share frequency and gain and so one handle place. Its column, 12 pixels to each
    // side, is left out below because a handle is not part of the curve.
    const int handleX = juce::roundToInt (h.graph->centre (0).x);

    const auto aboveExceptHandles = [&] (juce::Rectangle<int> area)
    {
        return countDifferent (flat, boosted, area.withRight (handleX - 12))
               + countDifferent (flat, boosted, area.withLeft (handleX + 12));
    };
    // Rows 4 to 15 lie above the plot, which starts at 16. A curve peaking at +30 dB on an axis
    // ending at +18 would cross them if it were not clipped.
    EXPECT_EQ (aboveExceptHandles ({ 46, 4, 1022, 12 }), 0) << "nothing drawn above the plot";
    // The first two rows inside the plot must change, or the check above would also pass for a
    // curve that was never drawn.
    EXPECT_GT (aboveExceptHandles ({ 46, 16, 1022, 2 }), 50) << "the curve and its fill reach the plot's top";
}

TEST (EqGraphPaint, ReadoutStaysInsideThePlotAtBothEdges)
{
    // These frequencies put the handle on the left and right edges, where a readout centred on it
    // would stick out by half its width.
    for (const float freq : { 30.0f, 20000.0f })
    {
        GraphHarness h;
        h.band (0, FreeEq::bell, freq, 6.0f, 2.0f);
        const auto c = h.graph->centre (0);
        h.move (c);
        // An assertion that ends the test: without the hover the text counts below would say
        // nothing about where the readout is placed.
        ASSERT_EQ (h.graph->hoverBand, 0);
        const auto image = h.render();
        const auto box = h.plot().readoutBox (c).toNearestInt();
        const auto isText = [] (juce::Colour col, int, int) { return creamText (col); };
        EXPECT_GT (countPixels (image, box, isText), 40) << freq;
        // Keeps the readout's rows but looks at x 0 to 46, the frame left of the plot; the next
        // check does the same for 1068 to 1092 on the right.
        EXPECT_EQ (countPixels (image, box.withX (0).withRight (46), isText), 0) << freq;
        EXPECT_EQ (countPixels (image, box.withX (1068).withWidth (24), isText), 0) << freq;
    }
}

TEST (EqGraphPaint, OverlayLabelsStackFromTheBottomLastOverlayFirst)
{
    GraphHarness h;
    // The overlays capture these flags by reference, so flipping one changes the next render
    // without registering the overlay again.
    bool bodyOn = true, briselOn = false;
    const juce::Colour body (0xFFFF9F43), brisel (0xFFC77DFF);
    h.graph->overlays.push_back ({ 0, body, [&] { return bodyOn; }, [] { return "BODY"; } });
    h.graph->overlays.push_back ({ 1, brisel, [&] { return briselOn; }, [] { return "BRISEL"; } });

    // The two colour rules cannot both match: body needs blue below 120 and brisel needs it above
    // 200. That lets one row be checked for the presence of one label and the absence of the
    // other.
    const auto isBody = [] (juce::Colour c, int, int) { return c.getRed() > 200 && c.getBlue() < 120; };
    const auto isBrisel = [] (juce::Colour c, int, int) { return c.getBlue() > 200 && c.getGreen() < 150; };
    // The lowest row covers y 184 to 197 and the next one sits 15 pixels higher, at 169 to 182.
    const juce::Rectangle<int> lowest { 54, int (kBottom) - 18, 260, 13 }, next = lowest.translated (0, -15);

    auto image = h.render();
    EXPECT_GT (countPixels (image, lowest, isBody), 20);

    // With both on, the overlay registered last takes the lowest row and pushes the earlier one
    // up. With one on, that one has the lowest row, so an inactive overlay leaves no gap.
    briselOn = true;
    image = h.render();
    EXPECT_GT (countPixels (image, lowest, isBrisel), 20);
    EXPECT_EQ (countPixels (image, lowest, isBody), 0);
    EXPECT_GT (countPixels (image, next, isBody), 20);
}

// The analyzer's own levels are labelled on the plot's right edge, the first with its unit; the gain
// labels keep the left.
TEST (EqGraphPaint, LevelScaleLabelsTheAnalyzerOnTheRightEdge)
{
    GraphHarness h;
    const auto image = h.render();
    const auto plot = h.plot();
    // Brightness rather than a hue, so the rule picks out text of whatever tint against the dark
    // plot and its dim grid.
    const auto isLabel = [] (juce::Colour c, int, int) { return c.getPerceivedBrightness() > 0.3f; };
    for (const double level : { -20.0, -40.0, -60.0, -80.0 })
    {
        // The level scale runs from -12 dB at the top to -96 at the bottom, 84 dB over 186 pixels.
        // So -40 lies 28/84 of the way down, at y 78.
        const int y = juce::roundToInt (plot.yOfLevel (level));
        EXPECT_GT (countPixels (image, { int (plot.right()) - 30, y - 6, 28, 12 }, isLabel), 15) << level;
        // The same rows on the left, 500 pixels wide, must hold nothing that bright, which also
        // catches a level label drawn on the wrong side.
        EXPECT_EQ (countPixels (image, { int (plot.x) + 2, y - 6, 500, 12 }, isLabel), 0) << level;
    }
    const int top = juce::roundToInt (plot.yOfLevel (-20.0));
    // The unit widens the first label to the left, so it is sought from 70 to 40 pixels off the
    // right edge, clear of the strip that holds the numbers.
    EXPECT_GT (countPixels (image, { int (plot.right()) - 70, top - 6, 30, 12 }, isLabel), 15) << "the unit";
}

// Each handle carries its band's number: in the handle's colour, and cut out of a held handle.
TEST (EqGraphPaint, HandlesCarryTheirBandNumbers)
{
    GraphHarness h;
    h.band (4, FreeEq::bell, 1000.0f, 6.0f);
    const auto c = h.graph->centre (4).toInt();
    // A box of 7 by 9, or 63 pixels, around the centre: wide enough for a digit and small enough
    // to stay clear of the ring.
    const juce::Rectangle<int> inside (c.x - 3, c.y - 4, 7, 9);
    const auto isOrange = [] (juce::Colour col, int, int) { return col.getRed() > 200 && col.getBlue() < 150; };
    // Between 9 and 39 orange pixels of the 63 mean a digit on a dark ground; a filled disc would
    // colour nearly the whole box.
    EXPECT_GT (countPixels (h.render(), inside, isOrange), 8);
    EXPECT_LT (countPixels (h.render(), inside, isOrange), 40) << "a number, not a filled disc";
    h.move (h.graph->centre (4));
    const auto held = h.render();
    EXPECT_GT (countPixels (held, inside, isOrange), 20);
    // Held, the disc is filled and the digit is dark, so both colours must be found in the same
    // box.
    EXPECT_GT (countPixels (held, inside, [] (juce::Colour col, int, int) { return col.getRed() < 100; }), 5);
}

// An analyzer frame repaints only part of the graph, so everything the audio or a host can change
// without a gesture must lie inside it: the traces, the live curve, and a grouped, hovered and
// focused band that the host moves into each corner of the plot.
TEST (EqGraphPaint, AFrameRepaintsEverythingTheAudioOrAHostCanChange)
{
    // One place the host moves band 0 to; the four cases pair the ends of the frequency axis with
    // the ends of the gain axis.
    struct Corner
    {
        float freq, gain;
    };
    for (const auto corner :
         { Corner { 30.0f, 18.0f }, Corner { 20000.0f, 18.0f }, Corner { 30.0f, -18.0f }, Corner { 20000.0f, -18.0f } })
    {
        GraphHarness h;
        float liveGain = 0.0f;
        // Captured by reference, so the change to liveGain further down reaches the graph as a
        // meter reading would, without a parameter change.
        h.graph->dynGainOf = [&] (int) { return liveGain; };
        h.graph->dynRangeOf = [&h] (int band) { return h.raw (band, "dyn") > 0.5f ? h.raw (band, "rng") : 0.0f; };
        h.band (0, FreeEq::bell, 1000.0f, 6.0f);
        h.band (1, FreeEq::bell, 3000.0f, -3.0f);
        h.set (1, "dyn", 1.0f);
        h.set (1, "rng", -9.0f);
        h.graph->groupMask = 0b11;
        // Hover and focus are set directly, so the decorations of a hovered, focused and grouped
        // band are in both images and move with the handle.
        h.graph->hoverBand = h.graph->focusBand = 0;
        const auto before = h.render();

        // From here only parameters, the live gain and the ring change. A change made by a gesture
        // would not belong here, since it may repaint more than a frame does.
        h.set (0, "f", corner.freq);
        h.set (0, "g", corner.gain);
        liveGain = -6.0f;
        std::mt19937 rng (3);
        std::normal_distribution<float> noise (0.0f, 0.1f);
        for (auto& s : h.processor->scope.rings[tv::Scope::outRing])
            s = noise (rng);
        h.graph->compute();
        const auto after = h.render();

        // Read after the changes, so it is the area for the new state. It must still cover what
        // the old state had drawn, or remains of the old handle would stay on screen.
        const auto live = h.graph->liveArea();
        const auto label = juce::String (corner.freq) + " Hz " + juce::String (corner.gain) + " dB";
        // Proves that the changes are visible at all; without it an image that never changed would
        // pass the check outside the area.
        EXPECT_GT (countDifferent (before, after, live), 1000) << label;
        juce::RectangleList<int> outside (before.getBounds());
        // Splits the rest of the image into rectangles that do not overlap, each of which must
        // match pixel for pixel.
        outside.subtract (live);
        for (const auto& r : outside)
            EXPECT_EQ (countDifferent (before, after, r), 0) << label << " in " << r.toString();
    }
}

// The plot below every analyzer trace is painted once, opaque, instead of under each translucent
// fill; the full fills are the reference. Every pixel must match them, with the overlays' labels
// between the fills, the grid under them, deep notches whose stroke corners reach down, traces
// that fill the plot or lie on its floor, and at zooms where the shortcut must stand aside.
namespace
{
enum class Signal
{
    silence,
    noise,
    loud,
    tones,
    echo
};

struct FloorCase
{
    Signal signal;
    int overlays; // 0, 1 or 2 active
    float scale;
    // Defaults to 1 so that a case names a seed only when it wants another signal of the same
    // kind.
    unsigned seed = 1;
};

// Prints a case in readable form, both where the test framework shows the parameter and in the
// failure message of the pixel comparison.
std::ostream& operator<< (std::ostream& os, const FloorCase& c)
{
    return os << "signal " << int (c.signal) << ", " << c.overlays << " overlays, scale " << c.scale << ", seed "
              << c.seed;
}

class EqGraphTraceFloor : public ::testing::TestWithParam<FloorCase>
{
};

// Fills one ring from its own seed, so equal arguments give equal samples in each run while the
// three traces of a case differ from each other.
void fillRing (tv::Scope::Ring ring, tv::Scope& scope, Signal signal, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, signal == Signal::loud ? 2.0f : 0.1f);
    auto& samples = scope.rings[size_t (ring)];
    for (size_t i = 0; i < samples.size(); ++i)
    {
        if (signal == Signal::silence)
            samples[i] = 0.0f;
        else if (signal == Signal::echo)
            // A click and its echo: a comb of deep, sharp notches.
            samples[i] = (i == 4000 ? 1.0f : 0.0f) + (i == 4000 + 7 + seed * 5 ? 0.97f : 0.0f);
        else if (signal == Signal::tones)
            // Sparse partials: narrow peaks over a deep floor, the sharpest corners a trace has.
            samples[i] = 0.5f * std::sin (0.0731f * float (i) * float (1 + seed % 3))
                         + 0.2f * std::sin (0.913f * float (i)) + 1.0e-4f * noise (rng);
        else
            samples[i] = noise (rng);
    }
}

// Draws into an image of the scaled size with the same scale as a transform, so the graph keeps
// its own coordinates. Factors such as 0.75 put edges between pixels: the plot's bottom at 202
// lands on 151.5.
juce::Image renderAt (const GraphHarness& h, float scale)
{
    const auto bounds = h.graph->getLocalBounds();
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt (float (bounds.getWidth()) * scale),
                       juce::roundToInt (float (bounds.getHeight()) * scale),
                       true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    // An opaque ground first, as translucent fills need something to blend with and the comparison
    // looks at colour but not at alpha.
    g.fillAll (tv::kBg);
    h.graph->paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST_P (EqGraphTraceFloor, PaintsThePixelsTheFullFillsPaint)
{
    const auto c = GetParam();
    GraphHarness h;
    h.band (0, FreeEq::bell, 1000.0f, 6.0f);
    h.band (1, FreeEq::lowShelf, 120.0f, -4.0f);
    // One overlay means the second alone; the first joins at two. Zero leaves the output trace by
    // itself.
    bool bodyOn = c.overlays >= 2, briselOn = c.overlays >= 1;
    h.graph->overlays.push_back ({ 0, juce::Colour (0xFFFF9F43), [&] { return bodyOn; }, [] { return "BODY"; } });
    h.graph->overlays.push_back ({ 1, juce::Colour (0xFFC77DFF), [&] { return briselOn; }, [] { return "BRISEL"; } });
    // Multiplying by 3 keeps the three seeds of a case apart from those of other cases: seed 1
    // gives 3, 4 and 5, and seed 5 gives 15, 16 and 17.
    fillRing (tv::Scope::outRing, h.processor->scope, c.signal, 3 * c.seed);
    fillRing (tv::Scope::bodyRing, h.processor->scope, c.signal, 3 * c.seed + 1);
    fillRing (tv::Scope::enhancerRing, h.processor->scope, c.signal, 3 * c.seed + 2);
    // Lets the smoothed traces come close to their final shape. No frame is computed after this
    // loop, so both renders see the same levels.
    for (int i = 0; i < 30; ++i)
        h.graph->compute();

    const auto shared = renderAt (h, c.scale);
    // The same graph is painted again with the shortcut off, so the way of painting is the one
    // difference between the images.
    h.graph->shareTraceFloor = false;
    const auto full = renderAt (h, c.scale);

    const juce::Image::BitmapData a (shared, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (full, juce::Image::BitmapData::readOnly);
    int worst = 0, different = 0;
    for (int y = 0; y < shared.getHeight(); ++y)
        for (int x = 0; x < shared.getWidth(); ++x)
        {
            const auto p = a.getPixelColour (x, y), q = b.getPixelColour (x, y);
            // The largest error of the three channels, so a shift in a single channel is not
            // averaged away.
            const int d = std::max ({ std::abs (p.getRed() - q.getRed()),
                                      std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()) });
            worst = std::max (worst, d);
            different += d > 0 ? 1 : 0;
        }
    // One check for the whole image instead of one per pixel, with the count telling a stray
    // corner from a wrong area.
    EXPECT_EQ (worst, 0) << c << ": " << different << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          EqGraphTraceFloor,
                          ::testing::Values (FloorCase { Signal::noise, 2, 1.0f },
                                             FloorCase { Signal::noise, 1, 1.0f },
                                             FloorCase { Signal::noise, 0, 1.0f },
                                             FloorCase { Signal::loud, 2, 1.0f },
                                             FloorCase { Signal::silence, 2, 1.0f },
                                             FloorCase { Signal::tones, 2, 1.0f },
                                             FloorCase { Signal::tones, 2, 1.0f, 5 },
                                             FloorCase { Signal::echo, 2, 1.0f },
                                             FloorCase { Signal::echo, 2, 1.0f, 6 },
                                             FloorCase { Signal::noise, 2, 1.0f, 7 },
                                             FloorCase { Signal::noise, 2, 2.0f },
                                             FloorCase { Signal::tones, 2, 2.0f },
                                             FloorCase { Signal::echo, 2, 2.0f },
                                             FloorCase { Signal::noise, 2, 0.75f },
                                             FloorCase { Signal::noise, 2, 0.85f }));

// The curves' outlines are kept between paints: a graph that painted other settings before must
// paint what a graph painting these settings first paints.
TEST (EqGraphPaint, CurvesFollowEveryChangeAfterAPaint)
{
    struct Change
    {
        const char* name;
        // The live gain is passed beside the graph because it belongs to the test; the graph reads
        // it through a callback.
        std::function<void (GraphHarness&, float& liveGain)> apply;
    };
    const Change changes[] = {
        { "gain", [] (GraphHarness& h, float&) { h.set (0, "g", -7.0f); } },
        { "frequency", [] (GraphHarness& h, float&) { h.set (1, "f", 5000.0f); } },
        { "range", [] (GraphHarness& h, float&) { h.set (1, "rng", -12.0f); } },
        { "live gain", [] (GraphHarness&, float& liveGain) { liveGain = -5.0f; } },
        { "sample rate", [] (GraphHarness& h, float&) { h.processor->sampleRate = 22050.0; } },
        { "size", [] (GraphHarness& h, float&) { h.graph->setSize (900, 300); } },
    };
    // Gives both graphs the same start. It stores references to the harness and the gain, so both
    // must outlive the graph's use of them.
    const auto setUp = [] (GraphHarness& h, float& liveGain)
    {
        h.graph->dynGainOf = [&liveGain] (int) { return liveGain; };
        h.graph->dynRangeOf = [&h] (int band) { return h.raw (band, "dyn") > 0.5f ? h.raw (band, "rng") : 0.0f; };
        h.band (0, FreeEq::bell, 1000.0f, 6.0f);
        h.band (1, FreeEq::bell, 3000.0f, -3.0f);
        h.set (1, "dyn", 1.0f);
        h.set (1, "rng", -9.0f);
    };
    for (const auto& change : changes)
    {
        // Each graph has its own gain variable, so a change applied to one cannot leak into the
        // other.
        float liveGain = -2.0f, freshGain = -2.0f;
        GraphHarness h, fresh;
        setUp (h, liveGain);
        setUp (fresh, freshGain);
        // The step under test: this graph now holds outlines for the old settings, while the other
        // paints for the first time after the change.
        h.render();
        change.apply (h, liveGain);
        change.apply (fresh, freshGain);
        const auto after = h.render(), want = fresh.render();
        // Both graphs received the change, so even the size case compares images of equal size.
        EXPECT_EQ (countDifferent (after, want, after.getBounds()), 0) << change.name;
    }
}
