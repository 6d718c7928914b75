#include "dsp/Enhancer.h"

#include "dsp/DspMath.h"
#include "dsp/HotPath.h"

#include <cmath>

namespace tv
{
namespace
{
constexpr double kSplitQ = 0.70711;
} // namespace

float Enhancer::sibilanceStrength (float choice, float percent) noexcept
{
    if (choice > 1.5f)
        return std::min (0.0107f * percent, 0.9f);
    if (choice < 0.5f)
        return 0.008f * percent;
    return 0.0f;
}

[[gnu::always_inline]] inline Float4 Enhancer::bandGains (Float4 peak) noexcept
{
    constexpr float knee = 7.9147f;
    const Float4 offsetDb { 28.3434f, 27.2779f, 27.0795f, 39.0864f };
    const Float4 zero {};
    const Float4 u = fastGainToDb (peak + 1e-9f) + offsetDb;
    const Float4 soft = 0.3073f * (u + knee) * (u + knee) / 31.6588f;
    const Float4 r = u > knee ? 0.3073f * u : (u > -knee ? soft : zero);
    return fastDbToGain (-r);
}

void Enhancer::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    const double limit = 0.45 * fs;
    // The low split is given by its angular frequency: 600.7265507600101 rad/s is 95.6086 Hz.
    Biquad design;
    design.lowPass (fs, 600.7265507600101 / (2.0 * 3.141592653589793), kSplitQ);
    splits.setLane (0, design);
    design.highPass (fs, std::min (3711.0172, limit), kSplitQ);
    splits.setLane (1, design);
    design.highPass (fs, std::min (8783.4198, limit), kSplitQ);
    splits.setLane (2, design);
    design.lowPass (fs, 2500.0, kSplitQ);
    splits.setLane (3, design);
    sHigh.highPass (fs, std::min (3500.0, limit), kSplitQ);

    detectAttack = Float4 {} + onePoleCoefficient (0.001, fs);
    const float sRelease = onePoleCoefficient (0.012, fs), levelRelease = onePoleCoefficient (0.06, fs);
    detectRelease = Float4 { sRelease, sRelease, levelRelease, levelRelease };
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
    reset();
}

