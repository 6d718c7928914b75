#include "dsp/FreeEq.h"

#include <algorithm>
#include <cmath>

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
    if (!std::isfinite (q))
        return 1;

    double r = std::floor (q + 0.5);
    if (r - q == 0.5 && std::fmod (r, 2.0) != 0.0)
        r -= 1.0; // halves go to the even neighbour
    return static_cast<int> (std::clamp (r, 1.0, 4.0));
}

int FreeEq::design (Biquad* sections, int type, double sampleRate, double freq, double q, double gainDb) noexcept
{
    const double fc = std::min (freq, 0.45 * sampleRate);

    switch (type)
    {
        case lowShelf:
            sections[0].lowShelf (sampleRate, fc, gainDb);
            return 1;
        case highShelf:
            sections[0].highShelf (sampleRate, fc, gainDb);
            return 1;
        case highPass:
        case lowPass:
        {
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
        case air:
            sections[0].air (sampleRate, fc, gainDb);
            return 1;
        case bell:
        default:
            sections[0].peaking (sampleRate, fc, q, gainDb);
            return 1;
    }
}

juce::String FreeEq::pid (int band, const char* field, const juce::String& prefix)
{
    return prefix + juce::String (band + 1) + field;
}
} // namespace tv
