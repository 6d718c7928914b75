#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"
#include "dsp/Tamer.h"

#include <algorithm>
#include <cmath>

namespace tv::test
{
// The tamer in its plain form: the dB conversions and the reduction law on every sample. The
// reference the block-processing Tamer is held to.
class PlainTamer
{
public:
    void prepare (double fs) noexcept
    {
        constexpr double bandHz[] = { 2000.0, 3000.0, 4000.0 };
        for (int b = 0; b < 3; ++b)
        {
            Biquad band;
            band.bandPass (fs, std::min (bandHz[b], 0.45 * fs), 2.5);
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
    }

    float process (float x, const Tamer::Settings& s) noexcept
    {
        followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
        const Float4 u = front.process (Float4 {} + x);
        const Float4 v = back.process (Float4 { u[0], u[1], u[2], x });
        followEnvelope (tiltEnv[0], std::abs (u[3]), tiltAttack, tiltRelease);
        followEnvelope (tiltEnv[1], std::abs (v[3]), tiltAttack, tiltRelease);

        const Float4 db = fastGainToDb (Float4 { levelEnv, tiltEnv[1], tiltEnv[0], 1.0f } + 1e-9f);
        const float level = db[0];
        const float brightness = std::clamp ((db[1] - db[2] + 12.0f) * 0.125f, 0.0f, 1.0f);

        const bool audible = levelEnv > 0.001f;
        if (audible)
        {
            const float ref = elapsed <= 0.0f ? std::max (level, -14.0f) : trackedDb;
            elapsed += invFs;
            const float c = level <= ref ? track60s : (elapsed < 0.3f ? track20ms : track150ms);
            trackedDb = ref + (level - ref) * (1.0f - c);
        }
        const bool detecting = audible && elapsed > 0.3f;

        const Float4 zero {};
        const Float4 e = v < 0.0f ? -v : v;
        followEnvelope (bandEnv, e, envAttack, envRelease);
        Float4 r = zero;
        float detection = 0.0f;
        if (detecting)
        {
            const Float4 bandDb = fastGainToDb (bandEnv + 1e-9f);
            const Float4 toTracked = bandDb - trackedDb + 46.0f, toLevel = bandDb - level + 36.0f;
            Float4 m = toTracked < toLevel ? toTracked : toLevel;
            m = m < 0.0f ? zero : (m > 42.0f ? zero + 42.0f : m);
            const Float4 w = (1.0f - brightness) * m;
            detection = std::max ({ w[0], w[1], w[2] });
            r = Tamer::reductionDb (w, s);
        }
        if (!s.enabled)
            r = zero;

        const Float4 c = r > bandGrDb ? zero + grAttack : zero + grRelease;
        bandGrDb = c * bandGrDb + (1.0f - c) * r;
        const Float4 bandOnly { 1.0f, 1.0f, 1.0f, 0.0f };
        const Float4 dip = bandGrDb > 0.01f ? bandOnly * u * (fastDbToGain (-bandGrDb) - 1.0f) : zero;
        harshDb = detection > harshDb ? detection : (1.0f - grRelease) * detection + grRelease * harshDb;
        meterHarshDb = std::max (meterHarshDb, harshDb);
        meterReductionDb = std::max (meterReductionDb, std::max ({ bandGrDb[0], bandGrDb[1], bandGrDb[2] }));
        return x + dip[0] + dip[1] + dip[2];
    }

    float meterHarshDb = 0.0f, meterReductionDb = 0.0f;

private:
    Biquad4 front, back;
    float tiltEnv[2] { 1e-6f, 1e-6f };
    float tiltAttack = 0.0f, tiltRelease = 0.0f;
    float invFs = 1.0f / 48000.0f;
    float envAttack = 0.0f, envRelease = 0.0f;
    float grAttack = 0.0f, grRelease = 0.0f;
    float levelEnv = 1e-6f;
    float elapsed = 0.0f;
    Float4 bandEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    Float4 bandGrDb {};
    float harshDb = 0.0f;
    float trackedDb = -30.0f;
    float track20ms = 0.0f, track150ms = 0.0f, track60s = 0.0f;
};
} // namespace tv::test
