// The equaliser's sample loops, on vectors that hold both channels side by side.
#include "dsp/DynEq.h"

#include <algorithm>
#include <type_traits>

namespace tv
{
namespace
{
// Calls run with std::integral_constant<size_t, count> for a count of 1 to 4, so that the loops
// inside know how many vectors they carry; any other count does nothing.
template <typename Run>
void withCount (int count, Run&& run) noexcept
{
    switch (count)
    {
        case 4:
            run (std::integral_constant<size_t, 4> {});
            break;
        case 3:
            run (std::integral_constant<size_t, 3> {});
            break;
        case 2:
            run (std::integral_constant<size_t, 2> {});
            break;
        case 1:
            run (std::integral_constant<size_t, 1> {});
            break;
        default:
            break;
    }
}

// Runs N consecutive sections over a sub-block of vectors in place, sample by sample through all
// N, so that their recurrences overlap and their states stay in registers.
template <size_t N, typename Stage, typename L>
void runGroup (Stage* st, float* io, int len) noexcept
{
    L s1[N], s2[N];
    for (size_t k = 0; k < N; ++k)
    {
        s1[k] = st[k].s1;
        s2[k] = st[k].s2;
    }
    for (int i = 0; i < len; ++i)
    {
        float* p = io + i * int (L::size());
        L v = L::fromRawArray (p);
        for (size_t k = 0; k < N; ++k)
        {
            const L y = st[k].b0 * v + s1[k];
            s1[k] = st[k].b1 * v - st[k].a1 * y + s2[k];
            s2[k] = st[k].b2 * v - st[k].a2 * y;
            v = y;
        }
        v.copyToRawArray (p);
    }
    for (size_t k = 0; k < N; ++k)
    {
        st[k].s1 = s1[k];
        st[k].s2 = s2[k];
    }
}

// The same for sections that walk their coefficients by a step per sample (zero for those that
// stay), so that a new design reaches the signal as a glide. The walk steps before each sample, so
// that the last sample of a walk runs on the new design.
template <size_t N, typename Stage, typename Step, typename L>
void walkGroup (Stage* st, const Step* dc, float* io, int len) noexcept
{
    L s1[N], s2[N], b0[N], b1[N], b2[N], a1[N], a2[N];
    for (size_t k = 0; k < N; ++k)
    {
        s1[k] = st[k].s1;
        s2[k] = st[k].s2;
        b0[k] = st[k].b0;
        b1[k] = st[k].b1;
        b2[k] = st[k].b2;
        a1[k] = st[k].a1;
        a2[k] = st[k].a2;
    }
    for (int i = 0; i < len; ++i)
    {
        float* p = io + i * int (L::size());
        L v = L::fromRawArray (p);
        for (size_t k = 0; k < N; ++k)
        {
            b0[k] += dc[k].b0;
            b1[k] += dc[k].b1;
            b2[k] += dc[k].b2;
            a1[k] += dc[k].a1;
            a2[k] += dc[k].a2;
            const L y = b0[k] * v + s1[k];
            s1[k] = b1[k] * v - a1[k] * y + s2[k];
            s2[k] = b2[k] * v - a2[k] * y;
            v = y;
        }
        v.copyToRawArray (p);
    }
    for (size_t k = 0; k < N; ++k)
    {
        st[k].s1 = s1[k];
        st[k].s2 = s2[k];
    }
}

// Runs N detector vectors over a sub-block and keeps each lane's largest and smallest output.
template <size_t N, typename Stage, typename L>
void detectGroup (Stage* st, const float* io, int len, L* hi, L* lo) noexcept
{
    L s1[N], s2[N];
    for (size_t k = 0; k < N; ++k)
    {
        s1[k] = st[k].s1;
        s2[k] = st[k].s2;
        hi[k] = lo[k] = L::expand (0.0f);
    }
    for (int i = 0; i < len; ++i)
    {
        const L x = L::fromRawArray (io + i * int (L::size()));
        for (size_t k = 0; k < N; ++k)
        {
            const L y = st[k].b0 * x + s1[k];
            s1[k] = st[k].b1 * x - st[k].a1 * y + s2[k];
            s2[k] = st[k].b2 * x - st[k].a2 * y;
            hi[k] = L::max (hi[k], y);
            lo[k] = L::min (lo[k], y);
        }
    }
    for (size_t k = 0; k < N; ++k)
    {
        st[k].s1 = s1[k];
        st[k].s2 = s2[k];
    }
}
} // namespace

void DynEq::setStageCoefficients (LaneSection& stage, const Biquad& section) noexcept
{
    stage.b0 = Lanes::expand (section.b0);
    stage.b1 = Lanes::expand (section.b1);
    stage.b2 = Lanes::expand (section.b2);
    stage.a1 = Lanes::expand (section.a1);
    stage.a2 = Lanes::expand (section.a2);
}

namespace
{
// Puts a band's sections of both channels into vectors, one section per vector.
template <typename Stage, typename SectionSet>
void loadSections (Stage* stage, const SectionSet& set, int count) noexcept
{
    using L = decltype (stage->s1);
    constexpr int lanes = int (L::size());
    alignas (L) std::array<float, size_t (lanes)> s1 {}, s2 {};
    for (int k = 0; k < count; ++k)
    {
        for (int lane = 0; lane < lanes; ++lane)
        {
            const auto& s = set[size_t (lane % 2)][size_t (k)];
            s1[size_t (lane)] = s.s1;
            s2[size_t (lane)] = s.s2;
        }
        stage[k].s1 = L::fromRawArray (s1.data());
        stage[k].s2 = L::fromRawArray (s2.data());
    }
}

template <typename Stage, typename SectionSet>
void storeSections (const Stage* stage, SectionSet& set, int count, int numChannels) noexcept
{
    using L = decltype (stage->s1);
    alignas (L) std::array<float, L::size()> s1 {}, s2 {};
    for (int k = 0; k < count; ++k)
    {
        stage[k].s1.copyToRawArray (s1.data());
        stage[k].s2.copyToRawArray (s2.data());
        for (int c = 0; c < numChannels; ++c)
        {
            auto& s = set[size_t (c)][size_t (k)];
            s.s1 = s1[size_t (c)];
            s.s2 = s2[size_t (c)];
        }
    }
}
} // namespace

void DynEq::loadLanes() noexcept
{
    using LaneValues = std::array<float, size_t (kLanes)>;

    numStages = 0;
    int numOld = 0;
    anyFading = anyGliding = false;
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        const auto& m = motion[bi];
        firstStage[bi] = oldFirstStage[bi] = -1;
        if (m.inPath)
        {
            firstStage[bi] = numStages;
            for (int k = 0; k < sectionCount[bi]; ++k)
                setStageCoefficients (stages[size_t (numStages + k)], filters[bi][0][size_t (k)]);
            loadSections (stages.data() + numStages, filters[bi], sectionCount[bi]);
            numStages += sectionCount[bi];
            anyGliding = anyGliding || m.gliding();
        }
        if (m.fadeLeft > 0)
        {
            anyFading = true;
            oldFirstStage[bi] = kOldStages + numOld;
            for (int k = 0; k < m.oldCount; ++k)
                setStageCoefficients (stages[size_t (oldFirstStage[bi] + k)], oldFilters[bi][0][size_t (k)]);
            loadSections (stages.data() + oldFirstStage[bi], oldFilters[bi], m.oldCount);
            numOld += m.oldCount;
        }
    }

