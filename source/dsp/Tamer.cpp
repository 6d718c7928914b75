#include "dsp/Tamer.h"

#include "dsp/DspMath.h"
#include "dsp/HotPath.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
constexpr double kBandHz[Tamer::kBands] = { 2000.0, 3000.0, 4000.0 };
} // namespace

Tamer::Settings Tamer::Settings::make (float harsh, float harshHigh) noexcept
{
    Settings s;
    s.thresholdDb = 42.0f - harsh;
    s.slope = harshHigh > 0.5f ? 0.875f : 0.75f;
    s.enabled = harsh > 0.05f;
    return s;
}

void Tamer::prepare (double fs) noexcept
{
    for (int b = 0; b < kBands; ++b)
    {
        Biquad band;
        band.bandPass (fs, std::min (kBandHz[b], 0.45 * fs), 2.5);
        front.setLane (b, band);
        back.setLane (b, band);
    }
    Biquad tilt;
    tilt.lowPass (fs, 2500.0, 0.70711);
    front.setLane (3, tilt);
    tilt.highPass (fs, std::min (4500.0, 0.45 * fs), 0.70711);
    back.setLane (3, tilt);
    tiltAttack = onePoleCoefficient (0.001, fs);
    tiltRelease = onePoleCoefficient (0.012, fs);
    invFs = static_cast<float> (1.0 / fs);
    envAttack = onePoleCoefficient (0.002, fs);
    envRelease = onePoleCoefficient (0.03, fs);
    grAttack = onePoleCoefficient (0.004, fs);
    grRelease = onePoleCoefficient (0.08, fs);
    track20ms = onePoleCoefficient (0.02, fs);
    track150ms = onePoleCoefficient (0.15, fs);
    track60s = onePoleCoefficient (60.0, fs);
    reset();
}

