#include "dsp/Compressor.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tv
{
void Compressor::prepare (double sampleRate)
{
    fs = sampleRate;
    attackCoef = std::exp (-1.0f / (0.004f * float (fs)));
    releaseCoef = std::exp (-1.0f / (0.15f * float (fs)));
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
} // namespace tv
