#pragma once

#include <memory>

namespace tv
{
// A real transform of one power-of-two size on its own FFTW plans and SIMD-aligned buffers. The
// plans are made in prepare (never on the audio thread); forward and inverse only execute them.
class RealFft
{
public:
    RealFft() = default;
    RealFft (const RealFft&) = delete;
    RealFft& operator= (const RealFft&) = delete;
    ~RealFft();

    // Allocates and plans; call from prepareToPlay only.
    void prepare (int order);

    int getSize() const noexcept { return size; }

    // size samples.
    float* time() noexcept { return timeData.get(); }
    // size / 2 + 1 bins, re and im interleaved.
    float* spectrum() noexcept { return spectrumData.get(); }

    // time() to spectrum().
    void forward() noexcept;
    // spectrum() to time(), scaled by size (unnormalised); spectrum() is overwritten.
    void inverse() noexcept;

private:
    struct Free
    {
        void operator() (float* p) const noexcept;
    };
    using Buffer = std::unique_ptr<float[], Free>;

    void release() noexcept;

    int size = 0;
    Buffer timeData, spectrumData;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
} // namespace tv
