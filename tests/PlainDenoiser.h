#pragma once

#include "PlainVoiceLaw.h"
#include "dsp/Denoiser.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace tv::test
{
// The denoiser in its plain form, on JUCE's transform with a branch per bin, with either law (no
// switching): the reference the vectorised Denoiser is held to.
class PlainDenoiser
{
public:
    explicit PlainDenoiser (Denoiser::Law noiseLaw = Denoiser::Law::classic) : law (noiseLaw) {}

    void prepare (double sampleRate)
    {
        order = sampleRate > 50000.0 ? 11 : 10;
        fftSize = 1 << order;
        hop = fftSize / 4;
        riseFactor = static_cast<float> (std::pow (10.0, (hop / sampleRate) * 1.5 / 10.0));
        riseFrames = static_cast<int> (1.5 * sampleRate / hop);
        learnFrames = static_cast<int> (0.4 * sampleRate / hop);

        if (fft == nullptr || fft->getSize() != fftSize)
            fft = std::make_unique<juce::dsp::FFT> (order);

        const auto n = size_t (fftSize);
        const auto bins = n / 2 + 1;
        window.resize (n);
        for (size_t i = 0; i < n; ++i)
            window[i] = static_cast<float> (
                std::sqrt (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / double (n))));

        input.resize (n);
        output.resize (n);
        frame.resize (2 * n);
        smoothPower.resize (bins);
        shortNoise.resize (bins);
        noiseFloor.resize (bins);
        smoothGain.resize (bins);
        rawGain.resize (bins);
        aboveCount.resize (bins);
        power.resize (bins);
        gains.resize (bins);
        voice.prepare (sampleRate, fftSize, hop);
        reset();
    }

    void reset() noexcept
    {
        std::fill (input.begin(), input.end(), 0.0f);
        std::fill (output.begin(), output.end(), 0.0f);
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::fill (smoothPower.begin(), smoothPower.end(), 0.0f);
        std::fill (shortNoise.begin(), shortNoise.end(), 0.0f);
        std::fill (noiseFloor.begin(), noiseFloor.end(), 0.0f);
        std::fill (smoothGain.begin(), smoothGain.end(), 1.0f);
        std::fill (rawGain.begin(), rawGain.end(), 1.0f);
        std::fill (aboveCount.begin(), aboveCount.end(), 0);
        writePos = hopCount = frames = 0;
        firstFrame = true;
        heard.fill (1.0);
    }

    // The most speech presence heard by the four frames that overlap in the sample just returned;
    // 1 with Classic.
    float speechPresence() const noexcept { return float (*std::max_element (heard.begin(), heard.end())); }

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

    int order = 10;
    int fftSize = 1024;
    int hop = 256;
    int writePos = 0;
    int hopCount = 0;
    bool firstFrame = true;
    float riseFactor = 1.0f;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> window, input, output, frame;
    std::vector<float> smoothPower, shortNoise, noiseFloor, smoothGain, rawGain;
    std::vector<int> aboveCount;
    Denoiser::Law law;
    PlainVoiceLaw voice;
    std::array<double, 4> heard {}; // newest first
    std::vector<float> power, gains;
    int riseFrames = 0;
    int frames = 0;
    int learnFrames = 0;

private:
    void processFrame (float floorGain) noexcept
    {
        const int n = fftSize;
        const int half = n / 2;

        // Oldest sample first: writePos is the oldest position of the ring.
        const int tail = n - writePos;
        for (int k = 0; k < tail; ++k)
            frame[size_t (k)] = input[size_t (writePos + k)] * window[size_t (k)];
        for (int k = tail; k < n; ++k)
            frame[size_t (k)] = input[size_t (k - tail)] * window[size_t (k)];
        std::fill (frame.begin() + n, frame.end(), 0.0f);

        // Only bins 0..N/2 are read or changed: the inverse real transform rebuilds the mirror half.
        fft->performRealOnlyForwardTransform (frame.data(), true);

        float energy = 0.0f;
        for (int k = 1; k < half; ++k)
            energy +=
                frame[size_t (2 * k)] * frame[size_t (2 * k)] + frame[size_t (2 * k + 1)] * frame[size_t (2 * k + 1)];

        if (law == Denoiser::Law::voice)
        {
            std::rotate (heard.rbegin(), heard.rbegin() + 1, heard.rend());
            heard[0] = floorGain >= 1.0f ? 1.0 : 0.0;
            if (energy >= 1.0e-9f && std::isfinite (energy))
            {
                for (int k = 0; k <= half; ++k)
                    power[size_t (k)] = frame[size_t (2 * k)] * frame[size_t (2 * k)]
                                        + frame[size_t (2 * k + 1)] * frame[size_t (2 * k + 1)];
                voice.process (power.data(), floorGain, gains.data());
                heard[0] = floorGain >= 1.0f ? 1.0 : voice.speechPresence;
                for (int k = 0; k <= half; ++k)
                {
                    frame[size_t (2 * k)] *= gains[size_t (k)];
                    frame[size_t (2 * k + 1)] *= gains[size_t (k)];
                }
            }
        }
        else if (energy >= 1.0e-9f)
        {
            const bool learning = frames < learnFrames;
            const float learnRate = 1.0f / float (frames + 1);

            for (int k = 0; k <= half; ++k)
            {
                const auto b = size_t (k);
                const float re = frame[2 * b];
                const float im = frame[2 * b + 1];
                const float p = re * re + im * im + 1.0e-20f;

                if (firstFrame)
                    smoothPower[b] = shortNoise[b] = noiseFloor[b] = p;

                smoothPower[b] = 0.4f * p + 0.6f * smoothPower[b];

                if (learning)
                {
                    shortNoise[b] += (p - shortNoise[b]) * learnRate;
                    noiseFloor[b] = shortNoise[b];
                }
                else
                {
                    shortNoise[b] = 0.08f * p + 0.92f * shortNoise[b];
                    if (shortNoise[b] < noiseFloor[b])
                    {
                        noiseFloor[b] = 0.3f * shortNoise[b] + 0.7f * noiseFloor[b];
                        aboveCount[b] = 0;
                    }
                    else
                    {
                        aboveCount[b] = shortNoise[b] > 30.0f * noiseFloor[b] ? aboveCount[b] + 1 : 0;
                        noiseFloor[b] *= aboveCount[b] > riseFrames ? 1.06f : riseFactor;
                    }
                }

                const float ratio = smoothPower[b] / (1.0e-20f + 8.0f * noiseFloor[b]);
                rawGain[b] = std::clamp (1.0f - 1.0f / std::max (ratio, 1.0e-6f), 0.0f, 1.0f);
            }

            firstFrame = false;
            frames = std::min (frames + 1, learnFrames);

            for (int k = 0; k <= half; ++k)
            {
                const auto b = size_t (k);
                const float m = 0.25f * rawGain[size_t (std::max (k - 1, 0))] + 0.5f * rawGain[b]
                                + 0.25f * rawGain[size_t (std::min (k + 1, half))];
                smoothGain[b] = m > smoothGain[b] ? 0.7f * m + 0.3f * smoothGain[b] : 0.2f * m + 0.8f * smoothGain[b];

                const float a = floorGain + (1.0f - floorGain) * smoothGain[b];
                frame[2 * b] *= a;
                frame[2 * b + 1] *= a;
            }
        }

        fft->performRealOnlyInverseTransform (frame.data());

        for (int k = 0; k < tail; ++k)
            output[size_t (writePos + k)] += 0.5f * frame[size_t (k)] * window[size_t (k)];
        for (int k = tail; k < n; ++k)
            output[size_t (k - tail)] += 0.5f * frame[size_t (k)] * window[size_t (k)];
    }
};
} // namespace tv::test
