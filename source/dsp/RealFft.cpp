#include "dsp/RealFft.h"

#include <fftw3.h>

namespace tv
{
namespace
{
// FFTW's planner is not thread-safe, and JUCE's transforms plan under a lock of their own. This
// puts every plan and destroy call in the process, JUCE's and ours, under FFTW's one planner lock.
// It runs as the library loads, before anything plans.
[[maybe_unused]] const bool plannerIsThreadSafe = []
{
    fftwf_make_planner_thread_safe();
    return true;
}();
} // namespace

void RealFft::Free::operator() (float* p) const noexcept { fftwf_free (p); }

RealFft::~RealFft() { release(); }

void RealFft::release() noexcept
{
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftwf_destroy_plan (static_cast<fftwf_plan> (inversePlan));
    forwardPlan = inversePlan = nullptr;
}

void RealFft::prepare (int order)
{
    const int n = 1 << order;
    if (n == size && forwardPlan != nullptr)
        return;

    release();
    size = n;
    // fftwf_alloc_real aligns for the widest vectors FFTW uses, so the plans may use them.
    timeData.reset (fftwf_alloc_real (size_t (n)));
    spectrumData.reset (fftwf_alloc_real (size_t (n + 2)));
    auto* bins = reinterpret_cast<fftwf_complex*> (spectrumData.get());
    // Estimated plans: the same plan, and so the same rounding, in every instance and run.
    forwardPlan = fftwf_plan_dft_r2c_1d (n, timeData.get(), bins, FFTW_ESTIMATE);
    inversePlan = fftwf_plan_dft_c2r_1d (n, bins, timeData.get(), FFTW_ESTIMATE);
}

void RealFft::forward() noexcept { fftwf_execute (static_cast<fftwf_plan> (forwardPlan)); }

void RealFft::inverse() noexcept { fftwf_execute (static_cast<fftwf_plan> (inversePlan)); }
} // namespace tv
