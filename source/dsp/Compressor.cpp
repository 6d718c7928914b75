#include "dsp/Compressor.h"

#include "dsp/DspMath.h"
#include "dsp/HotPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tv
{
void Compressor::prepare (double sampleRate)
{
    fs = sampleRate;
    attackCoef = std::exp (-1.0f / (0.004f * float (fs)));
    releaseCoef = std::exp (-1.0f / (0.15f * float (fs)));
    makeUpRise = onePoleStep (kMakeUpRiseSeconds, fs);
    makeUpFall = onePoleStep (kMakeUpFallSeconds, fs);
    weightRise = onePoleStep (0.0015, fs);
    weightFall = onePoleStep (0.06, fs);
    weightLine.assign (size_t (std::floor (0.06 * fs)) + 8, 1.0f);
    threshold.setLength (0.02, fs);
    presence.setLength (0.01, fs);
    reset();
}

void Compressor::reset() noexcept
{
    std::fill (weightLine.begin(), weightLine.end(), 1.0f);
    weightWrite = 0;
    weightSmoothed = 1.0f;
    compEnvDb = -120.0f;
    makeUpShare = 1.0f;
    peakReductionDb = 0.0f;
    fresh = true;
}

void Compressor::setBlock (float thresholdDb, bool isActive, float weight, int delaySamples) noexcept
{
    if (fresh)
    {
        threshold.jumpTo (thresholdDb);
        presence.jumpTo (isActive ? 1.0f : 0.0f);
        share = presence.current;
        fresh = false;
    }
    threshold.setTarget (thresholdDb);
    presence.setTarget (isActive ? 1.0f : 0.0f);
    // The companion's weights run from 0 to 1; anything else from the shared table (a gain word
    // above 65535, a NaN) must not turn the make-up into a runaway boost or cut.
    weightIn = std::isfinite (weight) ? std::clamp (weight, 0.0f, 1.0f) : 1.0f;
    const int length = int (weightLine.size());
    const int lead = static_cast<int> (0.003 * fs);
    weightDelay = length > 0 ? std::clamp (delaySamples - lead, 0, length - 1) : 0;
}

ORELLIN_HOT void
    Compressor::processBlock (const float* peaks, const float* speech, float* gains, int numSamples) noexcept
{
    // Per run: the level in dB (then the envelope after each sample), the applied share of the gain
    // change, the threshold and the share of the make-up given of each sample.
    std::array<float, kRun> level, scale, thresholds, makeUp, out;
    Float4 largest = Float4 {} + peakReductionDb;
    const int length = int (weightLine.size());

    for (int start = 0; start < numSamples; start += kRun)
    {
        const int n = std::min (kRun, numSamples - start);
        const int padded = (n + 3) & ~3;
        std::memcpy (level.data(), peaks + start, sizeof (float) * size_t (n));
        // Spare lanes repeat the last sample: they change no maximum.
        for (int i = n; i < padded; ++i)
            level[size_t (i)] = level[size_t (n - 1)];
        for (int i = 0; i < padded; i += 4)
        {
            const Float4 p = load4 (level.data() + i);
            const Float4 db = fastGainToDb (p);
            const Float4 floor = db - db - 120.0f;
            store4 (level.data() + i, p > 0.0f ? (db < -120.0f ? floor : db) : floor);
        }

        for (int i = 0; i < n; ++i)
        {
            const float l = level[size_t (i)];
            const float a = l > compEnvDb ? attackCoef : releaseCoef;
            compEnvDb = l * (1.0f - a) + compEnvDb * a;
            level[size_t (i)] = compEnvDb;

            float w = 1.0f;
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
            scale[size_t (i)] = share * w;
            thresholds[size_t (i)] = threshold.current;
            const float p = speech[start + i];
            makeUpShare += (p - makeUpShare) * (p > makeUpShare ? makeUpRise : makeUpFall);
            makeUp[size_t (i)] = makeUpShare;
        }
        for (int i = n; i < padded; ++i)
        {
            level[size_t (i)] = level[size_t (n - 1)];
            scale[size_t (i)] = scale[size_t (n - 1)];
            thresholds[size_t (i)] = thresholds[size_t (n - 1)];
            makeUp[size_t (i)] = makeUp[size_t (n - 1)];
        }

        // The static curve and the make-up.
        for (int i = 0; i < padded; i += 4)
        {
            const Float4 k = load4 (scale.data() + i), t = load4 (thresholds.data() + i);
            const Float4 reduction = k * reductionDb (load4 (level.data() + i), t);
            largest = reduction > largest ? reduction : largest;
            store4 (out.data() + i, fastDbToGain (k * load4 (makeUp.data() + i) * makeUpDb (t) - reduction));
        }
        std::memcpy (gains + start, out.data(), sizeof (float) * size_t (n));
    }
    for (int k = 0; k < 4; ++k)
        peakReductionDb = std::max (peakReductionDb, largest[k]);
}
} // namespace tv
