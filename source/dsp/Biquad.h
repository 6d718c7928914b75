#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <complex>

namespace tv
{
// One second-order section in transposed direct form II. Coefficients are designed in double
// precision and stored as float, already divided by a0; a design never touches the states.
struct Biquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    inline float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    void setCoefficients (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        const double scale = 1.0 / na0;
        b0 = static_cast<float> (nb0 * scale);
        b1 = static_cast<float> (nb1 * scale);
        b2 = static_cast<float> (nb2 * scale);
        a1 = static_cast<float> (na1 * scale);
        a2 = static_cast<float> (na2 * scale);
    }

    void copyCoefficientsFrom (const Biquad& other) noexcept
    {
        b0 = other.b0;
        b1 = other.b1;
        b2 = other.b2;
        a1 = other.a1;
        a2 = other.a2;
    }

    // cos and sin of a section's angular frequency. A caller that keeps them can change a section's
    // gain without new trigonometry.
    struct Trig
    {
        double c = 1.0, s = 0.0;
        static Trig at (double fs, double freq) noexcept;
    };

    // Complex response at frequency f for sample rate fs.
    std::complex<double> response (double f, double fs) const noexcept;

    // The standard section formulas; freq is used as given (callers apply their own limits).
    void peaking (double fs, double freq, double q, double gainDb) noexcept;
    void lowShelf (double fs, double freq, double gainDb) noexcept;
    void highShelf (double fs, double freq, double gainDb) noexcept;
    void highPass (double fs, double freq, double q) noexcept;
    void lowPass (double fs, double freq, double q) noexcept;
    void bandPass (double fs, double freq, double q) noexcept;
    // First-order "Air" shelf: full gain at Nyquist, a tenth of it at 0 Hz.
    void air (double fs, double freq, double gainDb) noexcept;

    // The same gain-dependent sections from kept trigonometry (tanHalf = tan(pi * freq / fs)).
    void peaking (const Trig& t, double q, double gainDb) noexcept;
    void lowShelf (const Trig& t, double gainDb) noexcept;
    void highShelf (const Trig& t, double gainDb) noexcept;
    void airFromTan (double tanHalf, double gainDb) noexcept;
};

// Carries a section's coefficients to a new design in equal steps, one per sample, so that a
// design change reaches the signal as a glide rather than as a step in the states' balance. Every
// step between two stable designs is stable too: the stable region of (a1, a2) is convex.
struct SectionGlide
{
    Biquad target, step;
    int left = 0;

    // Starts the walk from the section's coefficients to the design over the given number of
    // samples; with none, the section takes the design at once.
    void start (Biquad& section, const Biquad& design, int samples) noexcept
    {
        target.copyCoefficientsFrom (design);
        left = std::max (samples, 0);
        if (left == 0)
        {
            section.copyCoefficientsFrom (design);
            return;
        }
        const float inv = 1.0f / float (left);
        step.b0 = (design.b0 - section.b0) * inv;
        step.b1 = (design.b1 - section.b1) * inv;
        step.b2 = (design.b2 - section.b2) * inv;
        step.a1 = (design.a1 - section.a1) * inv;
        step.a2 = (design.a2 - section.a2) * inv;
    }

    // One sample's step; the last one lands exactly on the design.
    inline void advance (Biquad& section) noexcept
    {
        if (left <= 0)
            return;
        if (--left == 0)
        {
            section.copyCoefficientsFrom (target);
            return;
        }
        section.b0 += step.b0;
        section.b1 += step.b1;
        section.b2 += step.b2;
        section.a1 += step.a1;
        section.a2 += step.a2;
    }
};

// Four sections side by side, one lane each, for stages that run several filters on each sample.
// Designs come from Biquad; the states live here.
struct Biquad4
{
    Float4 b0 {}, b1 {}, b2 {}, a1 {}, a2 {};
    Float4 s1 {}, s2 {};

    inline Float4 process (Float4 x) noexcept
    {
        const Float4 y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void reset() noexcept { s1 = s2 = Float4 {}; }

    // Every lane the same design.
    void setLanes (const Biquad& design) noexcept
    {
        b0 = Float4 {} + design.b0;
        b1 = Float4 {} + design.b1;
        b2 = Float4 {} + design.b2;
        a1 = Float4 {} + design.a1;
        a2 = Float4 {} + design.a2;
    }

    void setLane (int lane, const Biquad& design) noexcept
    {
        b0[lane] = design.b0;
        b1[lane] = design.b1;
        b2[lane] = design.b2;
        a1[lane] = design.a1;
        a2[lane] = design.a2;
    }
};
} // namespace tv
