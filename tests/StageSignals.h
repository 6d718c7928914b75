#pragma once

#include "TalkerSignals.h"
#include "TestSignals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tv::test
{
inline constexpr double kRates[] = { 44100.0, 48000.0, 96000.0 };

// Runs a signal sample by sample through a stage.
template <typename Step>
std::vector<float> through (const std::vector<float>& in, Step&& step)
{
    std::vector<float> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        out[i] = step (in[i]);
    return out;
}

// Level in dB of the component at freq over the last quarter of y relative to x.
inline double gainDbAt (const std::vector<float>& x, const std::vector<float>& y, double freq, double fs)
{
    const int end = int (x.size());
    const int start = end - end / 4;
    return toDb (amplitudeAt (y, freq, fs, start, end) / amplitudeAt (x, freq, fs, start, end));
}

// A logarithmic sweep from f0 to f1 over length samples.
inline std::vector<float> logSweep (double f0, double f1, double fs, int length, float amplitude)
{
    std::vector<float> x (static_cast<size_t> (length));
    const double duration = length / fs;
    const double k = std::log (f1 / f0);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / fs;
        const double phase = 2.0 * std::numbers::pi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
        x[size_t (i)] = float (amplitude * std::sin (phase));
    }
    return x;
}

// Three seconds of a named test signal for holding a fast stage to its plain form: "speech" (a
// talker's lavalier track), "noise" (white, -14 dBFS), "sweep" (a log sweep from 40 Hz to 0.45 fs
// over a faint noise floor) or "harsh" (speech with a 3 kHz partial that swells and fades twice a
// second).
inline std::vector<float> stageSignal (const std::string& name, double fs)
{
    const int length = int (fs * 3.0);
    if (name == "speech" || name == "harsh")
    {
        Talkers talkers;
        talkers.mics = 2;
        talkers.sampleRate = fs;
        talkers.turnSamples = int (fs * 0.7);
        auto x = talkers.render (length)[0];
        if (name == "harsh")
            for (int i = 0; i < length; ++i)
            {
                const double t = i / fs;
                x[size_t (i)] += float (0.06 * std::abs (std::sin (2.0 * std::numbers::pi * t))
                                        * std::sin (2.0 * std::numbers::pi * 3000.0 * t));
            }
        return x;
    }
    auto x = whiteNoise (length, name == "noise" ? 0.2f : 0.002f, 3);
    if (name == "sweep")
    {
        const auto sweep = logSweep (40.0, 0.45 * fs, fs, length, 0.3f);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += sweep[i];
    }
    return x;
}

// The largest level difference in dB between y and its reference over consecutive 10 ms windows
// from start on; windows where the reference is below -120 dBFS (digital near-silence) are skipped.
inline double
    worstWindowDeviationDb (const std::vector<float>& reference, const std::vector<float>& y, double fs, int start)
{
    const int window = int (fs * 0.01);
    double worst = 0.0;
    for (int from = start; from + window <= int (reference.size()); from += window)
    {
        const double ref = rms (reference, from, from + window);
        if (ref < 1.0e-6)
            continue;
        worst = std::max (worst, std::abs (toDb (rms (y, from, from + window) / ref)));
    }
    return worst;
}
} // namespace tv::test
