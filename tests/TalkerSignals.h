#pragma once

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tv::test
{
// Lavalier tracks of a scene in which talkers take turns: each microphone carries its own noise
// floor (about -63 dBFS), its talker's voice (a 150 Hz harmonic tone in syllables at four a
// second, about -20 dBFS) during its turn, and the current talker's voice 16 dB down as crosstalk.
// Talker m speaks in turns m, m + mics, m + 2 mics, ...
struct Talkers
{
    int mics = 4;
    double sampleRate = 48000.0;
    int turnSamples = 48000;

    int speakerAt (int sample) const { return (sample / turnSamples) % mics; }

    std::vector<std::vector<float>> render (int length, unsigned seed = 7) const
    {
        std::vector<float> voice (size_t (length), 0.0f);
        for (int i = 0; i < length; ++i)
        {
            const double t = i / sampleRate;
            const double f0 = 150.0 * (1.0 + 0.03 * std::sin (2.0 * std::numbers::pi * 3.0 * t));
            double v = 0.0;
            for (int h = 1; h <= 8; ++h)
                v += std::sin (2.0 * std::numbers::pi * f0 * h * t + h) / h;
            const double syllable = std::sqrt (std::max (0.0, std::sin (2.0 * std::numbers::pi * 4.0 * t)));
            voice[size_t (i)] = float (0.08 * v * (0.15 + 0.85 * syllable));
        }

        std::vector<std::vector<float>> tracks (size_t (mics), std::vector<float> (size_t (length), 0.0f));
        for (int m = 0; m < mics; ++m)
        {
            std::mt19937 rng (seed + unsigned (m));
            std::uniform_real_distribution<float> noise (-0.0012f, 0.0012f);
            for (int i = 0; i < length; ++i)
            {
                const float own = speakerAt (i) == m ? 1.0f : 0.16f;
                tracks[size_t (m)][size_t (i)] = noise (rng) + own * voice[size_t (i)];
            }
        }
        return tracks;
    }
};
} // namespace tv::test
