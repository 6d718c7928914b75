#pragma once

#include "dsp/Compressor.h"
#include "dsp/DspMath.h"

#include <algorithm>

namespace tv::test
{
// The compressor in its plain form: the level conversion and the gain law on every sample, one
// sample at a time. Set up through the stage's own prepare and setBlock; the reference the block
// processing is held to.
class PlainCompressor : public Compressor
{
public:
    float plainProcess (float peak, float speech = 1.0f) noexcept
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
        makeUpShare += (speech - makeUpShare) * (speech > makeUpShare ? makeUpRise : makeUpFall);
        const float reduction = share * w * reductionDb (compEnvDb, threshold.current);
        peakReductionDb = std::max (peakReductionDb, reduction);
        return fastDbToGain (share * w * makeUpShare * makeUpDb (threshold.current) - reduction);
    }
};
} // namespace tv::test
