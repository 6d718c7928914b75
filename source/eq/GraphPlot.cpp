/*
 * Converts frequencies, gains and levels to pixels and back for one plot rectangle, and places the
 * pills and readout beside a handle. The rectangle comes from of(), and the mappings depend on
 * nothing else. xOf pairs with freqAt and yOfGain with gainAt, so a change to one axis formula
 * must be made in both directions.
 */
#include "eq/GraphPlot.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
const double kLogSpan = std::log (GraphPlot::kMaxHz / GraphPlot::kMinHz);
}

GraphPlot GraphPlot::of (float width, float height) noexcept
{
    // The frame's margins (10 px left and right, 4 top and bottom), then room for the labels.
    GraphPlot p;
    p.w = std::max (0.0f, width - 70.0f);
    p.h = std::max (0.0f, height - 64.0f);
    return p;
}

juce::String GraphPlot::freqLabel (int freq)
{
    return freq >= 1000 ? juce::String (freq / 1000) + "k" : juce::String (freq);
}

double GraphPlot::pointFreq (int i) noexcept
{
    return kMinHz * std::pow (kMaxHz / kMinHz, double (i) / double (kPoints - 1));
}

float GraphPlot::xOf (double freq) const noexcept
{
    // The negated test also sends a NaN to the left edge, before it can reach the logarithm.
    if (!(freq >= kMinHz))
        return x;
    return x + float (w * std::log (std::min (freq, kMaxHz) / kMinHz) / kLogSpan);
}

double GraphPlot::freqAt (float px) const noexcept
{
    const double t = w > 0.0f ? std::clamp (double (px - x) / double (w), 0.0, 1.0) : 0.0;
    return kMinHz * std::exp (kLogSpan * t);
}

// The fraction runs downwards: +18 dB gives 0, +6 dB gives 12 / 36, a third of the plot, and 0 dB
// gives 0.5. lo and hi are limits in plot heights.
float GraphPlot::yOfNormalised (double db, double lo, double hi) const noexcept
{
    // A NaN response draws at 0 dB rather than poisoning a path.
    const double t = std::isnan (db) ? 0.5 : (kRangeDb - db) / (2.0 * kRangeDb);
    return y + float (h * std::clamp (t, lo, hi));
}

float GraphPlot::yOfGain (double gainDb) const noexcept { return yOfNormalised (gainDb, 0.0, 1.0); }

float GraphPlot::yOfCurve (double db) const noexcept { return yOfNormalised (db, -2.0, 3.0); }

float GraphPlot::yOfCurveInside (double db) const noexcept { return yOfNormalised (db, 0.0, 1.0); }

double GraphPlot::gainAt (float py) const noexcept
{
    if (h <= 0.0f)
        return 0.0;
    return std::clamp (kRangeDb - 2.0 * kRangeDb * double (py - y) / double (h), -kRangeDb, kRangeDb);
}

float GraphPlot::yOfLevel (double db) const noexcept
{
    // -54 dB gives 42 / 84, half way down; a NaN level drops to the bottom.
    const double t = std::isnan (db) ? 1.0 : (kLevelTopDb - db) / kLevelSpanDb;
    return y + float (h * std::clamp (t, 0.0, 1.0));
}

juce::Rectangle<int> GraphPlot::liveArea() const noexcept
{
    return juce::Rectangle<float> (x, y, w, h).getSmallestIntegerContainer().expanded (kHandleReach);
}

bool GraphPlot::inActiveArea (juce::Point<float> p) const noexcept
{
    return p.x >= x && p.x < right() && p.y >= y - 4.0f && p.y < bottom() + 4.0f;
}

float GraphPlot::pillRow (juce::Point<float> c) const noexcept
{
    return c.y - 7.0f < y ? y : std::min (c.y - 7.0f, bottom() - kPillHeight);
}

float GraphPlot::pillOrigin (juce::Point<float> c) const noexcept
{
    // The pills end 12 + 21 + 26 = 59 px right of the handle, so 62 keeps 3 px spare. Flipped,
    // they end 11 px left of it.
    return c.x + 62.0f > right() ? c.x - 58.0f : c.x + 12.0f;
}

juce::Rectangle<float> GraphPlot::soloPill (juce::Point<float> c) const noexcept
{
    return { pillOrigin (c), pillRow (c), 18.0f, kPillHeight };
}

juce::Rectangle<float> GraphPlot::bypassPill (juce::Point<float> c) const noexcept
{
    return { pillOrigin (c) + 21.0f, pillRow (c), 26.0f, kPillHeight };
}
juce::Rectangle<float> GraphPlot::readoutBox (juce::Point<float> c) const noexcept
{
    const float left = std::max (x, std::min (c.x - 150.0f, right() - 300.0f));
    // A handle at 46 puts the box's top at 18, just under the plot's top of 16.
    return { left, c.y < 46.0f ? c.y + 12.0f : c.y - 28.0f, 300.0f, 16.0f };
}
} // namespace tv
