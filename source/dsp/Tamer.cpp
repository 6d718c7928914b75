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
    const float tiltAttack = onePoleCoefficient (0.001, fs), tiltRelease = onePoleCoefficient (0.012, fs);
    invFs = static_cast<float> (1.0 / fs);
    envAttack = onePoleCoefficient (0.002, fs);
    envRelease = onePoleCoefficient (0.03, fs);
    wideAttack = Float4 { tiltAttack, tiltAttack, envAttack, envAttack };
    wideRelease = Float4 { tiltRelease, tiltRelease, envRelease, envRelease };
    const float reductionAttack = onePoleCoefficient (0.004, fs), reductionRelease = onePoleCoefficient (0.08, fs);
    grAttack = Float4 { reductionAttack, reductionAttack, reductionAttack, 0.0f };
    grRelease = Float4 {} + reductionRelease;
    track20ms = onePoleCoefficient (0.02, fs);
    track150ms = onePoleCoefficient (0.15, fs);
    track60s = onePoleCoefficient (60.0, fs);
    reset();
}

void Tamer::reset() noexcept
{
    front.reset();
    back.reset();
    wideEnv = Float4 { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    elapsed = 0.0f;
    bandEnv = Float4 { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    bandGrDb = Float4 {};
    trackedDb = -30.0f;
    lastBandDb = fastGainToDb (bandEnv + 1e-9f);
    lastOtherDb = fastGainToDb (wideEnv + 1e-9f);
    lastLength = 1;
    lastReduction = Float4 {};
    lastDip = Float4 {};
}

// The channels run side by side in every loop, so that their chains of dependent operations overlap.
template <size_t numChannels>
[[gnu::always_inline]] inline void Tamer::runStep (std::array<Tamer, numChannels>& tamers,
                                                   const std::array<float*, numChannels>& io,
                                                   const Settings& s,
                                                   int length) noexcept
{
    const Float4 zero {};
    const auto len = size_t (length);
    std::array<std::array<Float4, kLawStep>, numChannels> u;
    std::array<std::array<bool, kLawStep>, numChannels> audible;
    std::array<std::array<float, kLawStep>, numChannels> level {}; // the level envelope after each sample, then in dB
    // The law reads the band and tilt envelopes and the level as their means over the step: a tone
    // whose envelope ripples at a multiple of the step rate would otherwise be read at the same point
    // of every ripple, and its reduction would be off by the ripple.
    std::array<Float4, numChannels> bandSum {}, tiltSum {};

    // The filters and the envelopes.
    for (size_t k = 0; k < len; ++k)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& t = tamers[c];
            const float x = io[c][k];
            u[c][k] = t.front.process (Float4 {} + x);
            const Float4 v = t.back.process (Float4 { u[c][k][0], u[c][k][1], u[c][k][2], x });
            const Float4 wide { v[3], u[c][k][3], x, x };
            followEnvelope (t.wideEnv, wide < 0.0f ? -wide : wide, t.wideAttack, t.wideRelease);
            // The three band detectors run side by side, one lane each (lane 3 carries the tilt
            // filters and is left out of every band result).
            followEnvelope (t.bandEnv, v < 0.0f ? -v : v, t.envAttack, t.envRelease);
            bandSum[c] += t.bandEnv;
            tiltSum[c] += t.wideEnv;
            audible[c][k] = t.wideEnv[2] > 0.001f;
            level[c][k] = t.wideEnv[2];
        }
    }

    // The level tracker, on the broadband level of every sample in dB.
    for (auto& l : level)
        levelsToDb (l);
    for (size_t k = 0; k < len; ++k)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& t = tamers[c];
            if (!audible[c][k])
                continue;
            const float ref = t.elapsed <= 0.0f ? std::max (level[c][k], -14.0f) : t.trackedDb;
            t.elapsed += t.invFs;
            const float coef = level[c][k] <= ref ? t.track60s : (t.elapsed < 0.3f ? t.track20ms : t.track150ms);
            t.trackedDb = ref + (level[c][k] - ref) * (1.0f - coef);
        }
    }

    // The means in dB stand for the middle of the step; a line from the means of the step before
    // carries them on to its end. Then the band detectors, once the tracker has settled on an audible
    // voice.
    const float scale = 1.0f / float (length);
    std::array<Float4, numChannels> rStep, target;
    for (size_t c = 0; c < numChannels; ++c)
    {
        auto& t = tamers[c];
        float levelMean = 0.0f;
        for (size_t k = 0; k < len; ++k)
            levelMean += level[c][k];
        const Float4 bandMeanDb = fastGainToDb (scale * bandSum[c] + 1e-9f);
        Float4 otherMeanDb = fastGainToDb (scale * tiltSum[c] + 1e-9f); // the tilt highs and lows, the level
        otherMeanDb[2] = scale * levelMean;
        const float ahead = float (length - 1) / float (t.lastLength + length);
        const Float4 bandDb = bandMeanDb + ahead * (bandMeanDb - t.lastBandDb);
        const Float4 otherDb = otherMeanDb + ahead * (otherMeanDb - t.lastOtherDb);
        t.lastBandDb = bandMeanDb;
        t.lastOtherDb = otherMeanDb;
        t.lastLength = length;

        // The band reductions in lanes 0 to 2 and the detection value in lane 3.
        Float4 r = zero;
        float detection = 0.0f;
        if (audible[c][len - 1] && t.elapsed > 0.3f)
        {
            const float levelDb = otherDb[2];
            const float brightness = std::clamp ((otherDb[0] - otherDb[1] + 12.0f) * 0.125f, 0.0f, 1.0f);
            const Float4 toTracked = bandDb - t.trackedDb + 46.0f, toLevel = bandDb - levelDb + 36.0f;
            Float4 m = toTracked < toLevel ? toTracked : toLevel;
            m = m < 0.0f ? zero : (m > 42.0f ? zero + 42.0f : m);
            const Float4 w = (1.0f - brightness) * m;
            detection = std::max ({ w[0], w[1], w[2] });
            r = reductionDb (w, s);
        }
        if (!s.enabled)
            r = zero;
        r[3] = detection;
        rStep[c] = (r - t.lastReduction) / float (length);
        target[c] = t.lastReduction;
        t.lastReduction = r;
    }

    // The smoothed reductions and harshness, and the meter values: the largest of the step.
    std::array<Float4, numChannels> peak;
    for (size_t c = 0; c < numChannels; ++c)
    {
        const auto& t = tamers[c];
        peak[c] = Float4 { t.meterReductionDb, t.meterReductionDb, t.meterReductionDb, t.meterHarshDb };
    }
    for (size_t k = 0; k < len; ++k)
    {
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& t = tamers[c];
            target[c] += rStep[c];
            const Float4 coef = target[c] > t.bandGrDb ? t.grAttack : t.grRelease;
            t.bandGrDb = coef * t.bandGrDb + (1.0f - coef) * target[c];
            peak[c] = peak[c] > t.bandGrDb ? peak[c] : t.bandGrDb;
        }
    }

    // The dip uses the single band-pass, so the cut is a second-order dip of bandGrDb at the centre.
    for (size_t c = 0; c < numChannels; ++c)
    {
        auto& t = tamers[c];
        t.meterReductionDb = std::max ({ peak[c][0], peak[c][1], peak[c][2] });
        t.meterHarshDb = peak[c][3];
        const Float4 bandOnly { 1.0f, 1.0f, 1.0f, 0.0f };
        const Float4 dip = t.bandGrDb > 0.01f ? bandOnly * (fastDbToGain (-t.bandGrDb) - 1.0f) : zero;
        const Float4 dipStep = (dip - t.lastDip) / float (length);
        Float4 g = t.lastDip;
        for (size_t k = 0; k < len; ++k)
        {
            g += dipStep;
            const Float4 cut = g * u[c][k];
            io[c][k] += cut[0] + cut[1] + cut[2];
        }
        t.lastDip = dip;
    }
}

float Tamer::process (float x, const Settings& s) noexcept
{
    float* channel = &x;
    processBlock (this, &channel, 1, 1, s);
    return x;
}

ORELLIN_HOT void Tamer::processBlock (Tamer* stages,
                                      float* const* channels,
                                      int numChannels,
                                      int numSamples,
                                      const Settings& s) noexcept
{
    // Inlined, so that the copies' states stay in registers from one step to the next.
    const auto step = [&s](auto& local, const auto& at, int, int length) __attribute__ ((always_inline))
    {
        runStep (local, at, s, length);
    };
    runLawSteps<kLawStep> (stages, channels, numChannels, numSamples, step);
}
} // namespace tv
