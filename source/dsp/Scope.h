#pragma once

#include <array>
#include <atomic>

namespace tv
{
// Hand-over point between the audio thread and the displays: three rings of the last 8192 output
// samples and stage contributions (channel averages). The audio thread writes, readers copy.
// Values are stored and loaded as relaxed atomics: free on the audio thread, and a reader that
// overlaps a block in progress just sees a mix of old and new samples.
struct Scope
{
    static constexpr int kSize = 8192;
    static constexpr int kMask = kSize - 1;

    enum Ring
    {
        outRing = 0,
        enhancerRing,
        bodyRing,
        numRings
    };

    std::array<std::array<float, kSize>, numRings> rings {};
    std::atomic<int> writeIndex { 0 };

    // Audio thread: sample i of the block that started at j0.
    inline void write (int j0, int i, float out, float enhancer, float body) noexcept
    {
        const auto k = size_t ((j0 + i) & kMask);
        std::atomic_ref<float> (rings[outRing][k]).store (out, std::memory_order_relaxed);
        std::atomic_ref<float> (rings[enhancerRing][k]).store (enhancer, std::memory_order_relaxed);
        std::atomic_ref<float> (rings[bodyRing][k]).store (body, std::memory_order_relaxed);
    }

    // Audio thread, after the block: the next block starts numSamples later.
    inline void advance (int j0, int numSamples) noexcept
    {
        writeIndex.store ((j0 + numSamples) & kMask, std::memory_order_release);
    }

    // Reader: the whole ring, oldest sample first.
    void copyRing (Ring ring, float* dest) const noexcept
    {
        const int start = writeIndex.load (std::memory_order_acquire);
        for (int k = 0; k < kSize; ++k)
            dest[k] = std::atomic_ref<float> (const_cast<float&> (rings[size_t (ring)][size_t ((start + k) & kMask)]))
                          .load (std::memory_order_relaxed);
    }
};
} // namespace tv
