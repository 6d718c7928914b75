#pragma once

#include "dsp/Biquad.h"

#include <algorithm>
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

// A voice for spectrum tests, as a microphone of a given tone hears it: noise shaped like speech's
// long-term spectrum (a rise to about 500 Hz, -6 dB per octave above) and a voiced part on 130 Hz,
// both in syllables at four a second, through a high shelf that makes the microphone bright
// (positive shelfDb) or dull (negative). Seeded; about -20 dBFS RMS whatever the shelf, measured
// before it, so that two tones of one voice share their level below the shelf.
inline std::vector<float> voiceLoop (int length, double shelfHz, double shelfDb, unsigned seed = 3)
{
    constexpr double kRate = 48000.0;
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    tv::Biquad highPass, shelf;
    highPass.highPass (kRate, 120.0, 0.7071);
    shelf.highShelf (kRate, shelfHz, shelfDb);
    const double pole = std::exp (-2.0 * std::numbers::pi * 500.0 / kRate);

    std::vector<float> dry (size_t (length), 0.0f);
    double smooth = 0.0, phase = 0.0, sumSquares = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / kRate;
        smooth = pole * smooth + (1.0 - pole) * noise (rng);
        phase += 2.0 * std::numbers::pi * 130.0 * (1.0 + 0.04 * std::sin (2.0 * std::numbers::pi * 2.0 * t)) / kRate;
        double voiced = 0.0;
        for (int h = 1; h <= 30; ++h)
            voiced += std::sin (h * phase + h) / h;
        const double syllable =
            0.08 + 0.92 * std::pow (std::max (0.0, std::sin (2.0 * std::numbers::pi * 4.0 * t)), 2.0);
        const float x = float ((3.0 * smooth + 0.12 * voiced) * syllable);
        dry[size_t (i)] = highPass.process (x);
        sumSquares += double (dry[size_t (i)]) * dry[size_t (i)];
    }
    const float gain = float (0.1 / std::sqrt (sumSquares / std::max (length, 1) + 1.0e-30));
    for (auto& x : dry)
        x = shelf.process (x * gain);
    return dry;
}
} // namespace tv::test
