#pragma once

#include <algorithm>

namespace tv
{
// "Brisel": parallel upward compression in four bands, mixed back onto the voice.
class Enhancer
{
public:
    // Wet amount for an amount in percent: a piecewise-linear curve through five points.
    static float wetFromPercent (float percent) noexcept
    {
        constexpr float y[] = { 0.0f, 0.0358f, 0.2602f, 0.6433f, 1.0f };
        const float p = std::clamp (percent, 0.0f, 100.0f);
        const int i = std::min (static_cast<int> (p / 25.0f), 3);
        return y[i] + (y[i + 1] - y[i]) * (p - 25.0f * float (i)) / 25.0f;
    }
};
} // namespace tv
