#include "TruePeakLimiter.h"

#include <algorithm>
#include <cmath>

namespace tv::render
{
namespace
{
constexpr double kKaiserBeta = 7.0;
constexpr double kRest = 1.0 - 1.0e-6;
const float kHeadroom = float (std::pow (10.0, -0.03 / 20.0));
// A reduction counts as limiting when it is more than 0.1 dB.
const float kAudible = float (std::pow (10.0, -0.1 / 20.0));

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

void TruePeakLimiter::prepare (int channels, double rate, bool linked, float newCeiling)
{
    numChannels = channels;
    isLinked = linked;
    // A little under the ceiling: another meter's interpolator, and the gain's own change across
    // the taps, may read a few thousandths of a dB more than this one.
    ceiling = newCeiling * kHeadroom;
    attack = std::max (1, static_cast<int> (std::lround (kAttackMs * 0.001 * rate)));
    // A point needs its gain over every tap that reaches it: the hold spans the attack plus the
    // interpolator's reach on both sides.
    window = attack + 2 * kReach;
    delay = window - 1;
    release = std::exp (-1.0 / (kReleaseMs * 0.001 * rate));

    // Kaiser-windowed sinc interpolators for the points between two samples, each normalised
    // to unity gain at DC. bound is the largest gain any of them has for a signal of unit peak.
    taps.assign (kPhases - 1, {});
    bound = 1.0f;
    for (int p = 1; p < kPhases; ++p)
    {
        const double fraction = double (p) / kPhases;
        double sum = 0, magnitude = 0;
        auto& t = taps[size_t (p - 1)];
        for (int k = 0; k < 2 * kReach; ++k)
        {
            const double d = double (k - kReach + 1) - fraction; // tap position minus the point
            const double sinc = std::abs (d) < 1e-12 ? 1.0 : std::sin (M_PI * d) / (M_PI * d);
            const double r = d / kReach;
            const double w = besselI0 (kKaiserBeta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (kKaiserBeta);
            t[size_t (k)] = float (sinc * w);
            sum += sinc * w;
        }
        for (auto& v : t)
        {
            v = float (v / sum);
            magnitude += std::abs (v);
        }
        bound = std::max (bound, float (magnitude));
    }

    history.assign (size_t (channels), std::vector<float> (2 * kReach, 0.0f));
    delayed.assign (size_t (channels), std::vector<float> (size_t (delay + 1), 0.0f));
    groups.assign (linked ? 1 : size_t (channels), {});
    for (auto& g : groups)
    {
        g.required.assign (size_t (window), 1.0f);
        g.smoothing.assign (size_t (attack), 1.0f);
        g.sum = attack;
    }
    at = 0;
    frame = 0;
    lowest = 1.0f;
}

juce::int64 TruePeakLimiter::framesLimited() const
{
    juce::int64 most = 0;
    for (const auto& g : groups)
        most = std::max (most, g.limited);
    return most;
}

// The gain the point history[centre] and the points after it up to the next sample need; the
// centre is kReach - 1 samples behind the newest.
float TruePeakLimiter::neededGain (int channel) const noexcept
{
    const auto& h = history[size_t (channel)];
    const int size = 2 * kReach;
    float largest = 0.0f;
    for (const float x : h)
        largest = std::max (largest, std::abs (x));
    if (largest * bound <= ceiling)
        return 1.0f; // no point between these samples can reach the ceiling

    float peak = std::abs (h[size_t ((at + kReach - 1) % size)]);
    for (const auto& t : taps)
    {
        float y = 0.0f;
        for (int k = 0; k < size; ++k)
            y += t[size_t (k)] * h[size_t ((at + k) % size)];
        peak = std::max (peak, std::abs (y));
    }
    return peak > ceiling ? ceiling / peak : 1.0f;
}

float TruePeakLimiter::nextGain (Group& g, float required) noexcept
{
    // The smallest gain any point in the window needs ...
    auto& slot = g.required[size_t (frame % window)];
    g.below += (required < 1.0f) - (slot < 1.0f);
    slot = required;
    double hold = 1.0;
    if (g.below > 0)
        for (const float r : g.required)
            hold = std::min (hold, double (r));
    // ... released slowly ...
    g.held = std::min (hold, 1.0 - (1.0 - g.held) * release);
    if (g.held > kRest)
        g.held = 1.0; // released: the limiter rests

    // ... and reached along a straight line over the attack: the mean of the last attack's holds.
    auto& last = g.smoothing[size_t (frame % attack)];
    const float held = float (g.held);
    g.smoothingBelow += (held < 1.0f) - (last < 1.0f);
    g.sum += double (held) - double (last);
    last = held;
    if (g.smoothingBelow == 0)
    {
        g.sum = attack; // exact again whenever the limiter rests
        return 1.0f;
    }
    const float gain = float (g.sum / attack);
    g.limited += gain < kAudible;
    return gain;
}

void TruePeakLimiter::process (float* const* channels, int count) noexcept
{
    const int size = 2 * kReach;
    const auto oldest = [this] (int c) { return delayed[size_t (c)][size_t ((frame + 1) % (delay + 1))]; };
    for (int s = 0; s < count; ++s, ++frame)
    {
        for (int c = 0; c < numChannels; ++c)
        {
            history[size_t (c)][size_t (at)] = channels[c][s];
            delayed[size_t (c)][size_t (frame % (delay + 1))] = channels[c][s];
        }
        at = (at + 1) % size;

        if (isLinked)
        {
            float need = 1.0f;
            for (int c = 0; c < numChannels; ++c)
                need = std::min (need, neededGain (c));
            const float gain = nextGain (groups[0], need);
            lowest = std::min (lowest, gain);
            for (int c = 0; c < numChannels; ++c)
                channels[c][s] = oldest (c) * gain;
        }
        else
            for (int c = 0; c < numChannels; ++c)
            {
                const float gain = nextGain (groups[size_t (c)], neededGain (c));
                lowest = std::min (lowest, gain);
                channels[c][s] = oldest (c) * gain;
            }
    }
}
} // namespace tv::render
