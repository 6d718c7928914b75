#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace tv
{
// Small shared helpers of the voice chain.
inline float dbToGain (float db) noexcept { return std::pow (10.0f, db * 0.05f); }
// exp costs about half of pow, and dynamic bands convert a gain for every 16 samples.
inline double dbToGain (double db) noexcept { return std::exp (db * (std::numbers::ln10 / 20.0)); }
inline float gainToDb (float gain) noexcept { return 20.0f * std::log10 (gain); }

// Four lanes of floats (and their integer twins) for stages that run four detectors side by
// side; the compiler maps them onto whatever vector unit the target has.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = std::int32_t __attribute__ ((vector_size (16)));
// Sixteen lanes, for per-bin spectral work: a selection between two computed values in a plain
// loop stays a branch (the compiler may not compute a side that could raise a floating-point
// exception), so loops that need one run on these instead; the widest instruction set takes them
// whole, the others in parts. Their functions are always inlined: the instruction sets pass them
// to a called function differently, and a hot function built for one must never call a helper
// built for another (GCC's note on that is silenced for the sources that include this).
using Float16 = float __attribute__ ((vector_size (64)));
using Int16 = std::int32_t __attribute__ ((vector_size (64)));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace detail
{
inline float toFloat (int v) noexcept { return float (v); }
inline Float4 toFloat (Int4 v) noexcept { return __builtin_convertvector(v, Float4); }
[[gnu::always_inline]] inline Float16 toFloat (Int16 v) noexcept { return __builtin_convertvector(v, Float16); }
inline int truncate (float v) noexcept { return int (v); }
inline Int4 truncate (Float4 v) noexcept { return __builtin_convertvector(v, Int4); }
[[gnu::always_inline]] inline Int16 truncate (Float16 v) noexcept { return __builtin_convertvector(v, Int16); }

// Written once for a float and for four lanes.
template <typename F, typename I>
[[gnu::always_inline]] inline F log2Poly (F x) noexcept
{
    // x = 2^e * m with m in [0.75, 1.5), so that u = m - 1 stays small on both sides.
    const I bits = std::bit_cast<I> (x);
    const I high = (bits >> 22) & 1; // mantissa at or above 1.5: halve it
    const I e = ((bits >> 23) & 0xFF) - 127 + high;
    const F u = std::bit_cast<F> ((bits & 0x7FFFFF) | ((127 - high) << 23)) - 1.0f;
    const F p = 1.4424840093470797f
                + u
                      * (-0.7215479035976978f
                         + u * (0.4911983725654628f + u * (-0.37051195246137075f + u * 0.18803549495028554f)));
    return toFloat (e) + u * p;
}

template <typename F, typename I>
[[gnu::always_inline]] inline F exp2Poly (F x) noexcept
{
    x = x < -126.0f ? F (x - x) - 126.0f : x;
    x = x > 126.0f ? F (x - x) + 126.0f : x;
    // floor by truncation: the baseline instruction set has no rounding instruction to inline.
    I whole = truncate (x);
    whole = x < toFloat (whole) ? whole - 1 : whole;
    const F f = x - toFloat (whole); // [0, 1): exactly 1 at f = 0
    const F p = 1.0f
                + f
                      * (0.6930440082877073f
                         + f * (0.24128268810394943f + f * (0.05224089691735709f + f * 0.013426551138729119f)));
    return p * std::bit_cast<F> ((whole + 127) << 23);
}
} // namespace detail

// Fast base-2 logarithm and power for per-sample envelope work in dB, where the exact library
// calls would dominate the cost of the chain. Polynomial fits; both stay within 0.001 dB of the
// exact conversion for every normal positive input (the tests sweep them). Zero and denormals read
// as about -760 dB.
inline float fastLog2 (float x) noexcept { return detail::log2Poly<float, std::int32_t> (x); }
inline float fastExp2 (float x) noexcept { return detail::exp2Poly<float, std::int32_t> (x); }
inline Float4 fastLog2 (Float4 x) noexcept { return detail::log2Poly<Float4, Int4> (x); }
inline Float4 fastExp2 (Float4 x) noexcept { return detail::exp2Poly<Float4, Int4> (x); }
[[gnu::always_inline]] inline Float16 fastLog2 (Float16 x) noexcept { return detail::log2Poly<Float16, Int16> (x); }
[[gnu::always_inline]] inline Float16 fastExp2 (Float16 x) noexcept { return detail::exp2Poly<Float16, Int16> (x); }

constexpr float kLog2e = 1.4426950408889634f;

// 20 log10(gain) and 10^(db / 20) on the fast pair.
inline float fastGainToDb (float gain) noexcept { return 6.020599913279624f * fastLog2 (gain); }
inline float fastDbToGain (float db) noexcept { return fastExp2 (db * 0.16609640474436813f); }
inline Float4 fastGainToDb (Float4 gain) noexcept { return 6.020599913279624f * fastLog2 (gain); }
inline Float4 fastDbToGain (Float4 db) noexcept { return fastExp2 (db * 0.16609640474436813f); }

// One step of an envelope follower: the rise coefficient while the input is above the envelope,
// the fall coefficient otherwise. Works on one value or on the lanes of a Float4; the second form
// gives each lane its own coefficients.
template <typename F>
inline void followEnvelope (F& env, F in, float rise, float fall) noexcept
{
    const F k = in > env ? F (in - in) + rise : F (in - in) + fall;
    env = k * env + (1.0f - k) * in;
}

inline void followEnvelope (Float4& env, Float4 in, Float4 rise, Float4 fall) noexcept
{
    const Float4 k = in > env ? rise : fall;
    env = k * env + (1.0f - k) * in;
}

// Envelope coefficient exp(-1 / (seconds * sampleRate)) of a one-pole follower.
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (std::exp (-1.0 / (seconds * sampleRate)));
}

