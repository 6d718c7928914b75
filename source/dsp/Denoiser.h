#pragma once

#include "dsp/RealFft.h"

#include <vector>

// Spectral noise reduction on a short-time Fourier transform: a continuously learnt per-bin noise
// floor, a smoothed Wiener-like gain per bin, and a reduction limited to the block's floor gain.
// The frame length is the whole plug-in's latency.
class Denoiser
{
public:
    // Allocates and plans the transform; call from prepareToPlay only.
    void prepare (double sampleRate);

    // Clears every ring and estimate as prepare does, without allocating.
    void reset() noexcept;

    // One sample in, the sample of fftSize samples ago (processed) out. floorGain is
    // 10^(-depth/20), or 1 for no reduction.
    inline float process (float x, float floorGain) noexcept
    {
        input[size_t (writePos)] = x;
        const float y = output[size_t (writePos)];
        output[size_t (writePos)] = 0.0f;

        if (++writePos == fftSize)
            writePos = 0;
        if (++hopCount == hop)
        {
            hopCount = 0;
            processFrame (floorGain);
        }
        return y;
    }

    int getFftSize() const noexcept { return fftSize; }

    // For this long after a reset the floor is the mean of everything heard, speech included.
    static constexpr double kLearnSeconds = 0.4;

    int order = 10;
    int fftSize = 1024;
    int hop = 256;
    int writePos = 0;
    int hopCount = 0;
    bool firstFrame = true;
    float riseFactor = 1.0f;
    tv::RealFft fft;
    // window analyses; synthesis is the same window with the overlap-add factor and the inverse's
    // 1 / fftSize folded in.
    std::vector<float> window, synthesis, input, output;
    std::vector<float> power, smoothPower, shortNoise, noiseFloor, smoothGain, rawGain;
    std::vector<int> aboveCount;
    int riseFrames = 0;
    int frames = 0;
    int learnFrames = 0;

private:
    void processFrame (float floorGain) noexcept;
};
