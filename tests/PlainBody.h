#pragma once

#include "dsp/Biquad.h"
#include "dsp/BodyTracker.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tv::test
{
// The body stage in its plain form: the level conversion, the tracker and the gain law on every
// sample, one sample at a time. The reference the block-processing BodyTracker is held to.
class PlainBody
{
public:
    void prepare (double fs, float hz) noexcept
    {
        invFs = static_cast<float> (1.0 / fs);
        section.bandPass (fs, hz, 1.0);
        attack = onePoleCoefficient (0.002, fs);
        release = onePoleCoefficient (0.05, fs);
        follow30ms = onePoleCoefficient (0.03, fs);
        follow1s = onePoleCoefficient (1.0, fs);
        follow4s = onePoleCoefficient (4.0, fs);
        follow30s = onePoleCoefficient (30.0, fs);
    }

    // Returns what the stage adds to x.
    float process (float x, const BodyTracker::Settings& s) noexcept
    {
        const float y = section.process (x);
        followEnvelope (env, std::abs (y), attack, release);

        if (s.staticOnly || env <= 0.0003f)
            return s.amount > 0.0f ? y * s.boost : 0.0f;

        const float level = fastGainToDb (env);
        const float ref = elapsed <= 0.0f ? level : trackedDb;
        elapsed += invFs;

        const bool fast = elapsed < 0.3f;
        float c;
        if (level > ref + 9.0f)
        {
            aboveTime += invFs;
            c = aboveTime > 0.06f ? follow30ms : follow4s;
        }
        else
        {
            aboveTime = 0.0f;
            c = level > ref ? follow1s : (level > ref - 10.0f ? follow4s : follow30s);
        }
        if (fast)
            c = fastExp2 (-invFs * kLog2e / std::max (elapsed, 0.02f));
        trackedDb = ref + (1.0f - c) * (level - ref);

        if (s.amount <= 0.0f)
            return 0.0f;

        float r = 0.0f;
        if (!fast)
        {
            const float over = level - (trackedDb + s.kneeOffset);
            if (over > 3.0f)
                r = s.slopeLow * over;
            else if (over > -3.0f)
                r = s.slopeLow * (over + 3.0f) * (over + 3.0f) / 12.0f;
            if (over > 8.0f)
                r += s.slopeHigh * (over - 8.0f);
        }
        const float g = std::max (fastDbToGain (s.amount - r), 0.25f);
        return y * (g - 1.0f) * s.share;
    }

    float trackedDb = 0.0f;

private:
    Biquad section;
    float invFs = 1.0f / 48000.0f;
    float attack = 0.0f, release = 0.0f;
    float env = 0.0f, elapsed = 0.0f, aboveTime = 0.0f;
    float follow30ms = 0.0f, follow1s = 0.0f, follow4s = 0.0f, follow30s = 0.0f;
};
} // namespace tv::test