    // Lanes of bands that do not detect get zero coefficients: they stay silent. A vector without
    // any detecting band does not run at all.
    numDetectorVectors = 0;
    for (int v = 0; v < kBands / kDetectorsPerVector; ++v)
    {
        alignas (Lanes) std::array<LaneValues, 7> values {};
        bool detects = false;
        for (int slot = 0; slot < kDetectorsPerVector; ++slot)
        {
            const int b = v * kDetectorsPerVector + slot;
            const auto bi = size_t (b);
            if (!(block[bi].active && block[bi].dynamic))
                continue;
            detects = true;
            for (int c = 0; c < kChannels; ++c)
            {
                const auto lane = size_t (kChannels * slot + c);
                const auto& coefs = detectors[bi][0];
                const auto& s = detectors[bi][size_t (c)];
                const float laneValues[] = { coefs.b0, coefs.b1, coefs.b2, coefs.a1, coefs.a2, s.s1, s.s2 };
                for (size_t n = 0; n < values.size(); ++n)
                    values[n][lane] = laneValues[n];
            }
        }
        detectorSlot[size_t (v)] = detects ? numDetectorVectors++ : -1;
        if (!detects)
            continue;
        auto& d = detectorLanes[size_t (detectorSlot[size_t (v)])];
        Lanes* fields[] = { &d.b0, &d.b1, &d.b2, &d.a1, &d.a2, &d.s1, &d.s2 };
        for (size_t n = 0; n < values.size(); ++n)
            *fields[n] = Lanes::fromRawArray (values[n].data());
    }
}

void DynEq::storeLanes (int numChannels) noexcept
{
    alignas (Lanes) std::array<float, size_t (kLanes)> s1 {}, s2 {};
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        if (firstStage[bi] >= 0)
            storeSections (stages.data() + firstStage[bi], filters[bi], sectionCount[bi], numChannels);
        if (oldFirstStage[bi] >= 0)
            storeSections (stages.data() + oldFirstStage[bi], oldFilters[bi], motion[bi].oldCount, numChannels);

        if (!(block[bi].active && block[bi].dynamic))
            continue;
        const auto& d = detectorLanes[size_t (detectorSlot[size_t (b / kDetectorsPerVector)])];
        d.s1.copyToRawArray (s1.data());
        d.s2.copyToRawArray (s2.data());
        for (int c = 0; c < numChannels; ++c)
        {
            const auto lane = size_t (kChannels * (b % kDetectorsPerVector) + c);
            detectors[bi][size_t (c)].s1 = s1[lane];
            detectors[bi][size_t (c)].s2 = s2[lane];
        }
    }
}