// Smoothing step 1 - exp(-1 / (seconds * sampleRate)) of a follower written as y += (x - y) * step.
inline float onePoleStep (double seconds, double sampleRate) noexcept
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

// Shape of a crossfade over its linear progress p in 0..1: an S-curve whose slope is zero at both
// ends, so that starting or ending a fade puts no corner into the signal. Exactly 0 and 1 at the ends.
inline float fadeCurve (float p) noexcept { return p * p * (3.0f - 2.0f * p); }

// A setting that moves in a straight line to a new target over a fixed time, so that a knob ride or
// a switch reaches the filters and gains as a glide, not a step. At rest it holds its target exactly
// and costs a compare. With eased set, a glide that starts from rest (a switch, or the first block of
// a ride) follows the fade curve instead, so that it leaves and arrives without a corner; one that is
// retargeted while moving carries on in a straight line from where it is, as a ride needs.
struct Ramp
{
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int left = 0, length = 1;
    bool eased = false;

    void setLength (double seconds, double sampleRate) noexcept
    {
        length = std::max (1, static_cast<int> (seconds * sampleRate));
        left = 0;
        current = target;
    }
    void jumpTo (float v) noexcept
    {
        current = target = v;
        left = 0;
    }
    void setTarget (float v) noexcept
    {
        if (v == target || std::isnan (v))
            return;
        curved = eased && left == 0;
        from = current;
        target = v;
        left = length;
        step = (target - current) / float (length);
    }
    bool moving() const noexcept { return left > 0; }

    // Advances by n samples and returns the value reached.
    float skip (int n) noexcept
    {
        if (left > 0)
        {
            left -= n;
            left = std::max (left, 0);
            if (left == 0)
                current = target;
            else if (curved)
                current = from + (target - from) * fadeCurve (1.0f - float (left) / float (length));
            else
                current += step * float (n);
        }
        return current;
    }
    float next() noexcept { return skip (1); }

private:
    float from = 0.0f;
    bool curved = false;
};
} // namespace tv
