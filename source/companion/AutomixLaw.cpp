/*
 * Turns one microphone's samples into a smoothed share of its group's power. For a block, measure
 * follows the samples with an envelope and returns it; the caller supplies the group's total to
 * decide, which compares it with a decaying peak to choose between following the share, holding it
 * and an even split. prepare must come first, because the envelope cannot move while its
 * coefficients are zero.
 */
#include "companion/AutomixLaw.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
float onePole (double seconds, double sampleRate) { return float (1.0 - std::exp (-1.0 / (seconds * sampleRate))); }

// The share of a coefficient for a whole block of n samples.
float blockCoefficient (double seconds, double sampleRate, int n)
{
    // Applying a one-pole step n times leaves exp(-n / (seconds * sampleRate)) of the distance, so
    // one step per block matches n steps. With 480 samples at 48 kHz and 0.01 s it is 1 - 1/e =
    // 0.632; zero samples give 0.
    return float (1.0 - std::exp (-double (n) / (seconds * sampleRate)));
}
} // namespace

void AutomixLaw::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    attack = onePole (kLevelAttackSeconds, sampleRate);
    release = onePole (kLevelReleaseSeconds, sampleRate);
    reset();
}

void AutomixLaw::reset() noexcept
{
    power = 0.0f;
    peakPower = 0.0f;
    target = 1.0f;
    smoothed = 1.0f;
    holdLeft = 0.0;
}

float AutomixLaw::measure (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0)
        return power;

    const float perChannel = 1.0f / float (numChannels);
    float e = power;
    for (int i = 0; i < numSamples; ++i)
    {
        float x2 = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const float x = channels[c][i];
            x2 += std::isfinite (x) ? x * x : 0.0f;
        }
        // Finite samples can still overflow when squared, and an infinity would never decay out of
        // the envelope.
        x2 = std::isfinite (x2) ? x2 * perChannel : 0.0f;
        e += (x2 - e) * (x2 > e ? attack : release);
    }
    // Keeps denormals out of the envelope during long silences.
    power = e < 1.0e-20f ? 0.0f : e;
    return power;
}

float AutomixLaw::decide (float groupPower, int groupSize, int numSamples) noexcept
{
    if (groupSize <= 1)
    {
        target = smoothed = 1.0f;
        return smoothed;
    }

    const double seconds = double (std::max (numSamples, 0)) / sampleRate;
    // The total is never taken below this microphone's own power, so a non-finite or too small sum
    // cannot push the share above 1.
    const float total = std::isfinite (groupPower) ? std::max (groupPower, power) : power;

    if (total >= peakPower)
        peakPower = total;
    else
        peakPower *= float (std::pow (10.0, -kPeakFallDbPerSecond * seconds / 10.0));

    // These are powers, hence the division by 10: 15 dB is a factor of 0.0316, so a peak of 0.01
    // needs a total above 0.000316.
    const bool speech = total > kQuietPower && double (total) > double (peakPower) * std::pow (10.0, -kPauseDb / 10.0);
    if (speech)
    {
        target = total > 0.0f ? std::clamp (power / total, 0.0f, 1.0f) : 0.0f;
        holdLeft = kHoldSeconds;
    }
    else if (holdLeft > 0.0)
        holdLeft -= seconds;
    else
        target = 1.0f / float (groupSize);

    const float k = blockCoefficient (target > smoothed ? kRiseSeconds : kFallSeconds, sampleRate, numSamples);
    smoothed = std::clamp (smoothed + (target - smoothed) * k, 0.0f, 1.0f);
    return smoothed;
}
} // namespace tv
