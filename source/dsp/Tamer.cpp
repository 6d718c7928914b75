#include "dsp/Tamer.h"

#include "dsp/DspMath.h"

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
}

[[gnu::always_inline]] inline Tamer::Detected Tamer::detect (float x) noexcept
{
    followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
    const Float4 u = front.process (Float4 {} + x);
    const Float4 v = back.process (Float4 { u[0], u[1], u[2], x });
    followEnvelope (tiltEnv[0], std::abs (u[3]), tiltAttack, tiltRelease);
    followEnvelope (tiltEnv[1], std::abs (v[3]), tiltAttack, tiltRelease);

    // The broadband level and both tilt levels in one go.
    const Float4 db = fastGainToDb (Float4 { levelEnv, tiltEnv[1], tiltEnv[0], 1.0f } + 1e-9f);
    const float level = db[0];
    const float tiltDb = db[1] - db[2];
    const float brightness = std::clamp ((tiltDb + 12.0f) * 0.125f, 0.0f, 1.0f);

    const bool audible = levelEnv > 0.001f;
    if (audible)
    {
        const float ref = elapsed <= 0.0f ? std::max (level, -14.0f) : trackedDb;
        elapsed += invFs;
        const float c = level <= ref ? track60s : (elapsed < 0.3f ? track20ms : track150ms);
        trackedDb = ref + (level - ref) * (1.0f - c);
    }
    return { u, v, level, trackedDb, brightness, audible && elapsed > 0.3f };
}

[[gnu::always_inline]] inline float Tamer::dipBands (float x, const Detected& d, const Settings& s) noexcept
{
    const Float4 u = d.u, v = d.v;
    const float level = d.level, brightness = d.brightness;

    // The three band detectors run side by side, one lane each (lane 3 carries the tilt filters
    // and is left out of every band result).
    const Float4 zero {};
    const Float4 e = v < 0.0f ? -v : v;
    followEnvelope (bandEnv, e, envAttack, envRelease);

    Float4 r = zero;
    float detection = 0.0f;
    if (d.detecting)
    {
        const Float4 bandDb = fastGainToDb (bandEnv + 1e-9f);
        const Float4 toTracked = bandDb - d.tracked + 46.0f, toLevel = bandDb - level + 36.0f;
        Float4 m = toTracked < toLevel ? toTracked : toLevel;
        m = m < 0.0f ? zero : (m > 42.0f ? zero + 42.0f : m);
        const Float4 w = (1.0f - brightness) * m;
        detection = std::max ({ w[0], w[1], w[2] });
        r = reductionDb (w, s);
    }
    if (!s.enabled)
        r = zero;

    const Float4 c = r > bandGrDb ? zero + grAttack : zero + grRelease;
    bandGrDb = c * bandGrDb + (1.0f - c) * r;
    // The dip uses the single band-pass, so the cut is a second-order dip of bandGrDb at the centre.
    const Float4 bandOnly { 1.0f, 1.0f, 1.0f, 0.0f };
    const Float4 dip = bandGrDb > 0.01f ? bandOnly * u * (fastDbToGain (-bandGrDb) - 1.0f) : zero;
    const float y = x + dip[0] + dip[1] + dip[2];
    const float largestReduction = std::max ({ bandGrDb[0], bandGrDb[1], bandGrDb[2] });

    harshDb = detection > harshDb ? detection : (1.0f - grRelease) * detection + grRelease * harshDb;
    meterHarshDb = std::max (meterHarshDb, harshDb);
    meterReductionDb = std::max (meterReductionDb, largestReduction);
    return y;
}

float Tamer::process (float x, const Settings& s) noexcept { return dipBands (x, detect (x), s); }

// Runs one channel over the whole block before the next, on a copy, and each run of samples in two
// passes: first the filters and the level tracker, then the band detectors and dips. Each pass keeps
// its own states and constants in the vector registers, where the whole step at once spills them.
template <size_t numChannels>
void Tamer::runBlock (Tamer* stages, float* const* x, int n, const Settings& s) noexcept
{
    constexpr int kRun = 64;
    std::array<Detected, kRun> detected;
    for (size_t c = 0; c < numChannels; ++c)
    {
        Tamer local = stages[c];
        float* const io = x[c];
        for (int start = 0; start < n; start += kRun)
        {
            const int m = std::min (kRun, n - start);
            for (int i = 0; i < m; ++i)
                detected[size_t (i)] = local.detect (io[start + i]);
            for (int i = 0; i < m; ++i)
                io[start + i] = local.dipBands (io[start + i], detected[size_t (i)], s);
        }
        stages[c] = local;
    }
}

void Tamer::processBlock (Tamer* stages,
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
