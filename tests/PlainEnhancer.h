#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tv::test
{
// The enhancer in its plain form: every conversion and the band gain law on every sample. The
// reference the block-processing Enhancer is held to.
class PlainEnhancer
{
public:
    bool adaptive = true;
    float targetDb = -16.0f;

    void prepare (double fs) noexcept
    {
        const double limit = 0.45 * fs;
        constexpr double q = 0.70711;
        Biquad design;
        design.lowPass (fs, 600.7265507600101 / (2.0 * 3.141592653589793), q);
        splits.setLane (0, design);
        design.highPass (fs, std::min (3711.0172, limit), q);
        splits.setLane (1, design);
        design.highPass (fs, std::min (8783.4198, limit), q);
        splits.setLane (2, design);
        design.lowPass (fs, 2500.0, q);
        splits.setLane (3, design);
        sHigh.highPass (fs, std::min (3500.0, limit), q);

        envAttack = onePoleCoefficient (0.001, fs);
        sRelease = onePoleCoefficient (0.012, fs);
        envRelease = onePoleCoefficient (0.06, fs);
        trackUp = onePoleStep (0.5, fs);
        trackDown = onePoleStep (6.0, fs);
        sOpen = onePoleStep (0.01, fs);
        sClose = onePoleStep (0.003, fs);
        startRise = onePoleStep (0.03, fs);
        startSamples = static_cast<int> (0.3 * fs);
        bandAttack = onePoleCoefficient (0.0005899, fs);
        bandRelease = onePoleCoefficient (0.025134, fs);
        bandPeakRise = onePoleCoefficient (0.0080575, fs);
        sibilance.setLength (0.02, fs);
        adaptiveShare.setLength (0.02, fs);
    }

    float process (float x, float amount, float sTarget) noexcept
    {
        const float adaptiveTarget = adaptive ? 1.0f : 0.0f;
        if (fresh)
        {
            sibilance.jumpTo (sTarget);
            adaptiveShare.jumpTo (adaptiveTarget);
            fresh = false;
        }
        sibilance.setTarget (sTarget);
        adaptiveShare.setTarget (adaptiveTarget);
        const float s = sibilance.next();
        const float adaptiveMix = adaptiveShare.next();

        const Float4 heldS1 = splits.s1, heldS2 = splits.s2;
        const Float4 split = splits.process (Float4 {} + x);
        if (amount <= 0.0f || s <= 0.0f)
        {
            splits.s1[3] = heldS1[3];
            splits.s2[3] = heldS2[3];
        }
        if (amount <= 0.0f)
            return x;

        if (s > 0.0f)
        {
            followEnvelope (sEnvLow, std::abs (split[3]), envAttack, sRelease);
            followEnvelope (sEnvHigh, std::abs (sHigh.process (x)), envAttack, sRelease);
        }

        float a = 1.0f;
        float level = 0.0f;
        float sibilanceDb = 0.0f;
        if (s > 0.0f || adaptiveMix > 0.0f)
        {
            followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
            const Float4 db = fastGainToDb (Float4 { levelEnv, sEnvHigh, sEnvLow, 1.0f } + 1e-9f);
            level = db[0];
            sibilanceDb = db[1] - db[2];
            if (level > -60.0f)
            {
                if (!tracking)
                {
                    trackedDb = level;
                    tracking = true;
                    startCount = 0;
                }
                if (startCount < startSamples)
                {
                    ++startCount;
                    if (level > trackedDb)
                        trackedDb += (level - trackedDb) * startRise;
                }
                else
                {
                    trackedDb += (level - trackedDb) * (level > trackedDb ? trackUp : trackDown);
                }
            }
            if (adaptiveMix > 0.0f)
                a = fastDbToGain (adaptiveMix * std::clamp (targetDb - trackedDb, -30.0f, 30.0f));
        }

        if (s > 0.0f)
        {
            const float q = std::clamp ((trackedDb - 22.0f - level) / 12.0f, 0.0f, 1.0f);
            const float lo = -8.0f * q - 8.0f;
            const float hi = -8.0f * q - 1.0f;
            const float t = std::clamp ((sibilanceDb - lo) / (hi - lo), 0.0f, 1.0f);
            const float target = 1.0f - s * t;
            sGain += (target - sGain) * (target > sGain ? sOpen : sClose);
        }
        else if (sGain != 1.0f)
        {
            sGain += (1.0f - sGain) * sOpen;
            if (sGain > 0.99999f)
                sGain = 1.0f;
        }

        const Float4 bands { split[0], x - split[0] - split[1], split[1], split[2] };
        const Float4 scaled = a * bands;
        const Float4 e = scaled < 0.0f ? -scaled : scaled;
        followEnvelope (bandEnv, e, bandAttack, bandRelease);
        bandPeak = bandEnv <= bandPeak ? bandEnv : (1.0f - bandPeakRise) * bandEnv + bandPeakRise * bandPeak;
        const Float4 weighted = bands * bandGains (bandPeak) * Float4 { 1.0f, 1.0f, 1.0f, 0.5673f };
        const float wet = weighted[0] + weighted[1] + weighted[2] + weighted[3];
        return x + wet * sGain * amount * 2.4137f;
    }

private:
    static Float4 bandGains (Float4 peak) noexcept
    {
        constexpr float knee = 7.9147f;
        const Float4 offsetDb { 28.3434f, 27.2779f, 27.0795f, 39.0864f };
        const Float4 zero {};
        const Float4 u = fastGainToDb (peak + 1e-9f) + offsetDb;
        const Float4 soft = 0.3073f * (u + knee) * (u + knee) / 31.6588f;
        const Float4 r = u > knee ? 0.3073f * u : (u > -knee ? soft : zero);
        return fastDbToGain (-r);
    }

    Biquad4 splits;
    Biquad sHigh;
    float envAttack = 0.0f, sRelease = 0.0f, envRelease = 0.0f;
    float trackUp = 0.0f, trackDown = 0.0f;
    float sOpen = 0.0f, sClose = 0.0f;
    float sEnvLow = 1e-6f, sEnvHigh = 1e-6f;
    float levelEnv = 1e-6f;
    float trackedDb = -30.0f;
    float sGain = 1.0f;
    bool tracking = false;
    float startRise = 0.0f;
    int startSamples = 0;
    int startCount = 0;
    Float4 bandEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    Float4 bandPeak { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    float bandAttack = 0.0f, bandRelease = 0.0f, bandPeakRise = 0.0f;
    Ramp sibilance, adaptiveShare;
    bool fresh = true;
};
} // namespace tv::test
