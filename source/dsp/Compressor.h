#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <vector>

namespace tv
{
// The single-knob voice leveller: 3:1 with an 8 dB soft knee, 4 ms / 150 ms in the dB domain,
// make-up of a third of the threshold. One detector for both channels keeps the image still. The
// automix weight, delayed by the companion's delay and smoothed, scales the whole gain change.
class Compressor
{
public:
    // Allocates the weight delay line; call from prepareToPlay only.
    void prepare (double sampleRate);
    // Clears the envelope and the weight path as prepare does, without allocating.
    void reset() noexcept;

    // Per block: threshold in dB, whether the stage acts, the automix weight and the companion's
    // delay in samples. A new threshold glides there over 20 ms and the switch fades over 10 ms, so
    // that neither steps the gain.
    void setBlock (float thresholdDb, bool isActive, float weight, int delaySamples) noexcept;

    // Gain reduction in dB of the static curve for an envelope level.
    static float reductionDb (float levelDb, float thresholdDb) noexcept
    {
        const float o = levelDb - thresholdDb;
        if (o > 4.0f)
            return o * 0.6666666f;
        if (o > -4.0f)
            return (o + 4.0f) * (o + 4.0f) * 0.6666666f * 0.0625f;
        return 0.0f;
    }

    // Make-up gain in dB for a threshold: a third of it.
    static float makeUpDb (float thresholdDb) noexcept { return thresholdDb * (-0.6666666f) * 0.5f; }

    // One sample: the peak over the channels in, the linear gain for every channel out.
    inline float process (float peak) noexcept
    {
        const float level = peak > 0.0f ? std::max (fastGainToDb (peak), -120.0f) : -120.0f;
        const float a = level > compEnvDb ? attackCoef : releaseCoef;
        compEnvDb = level * (1.0f - a) + compEnvDb * a;

        float w = 1.0f;
        const int length = int (weightLine.size());
        if (length > 0)
        {
            weightLine[size_t (weightWrite)] = weightIn;
            int read = weightWrite - weightDelay;
            if (read < 0)
                read += length;
            const float r = weightLine[size_t (read)];
            if (++weightWrite == length)
                weightWrite = 0;
            weightSmoothed += (r - weightSmoothed) * (r > weightSmoothed ? weightRise : weightFall);
            w = weightSmoothed;
        }

        if (threshold.moving() || presence.moving())
        {
            threshold.next();
            share = fadeCurve (presence.next());
        }
        // At rest the share is exactly 1 or 0: off, the exponent is exactly 0 and the gain exactly 1.
        const float reduction = share * w * reductionDb (compEnvDb, threshold.current);
        peakReductionDb = std::max (peakReductionDb, reduction);
        return fastDbToGain (share * w * makeUpDb (threshold.current) - reduction);
    }

    float compEnvDb = -120.0f;
    float peakReductionDb = 0.0f; // largest reduction since the caller last cleared it

    Ramp threshold;     // dB
    Ramp presence;      // 1 active, 0 bypassed; the share follows it along the fade curve
    float share = 1.0f; // how much of the gain change is applied
    float attackCoef = 0.0f, releaseCoef = 0.0f;

    // Automix weight path.
    std::vector<float> weightLine;
    int weightWrite = 0;
    int weightDelay = 0;
    float weightIn = 1.0f;
    float weightSmoothed = 1.0f;
    float weightRise = 1.0f, weightFall = 1.0f;

private:
    double fs = 48000.0;
    bool fresh = true; // the next setBlock takes its values at once
};
} // namespace tv
