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

    envAttack = onePoleCoefficient (0.001, fs);
    sRelease = onePoleCoefficient (0.012, fs);
    envRelease = onePoleCoefficient (0.06, fs);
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
    sEnvLow = sEnvHigh = 1e-6f;
    levelEnv = 1e-6f;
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
    const Float4 db = fastGainToDb (Float4 { sEnvHigh, sEnvLow, 1.0f, 1.0f } + 1e-9f);
    return db[0] - db[1];
}

[[gnu::always_inline]] inline void
    Enhancer::runStep (float* io, const float* amount, float sTarget, float* added, int length) noexcept
{
    const float adaptiveTarget = adaptive ? 1.0f : 0.0f;
    if (fresh)
    {
        sibilance.jumpTo (sTarget);
        adaptiveShare.jumpTo (adaptiveTarget);
        lastA = adaptiveGain (adaptiveTarget);
        fresh = false;
    }
    sibilance.setTarget (sTarget);
    adaptiveShare.setTarget (adaptiveTarget);

    std::array<Float4, kLawStep> split;
    std::array<float, kLawStep> s, adaptiveMix;
    std::array<float, kLawStep> level {}; // levelEnv after each sample, then in dB
    const auto runs = [&] (int i) { return amount[i] > 0.0f; };
    const auto detects = [&] (int i) { return s[size_t (i)] > 0.0f || adaptiveMix[size_t (i)] > 0.0f; };

    // The splits and the detector envelopes. The sibilance low-pass (lane 3) only runs while
    // "Preserve S" acts: its state is put back otherwise. At no amount the splits alone run, so that
    // the effect fades back in without a click.
    bool anyRuns = false;
    for (int i = 0; i < length; ++i)
    {
        const auto k = size_t (i);
        const float x = io[i];
        s[k] = sibilance.next();
        adaptiveMix[k] = adaptiveShare.next();
        const Float4 heldS1 = splits.s1, heldS2 = splits.s2;
        split[k] = splits.process (Float4 {} + x);
        if (!runs (i) || s[k] <= 0.0f)
        {
            splits.s1[3] = heldS1[3];
            splits.s2[3] = heldS2[3];
        }
        if (!runs (i))
            continue;
        anyRuns = true;
        if (s[k] > 0.0f)
        {
            followEnvelope (sEnvLow, std::abs (split[k][3]), envAttack, sRelease);
            followEnvelope (sEnvHigh, std::abs (sHigh.process (x)), envAttack, sRelease);
        }
        if (detects (i))
            followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
        level[k] = levelEnv;
    }

    // A step without any amount leaves the signal and every detector as they are.
    if (!anyRuns)
    {
        std::fill (added, added + length, 0.0f);
        return;
    }

    // The level tracker and the "Preserve S" gain. The tracker takes the level of every sample: it
    // starts from the first one above -60 dB, which a line through the step would misplace.
    levelsToDb (level);
    const float sibilanceDb = sibilanceLevelDb();
    const float sibilanceStep = (sibilanceDb - lastSibilanceDb) / float (length);
    std::array<float, kLawStep> wetGain;
    for (int i = 0; i < length; ++i)
    {
        const auto k = size_t (i);
        if (!runs (i))
            continue;
        const float levelDb = level[k];
        if (detects (i) && levelDb > -60.0f)
        {
            if (!tracking)
            {
                trackedDb = levelDb;
                tracking = true;
                startCount = 0;
            }
            if (startCount < startSamples)
            {
                ++startCount;
                if (levelDb > trackedDb)
                    trackedDb += (levelDb - trackedDb) * startRise;
            }
            else
            {
                trackedDb += (levelDb - trackedDb) * (levelDb > trackedDb ? trackUp : trackDown);
            }
        }

        if (s[k] > 0.0f)
        {
            // The level above 3500 Hz over the level below 2500 Hz, on a line through the step.
            const float ratioDb = lastSibilanceDb + sibilanceStep * float (i + 1);
            const float q = std::clamp ((trackedDb - 22.0f - levelDb) / 12.0f, 0.0f, 1.0f);
            const float lo = -8.0f * q - 8.0f;
            const float hi = -8.0f * q - 1.0f;
            const float t = std::clamp ((ratioDb - lo) / (hi - lo), 0.0f, 1.0f);
            const float target = 1.0f - s[k] * t;
            sGain += (target - sGain) * (target > sGain ? sOpen : sClose);
        }
        else if (sGain != 1.0f)
        {
            // Switched off: the gain opens at its own pace and settles at exactly 1.
            sGain += (1.0f - sGain) * sOpen;
            if (sGain > 0.99999f)
                sGain = 1.0f;
        }
        wetGain[k] = sGain * amount[i] * 2.4137f;
    }
    lastSibilanceDb = sibilanceDb;

    // The four band compressors share one law and run side by side, one lane each. The wet sum is
    // divided by a again at the end, so the a of the bands cancels there.
    const float a = adaptiveGain (adaptiveMix[size_t (length - 1)]);
    const float aStep = (a - lastA) / float (length);
    std::array<Float4, kLawStep> bands;
    for (int i = 0; i < length; ++i)
    {
        const auto k = size_t (i);
        if (!runs (i))
            continue;
        bands[k] = Float4 { split[k][0], io[i] - split[k][0] - split[k][1], split[k][1], split[k][2] };
        const Float4 scaled = (lastA + aStep * float (i + 1)) * bands[k];
        const Float4 e = scaled < 0.0f ? -scaled : scaled;
        followEnvelope (bandEnv, e, bandAttack, bandRelease);
        bandPeak = bandEnv <= bandPeak ? bandEnv : (1.0f - bandPeakRise) * bandEnv + bandPeakRise * bandPeak;
    }
    lastA = a;

    const Float4 gains = bandGains (bandPeak);
    const Float4 gainStep = (gains - lastGains) / float (length);
    for (int i = 0; i < length; ++i)
    {
        const auto k = size_t (i);
        const float x = io[i];
        float y = x;
        if (runs (i))
        {
            const Float4 g = lastGains + gainStep * float (i + 1);
            const Float4 weighted = bands[k] * g * Float4 { 1.0f, 1.0f, 1.0f, 0.5673f };
            y = x + (weighted[0] + weighted[1] + weighted[2] + weighted[3]) * wetGain[k];
        }
        io[i] = y;
        added[i] = y - x;
    }
    lastGains = gains;
}

