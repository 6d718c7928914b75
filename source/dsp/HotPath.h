#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// The hot block functions of the stages are compiled for the baseline and for two wider instruction
// sets, and the loader picks the best one the processor has; the portable build itself stays at the
// baseline. The wider builds differ from the baseline only by fused multiply-adds.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define ORELLIN_HOT [[gnu::target_clones ("arch=x86-64-v4", "arch=x86-64-v3", "default")]]
#else
#define ORELLIN_HOT
#endif

namespace tv
{
// Four consecutive values of a scratch array as lanes, and back (any alignment).
inline Float4 load4 (const float* p) noexcept
{
    Float4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline Int4 load4 (const std::int32_t* p) noexcept
{
    Int4 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

inline void store4 (float* p, Float4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

// Sixteen consecutive values as lanes, and back (any alignment); always inlined, as every function
// on them (see Float16).
[[gnu::always_inline]] inline Float16 load16 (const float* p) noexcept
{
    Float16 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

[[gnu::always_inline]] inline void store16 (float* p, Float16 v) noexcept { std::memcpy (p, &v, sizeof (v)); }
inline void store4 (std::int32_t* p, Int4 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

// 20 log10(v + 1e-9) of every value, in place, four at a time: a run of levels costs a quarter of
// converting them one by one.
template <size_t n>
inline void levelsToDb (std::array<float, n>& v) noexcept
{
    static_assert (n % 4 == 0);
    for (size_t k = 0; k < n; k += 4)
        store4 (v.data() + k, fastGainToDb (load4 (v.data() + k) + 1e-9f));
}

namespace detail
{
template <size_t numChannels, int lawStep, typename Stage, typename Step>
[[gnu::always_inline]] inline void runLawSteps (Stage* stages, float* const* x, int n, Step& step) noexcept
{
    std::array<Stage, numChannels> local;
    std::copy (stages, stages + numChannels, local.begin());
    for (int start = 0; start < n; start += lawStep)
    {
        std::array<float*, numChannels> at;
        for (size_t c = 0; c < numChannels; ++c)
            at[c] = x[c] + start;
        step (local, at, start, std::min (lawStep, n - start));
    }
    std::copy (local.begin(), local.end(), stages);
}
} // namespace detail

// Runs one or two channels of a stage over a block, one law step of up to lawStep samples at a time:
// step (stages, channels, start, length) gets copies of the channels' stages, whose states the
// compiler can keep in registers, and the channels' samples from start on.
template <int lawStep, typename Stage, typename Step>
[[gnu::always_inline]] inline void
    runLawSteps (Stage* stages, float* const* x, int numChannels, int n, Step&& step) noexcept
{
    if (numChannels >= 2)
        detail::runLawSteps<2u, lawStep> (stages, x, n, step);
    else if (numChannels == 1)
        detail::runLawSteps<1u, lawStep> (stages, x, n, step);
}
} // namespace tv