namespace
{
// Runs count (0 to 4) consecutive sections over a sub-block of vectors in place.
template <typename Stage, typename L>
void runSections (Stage* st, int count, float* io, int len) noexcept
{
    withCount (count, [&] (auto n) { runGroup<decltype (n)::value, Stage, L> (st, io, len); });
}
} // namespace

void DynEq::runStages (int numSamples) noexcept { runSpan (0, numStages, io.data(), numSamples); }

// Runs count consecutive stages from first over a sub-block of vectors in place, four at a time.
// Walking sections keep their coefficients in registers as well, so they go at most two at a time.
void DynEq::runSpan (int first, int count, float* samples, int numSamples) noexcept
{
    auto walks = [this] (int from, int n)
    {
        if (!anyWalking || from >= kOldStages)
            return false;
        for (int k = from; k < from + n; ++k)
            if (walking[size_t (k)])
                return true;
        return false;
    };
    auto* st = stages.data() + first;
    const auto* dc = steps.data() + std::min (first, kOldStages - 1);
    int k = 0;
    while (k < count)
    {
        const int n = std::min (count - k, 4);
        if (!walks (first + k, n))
        {
            runSections<LaneSection, Lanes> (st + k, n, samples, numSamples);
            k += n;
            continue;
        }
        const int pair = std::min (n, 2);
        if (!walks (first + k, pair))
            runSections<LaneSection, Lanes> (st + k, pair, samples, numSamples);
        else if (pair == 2)
            walkGroup<2, LaneSection, LaneStep, Lanes> (st + k, dc + k, samples, numSamples);
        else
            walkGroup<1, LaneSection, LaneStep, Lanes> (st + k, dc + k, samples, numSamples);
        k += pair;
    }
}

// Runs of bands that stay as they are go through the sections together; a band in a crossfade
// runs its new sections on the sub-block and its old ones on a copy, and mixes the two along the
// fade curve. Walking sections land exactly on their designs at the end.
void DynEq::runStagesMoving (int numSamples) noexcept
{
    anyFading = false;
    int spanFirst = 0, spanCount = 0;
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        auto& m = motion[bi];
        const int count = firstStage[bi] >= 0 ? sectionCount[bi] : 0;
        if (m.fadeLeft <= 0)
        {
            if (count > 0 && spanCount == 0)
                spanFirst = firstStage[bi];
            spanCount += count;
            continue;
        }

        runSpan (spanFirst, spanCount, io.data(), numSamples);
        spanCount = 0;

        const size_t used = size_t (numSamples * kLanes);
        std::copy (io.begin(), io.begin() + std::ptrdiff_t (used), held.begin());
        if (count > 0)
            runSpan (firstStage[bi], count, io.data(), numSamples);
        if (m.oldCount > 0)
            runSpan (oldFirstStage[bi], m.oldCount, held.data(), numSamples);

        const float scale = 1.0f / float (fadeLength);
        for (int i = 0; i < numSamples; ++i)
        {
            const int done = std::min (fadeLength - m.fadeLeft + i + 1, fadeLength);
            const float t = fadeCurve (float (done) * scale);
            float* p = io.data() + i * kLanes;
            const float* q = held.data() + i * kLanes;
            for (int lane = 0; lane < kLanes; ++lane)
                p[lane] = q[lane] + t * (p[lane] - q[lane]);
        }
        m.fadeLeft = std::max (0, m.fadeLeft - numSamples);
        anyFading = anyFading || m.fadeLeft > 0;
    }
    runSpan (spanFirst, spanCount, io.data(), numSamples);

    if (!anyWalking)
        return;
    anyWalking = false;
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        for (int k = 0; k < (firstStage[bi] >= 0 ? sectionCount[bi] : 0); ++k)
        {
            const auto index = size_t (firstStage[bi] + k);
            if (!walking[index])
                continue;
            walking[index] = false;
            steps[index] = {};
            setStageCoefficients (stages[index], filters[bi][0][size_t (k)]);
        }
    }
}

void DynEq::runDetectors (int numSamples, int numChannels, bool publishMeters) noexcept
{
    static_assert (kBands / kDetectorsPerVector <= 4);
    std::array<Lanes, 4> hi, lo;
    withCount (numDetectorVectors,
               [&] (auto n)
               {
                   detectGroup<decltype (n)::value, LaneSection, Lanes> (detectorLanes.data(),
                                                                         io.data(),
                                                                         numSamples,
                                                                         hi.data(),
                                                                         lo.data());
               });

    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        if (!(block[bi].active && block[bi].dynamic))
            continue;
        const auto v = size_t (detectorSlot[size_t (b / kDetectorsPerVector)]);
        float e = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto lane = size_t (kChannels * (b % kDetectorsPerVector) + c);
            e = std::max (e, std::max (hi[v].get (lane), -lo[v].get (lane)));
        }
        updateDynamics (b, e, publishMeters, numSamples);
    }
}
} // namespace tv