void Enhancer::reset() noexcept
{
    splits.reset();
    sHigh.reset();
    detectEnv = Float4 { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    trackedDb = -30.0f;
    sGain = 1.0f;
    tracking = false;
    startCount = 0;
    bandEnv = Float4 { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    bandPeak = bandEnv;
    lastSibilanceDb = sibilanceLevelDb();
    lastGains = bandGains (bandPeak);
    fresh = true;
}

float Enhancer::adaptiveGain (float adaptiveMix) const noexcept
{
    // The normalisation is limited to +-30 dB; switching it glides through its dB value.
    return adaptiveMix > 0.0f ? fastDbToGain (adaptiveMix * std::clamp (targetDb - trackedDb, -30.0f, 30.0f)) : 1.0f;
}

float Enhancer::sibilanceLevelDb() const noexcept
{
    const Float4 db = fastGainToDb (detectEnv + 1e-9f);
    return db[1] - db[0];
}

// The channels run side by side in every loop, so that their chains of dependent operations overlap,
// and the step takes two passes: the filters and every envelope, then the law, then the level
// tracker, the "Preserve S" gain and the output.
template <size_t numChannels>
[[gnu::always_inline]] inline void Enhancer::runStep (std::array<Enhancer, numChannels>& stages,
                                                      const std::array<float*, numChannels>& io,
                                                      const float* amount,
                                                      float sTarget,
                                                      float* added,
                                                      int length) noexcept
{
    const auto len = size_t (length);
    for (auto& e : stages)
    {
        const float adaptiveTarget = e.adaptive ? 1.0f : 0.0f;
        if (e.fresh)
        {
            e.sibilance.jumpTo (sTarget);
            e.adaptiveShare.jumpTo (adaptiveTarget);
            e.fromA = e.toA = e.adaptiveGain (adaptiveTarget);
            e.fresh = false;
        }
        e.sibilance.setTarget (sTarget);
        e.adaptiveShare.setTarget (adaptiveTarget);
    }

    std::array<std::array<float, kLawStep>, numChannels> s, adaptiveMix;
    std::array<std::array<float, kLawStep>, numChannels> level {}; // the level envelope after each sample, then in dB
    std::array<std::array<Float4, kLawStep>, numChannels> bands;
    std::array<float, numChannels> aStep;
    for (size_t c = 0; c < numChannels; ++c)
        aStep[c] = (stages[c].toA - stages[c].fromA) / float (length);
    const auto runs = [&] (size_t k) { return amount[k] > 0.0f; };
    const auto detects = [&] (size_t c, size_t k) { return s[c][k] > 0.0f || adaptiveMix[c][k] > 0.0f; };

    // The splits and the detector envelopes. The sibilance low-pass (lane 3) only runs while
    // "Preserve S" acts: its state is put back otherwise. At no amount the splits alone run, so that
    // the effect fades back in without a click. The four band compressors share one law and run side
    // by side, one lane each; their detectors hear the bands times the level normalisation a, which
    // walks to the value of the step before (a moves slowly). The wet sum is divided by a again at the
    // end, so the a of the bands cancels there.
    bool anyRuns = false;
    for (size_t k = 0; k < len; ++k)
    {
        anyRuns = anyRuns || runs (k);
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& e = stages[c];
            const float x = io[c][k];
            s[c][k] = e.sibilance.next();
            adaptiveMix[c][k] = e.adaptiveShare.next();
            const Float4 heldS1 = e.splits.s1, heldS2 = e.splits.s2;
            const Float4 split = e.splits.process (Float4 {} + x);
            if (!runs (k) || s[c][k] <= 0.0f)
            {
                e.splits.s1[3] = heldS1[3];
                e.splits.s2[3] = heldS2[3];
            }
            if (!runs (k))
                continue;
            if (detects (c, k))
            {
                // The sibilance envelopes (and the high-pass before them) only move while "Preserve S"
                // acts.
                const bool sibilant = s[c][k] > 0.0f;
                const Float4 in { split[3], sibilant ? e.sHigh.process (x) : 0.0f, x, x };
                Float4 env = e.detectEnv;
                followEnvelope (env, in < 0.0f ? -in : in, e.detectAttack, e.detectRelease);
                e.detectEnv = sibilant ? env : Float4 { e.detectEnv[0], e.detectEnv[1], env[2], env[3] };
            }
            level[c][k] = e.detectEnv[2];

            bands[c][k] = Float4 { split[0], x - split[0] - split[1], split[1], split[2] };
            const Float4 scaled = (e.fromA + aStep[c] * float (k + 1)) * bands[c][k];
            const Float4 env = scaled < 0.0f ? -scaled : scaled;
            followEnvelope (e.bandEnv, env, e.bandAttack, e.bandRelease);
            e.bandPeak =
                e.bandEnv <= e.bandPeak ? e.bandEnv : (1.0f - e.bandPeakRise) * e.bandEnv + e.bandPeakRise * e.bandPeak;
        }
    }

    // A step without any amount leaves the signal and every detector as they are.
    if (!anyRuns)
    {
        std::fill (added, added + length, 0.0f);
        return;
    }

    std::array<float, numChannels> sibilanceDb, sibilanceStep;
    std::array<Float4, numChannels> gains, gainStep;
    for (size_t c = 0; c < numChannels; ++c)
    {
        auto& e = stages[c];
        levelsToDb (level[c]);
        sibilanceDb[c] = e.sibilanceLevelDb();
        sibilanceStep[c] = (sibilanceDb[c] - e.lastSibilanceDb) / float (length);
        gains[c] = bandGains (e.bandPeak);
        gainStep[c] = (gains[c] - e.lastGains) / float (length);
    }

    // The level tracker and the "Preserve S" gain, then the output. The tracker takes the level of
    // every sample: it starts from the first one above -60 dB, which a line through the step would
    // misplace.
    for (size_t k = 0; k < len; ++k)
    {
        float sum = 0.0f;
        for (size_t c = 0; c < numChannels; ++c)
        {
            auto& e = stages[c];
            const float x = io[c][k];
            if (!runs (k))
                continue;
            const float levelDb = level[c][k];
            if (detects (c, k) && levelDb > -60.0f)
            {
                if (!e.tracking)
                {
                    e.trackedDb = levelDb;
                    e.tracking = true;
                    e.startCount = 0;
                }
                if (e.startCount < e.startSamples)
                {
                    ++e.startCount;
                    if (levelDb > e.trackedDb)
                        e.trackedDb += (levelDb - e.trackedDb) * e.startRise;
                }
                else
                {
                    e.trackedDb += (levelDb - e.trackedDb) * (levelDb > e.trackedDb ? e.trackUp : e.trackDown);
                }
            }

            if (s[c][k] > 0.0f)
            {
                // The level above 3500 Hz over the level below 2500 Hz, on a line through the step.
                const float ratioDb = e.lastSibilanceDb + sibilanceStep[c] * float (k + 1);
                const float q = std::clamp ((e.trackedDb - 22.0f - levelDb) / 12.0f, 0.0f, 1.0f);
                const float lo = -8.0f * q - 8.0f;
                const float hi = -8.0f * q - 1.0f;
                const float t = std::clamp ((ratioDb - lo) / (hi - lo), 0.0f, 1.0f);
                const float target = 1.0f - s[c][k] * t;
                e.sGain += (target - e.sGain) * (target > e.sGain ? e.sOpen : e.sClose);
            }
            else if (e.sGain != 1.0f)
            {
                // Switched off: the gain opens at its own pace and settles at exactly 1.
                e.sGain += (1.0f - e.sGain) * e.sOpen;
                if (e.sGain > 0.99999f)
                    e.sGain = 1.0f;
            }

            const Float4 g = e.lastGains + gainStep[c] * float (k + 1);
            const Float4 weighted = bands[c][k] * g * Float4 { 1.0f, 1.0f, 1.0f, 0.5673f };
            const float y =
                x + (weighted[0] + weighted[1] + weighted[2] + weighted[3]) * (e.sGain * amount[k] * 2.4137f);
            io[c][k] = y;
            sum += y - x;
        }
        added[k] = sum;
    }

    for (size_t c = 0; c < numChannels; ++c)
    {
        auto& e = stages[c];
        e.lastSibilanceDb = sibilanceDb[c];
        e.lastGains = gains[c];
        e.fromA = e.toA;
        e.toA = e.adaptiveGain (adaptiveMix[c][len - 1]);
    }
}

float Enhancer::process (float x, float amount, float s) noexcept
{
    float* channel = &x;
    float added = 0.0f;
    processBlock (this, &channel, 1, 1, &amount, s, &added);
    return x;
}

ORELLIN_HOT void Enhancer::processBlock (Enhancer* stages,
                                         float* const* channels,
                                         int numChannels,
                                         int numSamples,
                                         const float* amount,
                                         float s,
                                         float* added) noexcept
{
    // Inlined, so that the copies' states stay in registers from one step to the next.
    const auto step = [=](auto& local, const auto& at, int start, int length) __attribute__ ((always_inline))
    {
        runStep (local, at, amount + start, s, added + start, length);
    };
    runLawSteps<kLawStep> (stages, channels, numChannels, numSamples, step);
}
} // namespace tv
