#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tv
{
// Where things sit on the equaliser graph: the plot area, the frequency and gain axes, the
// analyzer's level axis and the pills beside a handle. Painting, gestures and tests all use these,
// so a point on screen means the same to each of them. Every mapping stays finite for any size,
// including an empty one.
struct GraphPlot
{
    static constexpr double kMinHz = 30.0;
    static constexpr double kMaxHz = 20000.0;
    static constexpr double kRangeDb = 18.0;     // gain axis: +18 dB at the top, -18 at the bottom
    static constexpr double kLevelTopDb = -12.0; // analyzer axis
    static constexpr double kLevelSpanDb = 84.0;
    static constexpr int kPoints = 300; // analyzer and curve points
    static constexpr float kEdgeZone = 30.0f;
    static constexpr float kPillHeight = 14.0f;
    // How far a handle reaches beyond its centre: the group ring's 11 px radius, its stroke and
    // antialiasing.
    static constexpr int kHandleReach = 14;

    // The frequencies the grid marks.
    static constexpr std::array<int, 8> kGridFreqs { 50, 100, 200, 500, 1000, 2000, 5000, 10000 };

    float x = 46.0f, y = 16.0f, w = 0.0f, h = 0.0f;

    // The plot inside a graph of the given size.
    static GraphPlot of (float width, float height) noexcept;

    float right() const noexcept { return x + w; }
    float bottom() const noexcept { return y + h; }

    // A grid frequency's label: "50", "500", "1k", "10k".
    static juce::String freqLabel (int freq);

    // Frequency of display point i (0..299), log-spaced from 30 Hz to 20 kHz.
    static double pointFreq (int i) noexcept;

    float xOf (double freq) const noexcept;
    // x of display point i: the points are spaced evenly on the log axis.
    float pointX (int i) const noexcept { return x + w * float (i) / float (kPoints - 1); }
    double freqAt (float px) const noexcept;
    // Handle y of a gain, kept inside the plot.
    float yOfGain (double gainDb) const noexcept;
    // Curve y of a response: may run up to two plot heights above and below the plot.
    float yOfCurve (double db) const noexcept;
    // Curve y kept inside the plot, as the line hit-test sees it.
    float yOfCurveInside (double db) const noexcept;
    double gainAt (float py) const noexcept;
    float yOfLevel (double db) const noexcept;

    // Everything the analyzer, the curves and the bands can draw: the plot, and the handles that
    // sit on its edges. Pills and readouts stay inside the plot.
    juce::Rectangle<int> liveArea() const noexcept;

    // Where a click may create a band or start a lasso: the plot, 4 px higher and lower.
    bool inActiveArea (juce::Point<float> p) const noexcept;
    bool atLeftEdge (float px) const noexcept { return px <= x + kEdgeZone; }
    bool atRightEdge (float px) const noexcept { return px >= right() - kEdgeZone; }

    // The pill row of a handle at c and the pills' left origin: right of the handle, or left of it
    // near the plot's right edge.
    float pillRow (juce::Point<float> c) const noexcept;
    float pillOrigin (juce::Point<float> c) const noexcept;
    juce::Rectangle<float> soloPill (juce::Point<float> c) const noexcept;
    juce::Rectangle<float> bypassPill (juce::Point<float> c) const noexcept;
    // The readout of a handle at c: 300 px centred over it (below it near the top), kept inside
    // the plot's width.
    juce::Rectangle<float> readoutBox (juce::Point<float> c) const noexcept;

private:
    float yOfNormalised (double db, double lo, double hi) const noexcept;
};
} // namespace tv