float Enhancer::process (float x, float amount, float s) noexcept
{
    float added = 0.0f;
    runStep (&x, &amount, s, &added, 1);
    return x;
}

// Runs one channel over the whole block before the next, on a copy whose states the compiler can
// keep in registers, one law step at a time.
template <size_t numChannels>
[[gnu::always_inline]] inline void
    Enhancer::runBlock (Enhancer* stages, float* const* x, int n, const float* amount, float s, float* added) noexcept
{
    std::array<float, kLawStep> step;
    for (size_t c = 0; c < numChannels; ++c)
    {
        Enhancer local = stages[c];
        for (int start = 0; start < n; start += kLawStep)
        {
            const int length = std::min (kLawStep, n - start);
            local.runStep (x[c] + start, amount + start, s, step.data(), length);
            // The first channel starts the sum from zero, as the running sum over channels would.
            for (int i = 0; i < length; ++i)
                added[start + i] = (c == 0 ? 0.0f : added[start + i]) + step[size_t (i)];
        }
        stages[c] = local;
    }
}

ORELLIN_HOT void Enhancer::processBlock (Enhancer* stages,
                                         float* const* channels,
                                         int numChannels,
                                         int numSamples,
                                         const float* amount,
                                         float s,
                                         float* added) noexcept
{
    if (numChannels >= 2)
        runBlock<2u> (stages, channels, numSamples, amount, s, added);
    else if (numChannels == 1)
        runBlock<1u> (stages, channels, numSamples, amount, s, added);
}
} // namespace tv
