#pragma once

#include "dsp/DspMath.h"

#include <array>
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
// 20 log10(v + 1e-9) of every value, in place, four at a time: a run of levels costs a quarter of
// converting them one by one.
template <size_t n>
inline void levelsToDb (std::array<float, n>& v) noexcept
{
    static_assert (n % 4 == 0);
    for (size_t k = 0; k < n; k += 4)
    {
        Float4 x;
        std::memcpy (&x, v.data() + k, sizeof (x));
        x = fastGainToDb (x + 1e-9f);
        std::memcpy (v.data() + k, &x, sizeof (x));
    }
}
} // namespace tv