void Tamer::reset() noexcept
{
    front.reset();
    back.reset();
    tiltEnv = { 1e-6f, 1e-6f };
    levelEnv = 1e-6f;
    elapsed = 0.0f;
    bandEnv = Float4 { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    bandGrDb = Float4 {};
    harshDb = 0.0f;
    trackedDb = -30.0f;
    lastBandDb = fastGainToDb (bandEnv + 1e-9f);
    lastOtherDb = fastGainToDb (Float4 { tiltEnv[1], tiltEnv[0], levelEnv, 1.0f } + 1e-9f);
    lastLength = 1;
    lastReduction = Float4 {};
    lastDetection = 0.0f;
    lastDip = Float4 {};
}

[[gnu::always_inline]] inline void Tamer::runStep (float* io, const Settings& s, int length) noexcept
{
    const Float4 zero {};
    std::array<Float4, kLawStep> u;
    std::array<bool, kLawStep> audible;
    std::array<float, kLawStep> level {}; // levelEnv after each sample, then in dB
    // The law reads the band and tilt envelopes and the level as their means over the step: a tone
    // whose envelope ripples at a multiple of the step rate would otherwise be read at the same point
    // of every ripple, and its reduction would be off by the ripple.
    Float4 bandSum = zero, tiltSum = zero;

    // The filters and the envelopes.
    for (int i = 0; i < length; ++i)
    {
        const auto k = size_t (i);
        const float x = io[i];
        followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
        u[k] = front.process (Float4 {} + x);
        const Float4 v = back.process (Float4 { u[k][0], u[k][1], u[k][2], x });
        followEnvelope (tiltEnv[0], std::abs (u[k][3]), tiltAttack, tiltRelease);
        followEnvelope (tiltEnv[1], std::abs (v[3]), tiltAttack, tiltRelease);
        // The three band detectors run side by side, one lane each (lane 3 carries the tilt
        // filters and is left out of every band result).
        followEnvelope (bandEnv, v < 0.0f ? -v : v, envAttack, envRelease);
        bandSum += bandEnv;
        tiltSum += Float4 { tiltEnv[1], tiltEnv[0], 1.0f, 1.0f };
        audible[k] = levelEnv > 0.001f;
        level[k] = levelEnv;
    }

    // The level tracker, on the broadband level of every sample in dB.
    levelsToDb (level);
    for (size_t k = 0; k < size_t (length); ++k)
    {
        if (!audible[k])
            continue;
        const float ref = elapsed <= 0.0f ? std::max (level[k], -14.0f) : trackedDb;
        elapsed += invFs;
        const float c = level[k] <= ref ? track60s : (elapsed < 0.3f ? track20ms : track150ms);
        trackedDb = ref + (level[k] - ref) * (1.0f - c);
    }

    // The means in dB stand for the middle of the step; a line from the means of the step before
    // carries them on to its end.
    const float scale = 1.0f / float (length);
    float levelMean = 0.0f;
    for (size_t k = 0; k < size_t (length); ++k)
        levelMean += level[k];
    const Float4 bandMeanDb = fastGainToDb (scale * bandSum + 1e-9f);
    Float4 otherMeanDb = fastGainToDb (scale * tiltSum + 1e-9f); // the tilt highs and lows, the level
    otherMeanDb[2] = scale * levelMean;
    const float ahead = float (length - 1) / float (lastLength + length);
    const Float4 bandDb = bandMeanDb + ahead * (bandMeanDb - lastBandDb);
    const Float4 otherDb = otherMeanDb + ahead * (otherMeanDb - lastOtherDb);
    lastBandDb = bandMeanDb;
    lastOtherDb = otherMeanDb;
    lastLength = length;

    // The band detectors, once the tracker has settled on an audible voice.
    Float4 r = zero;
    float detection = 0.0f;
    if (audible[size_t (length - 1)] && elapsed > 0.3f)
    {
        const float levelDb = otherDb[2];
        const float brightness = std::clamp ((otherDb[0] - otherDb[1] + 12.0f) * 0.125f, 0.0f, 1.0f);
        const Float4 toTracked = bandDb - trackedDb + 46.0f, toLevel = bandDb - levelDb + 36.0f;
        Float4 m = toTracked < toLevel ? toTracked : toLevel;
        m = m < 0.0f ? zero : (m > 42.0f ? zero + 42.0f : m);
        const Float4 w = (1.0f - brightness) * m;
        detection = std::max ({ w[0], w[1], w[2] });
        r = reductionDb (w, s);
    }
    if (!s.enabled)
        r = zero;

    // The smoothed reductions and the meter value.
    const Float4 rStep = (r - lastReduction) / float (length);
    const float detectionStep = (detection - lastDetection) / float (length);
    for (int i = 0; i < length; ++i)
    {
        const Float4 target = lastReduction + rStep * float (i + 1);
        const Float4 c = target > bandGrDb ? zero + grAttack : zero + grRelease;
        bandGrDb = c * bandGrDb + (1.0f - c) * target;
        const float d = lastDetection + detectionStep * float (i + 1);
        harshDb = d > harshDb ? d : (1.0f - grRelease) * d + grRelease * harshDb;
        meterHarshDb = std::max (meterHarshDb, harshDb);
        meterReductionDb = std::max ({ meterReductionDb, bandGrDb[0], bandGrDb[1], bandGrDb[2] });
    }
    lastReduction = r;
    lastDetection = detection;

    // The dip uses the single band-pass, so the cut is a second-order dip of bandGrDb at the centre.
    const Float4 bandOnly { 1.0f, 1.0f, 1.0f, 0.0f };
    const Float4 dip = bandGrDb > 0.01f ? bandOnly * (fastDbToGain (-bandGrDb) - 1.0f) : zero;
    const Float4 dipStep = (dip - lastDip) / float (length);
    for (int i = 0; i < length; ++i)
    {
        const Float4 cut = (lastDip + dipStep * float (i + 1)) * u[size_t (i)];
        io[i] += cut[0] + cut[1] + cut[2];
    }
    lastDip = dip;
}

float Tamer::process (float x, const Settings& s) noexcept
{
    runStep (&x, s, 1);
    return x;
}

// Runs one channel over the whole block before the next, on a copy whose states the compiler can
// keep in registers, one law step at a time.
template <size_t numChannels>
[[gnu::always_inline]] inline void Tamer::runBlock (Tamer* stages, float* const* x, int n, const Settings& s) noexcept
{
    for (size_t c = 0; c < numChannels; ++c)
    {
        Tamer local = stages[c];
        for (int start = 0; start < n; start += kLawStep)
            local.runStep (x[c] + start, s, std::min (kLawStep, n - start));
        stages[c] = local;
    }
}

ORELLIN_HOT void Tamer::processBlock (Tamer* stages,
                                      float* const* channels,
                                      int numChannels,
                                      int numSamples,
                                      const Settings& s) noexcept
{
    if (numChannels >= 2)
        runBlock<2u> (stages, channels, numSamples, s);
    else if (numChannels == 1)
        runBlock<1u> (stages, channels, numSamples, s);
}
} // namespace tv
