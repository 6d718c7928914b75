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

    // Gain reduction in dB of the static curve for an envelope level. Works on one value or on the
    // lanes of a Float4.
    template <typename F>
    static F reductionDb (F levelDb, F thresholdDb) noexcept
    {
        const F o = levelDb - thresholdDb;
        const F zero = o - o;
        return o > 4.0f ? o * 0.6666666f : (o > -4.0f ? (o + 4.0f) * (o + 4.0f) * 0.6666666f * 0.0625f : zero);
    }

    // Make-up gain in dB for a threshold: a third of it.
    template <typename F>
    static F makeUpDb (F thresholdDb) noexcept
    {
        return thresholdDb * (-0.6666666f) * 0.5f;
    }

    // A run of peaks over the channels in, with how likely each sample is speech (0 to 1), the
    // linear gain for every channel out. The make-up goes to speech only: it follows the speech
    // presence (within kMakeUpRiseSeconds as a word comes, over kMakeUpFallSeconds as it goes), so that a pause keeps
    // the level the noise reducer left it at instead of being lifted with the voice. Full presence
    // gives the whole make-up, exactly as without the judgement. The envelope, the weight path and the ramps run sample
    // by sample; the level conversion and the gain law, which do not feed back, run four samples at a time around them.
    // gains may be the peaks' own array.
    void processBlock (const float* peaks, const float* speech, float* gains, int numSamples) noexcept;

    // One sample of the same.
    float process (float peak, float speech = 1.0f) noexcept
    {
        float g;
        processBlock (&peak, &speech, &g, 1);
        return g;
    }

    // Samples per pass over the scratch arrays.
    static constexpr int kRun = 64;

    // How the make-up follows the speech presence: it must be whole by the time a word's first
    // syllable has built up, and it lets a word's tail ring out before it leaves.
    static constexpr double kMakeUpRiseSeconds = 0.002, kMakeUpFallSeconds = 0.03;

    float compEnvDb = -120.0f;
    float makeUpShare = 1.0f;     // how much of the make-up is given, following the speech presence
    float peakReductionDb = 0.0f; // largest reduction since the caller last cleared it

    Ramp threshold;     // dB
    Ramp presence;      // 1 active, 0 bypassed; the share follows it along the fade curve
    float share = 1.0f; // how much of the gain change is applied
    float attackCoef = 0.0f, releaseCoef = 0.0f;
    float makeUpRise = 1.0f, makeUpFall = 1.0f;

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
