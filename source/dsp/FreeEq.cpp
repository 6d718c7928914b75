/*
 * Turns a band's settings into biquad coefficients written to sections the caller owns. Pass bands
 * become a Butterworth cascade whose length comes from q; other types become one section, built in
 * two stages: the trigonometry of the frequency goes into a GainDesign, then designGain applies
 * the gain. Because design itself ends in designGain, a later gain change from a kept GainDesign
 * runs the same arithmetic.
 */
#include "dsp/FreeEq.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv
{
namespace
{
// Butterworth section qualities for 1 to 4 sections.
constexpr double kButterworthQ[4][4] = {
    { 0.7071, 0.0, 0.0, 0.0 },
    { 0.5412, 1.3066, 0.0, 0.0 },
    { 0.5176, 0.7071, 1.9319, 0.0 },
    { 0.5098, 0.6013, 0.9, 2.5629 },
};
} // namespace

int FreeEq::passSections (double q) noexcept
{
    // A NaN would pass through the clamp and make the cast to int undefined.
    if (!std::isfinite (q))
        return 1;

    // This rounds halves up, so 2.5 gives 3, which is odd and steps back to 2, while 3.5 gives 4
    // and stays.
    double r = std::floor (q + 0.5);
    if (r - q == 0.5 && std::fmod (r, 2.0) != 0.0)
        r -= 1.0; // halves go to the even neighbour
    return static_cast<int> (std::clamp (r, 1.0, 4.0));
}

int FreeEq::design (Biquad* sections,
                    int type,
                    double sampleRate,
                    double freq,
                    double q,
                    double gainDb,
                    GainDesign* keep) noexcept
{
    // Keeps the design below half the sample rate, where the tangent for "Air" would blow up; at
    // 48 kHz the limit is 21.6 kHz.
    const double fc = std::min (freq, 0.45 * sampleRate);

    if (isPass (type))
    {
        // Row n - 1 holds one quality per section: q = 2 gives two sections, with 0.5412 and
        // 1.3066. This branch ignores gainDb and leaves keep untouched.
        const int n = passSections (q);
        for (int k = 0; k < n; ++k)
        {
            if (type == highPass)
                sections[k].highPass (sampleRate, fc, kButterworthQ[n - 1][k]);
            else
                sections[k].lowPass (sampleRate, fc, kButterworthQ[n - 1][k]);
        }
        return n;
    }

    GainDesign d;
    // An unknown type becomes a bell, in line with the default case of designGain.
    d.type = (type == lowShelf || type == highShelf || type == air) ? type : bell;
    d.q = q;
    if (d.type == air)
        d.tanHalf = std::tan (std::numbers::pi * fc / sampleRate);
    else
        d.trig = Biquad::Trig::at (sampleRate, fc);

    designGain (sections[0], d, gainDb);
    if (keep != nullptr)
        *keep = d;
    return 1;
}

void FreeEq::designGain (Biquad& section, const GainDesign& kept, double gainDb) noexcept
{
    switch (kept.type)
    {
        case lowShelf:
            section.lowShelf (kept.trig, gainDb);
            break;
        case highShelf:
            section.highShelf (kept.trig, gainDb);
            break;
        case air:
            section.airFromTan (kept.tanHalf, gainDb);
            break;
        default:
            section.peaking (kept.trig, kept.q, gainDb);
            break;
    }
}

juce::String FreeEq::pid (int band, const char* field, const juce::String& prefix)
{
    return prefix + juce::String (band + 1) + field;
}
} // namespace tv
