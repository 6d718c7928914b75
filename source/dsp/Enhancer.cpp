#include "dsp/Enhancer.h"

#include "dsp/DspMath.h"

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
    fresh = true;
}

[[gnu::always_inline]] inline Enhancer::Detected Enhancer::detect (float x, float amount, float sTarget) noexcept
{
    const float adaptiveTarget = adaptive ? 1.0f : 0.0f;
    if (fresh)
    {
        sibilance.jumpTo (sTarget);
        adaptiveShare.jumpTo (adaptiveTarget);
        fresh = false;
    }
    sibilance.setTarget (sTarget);
    adaptiveShare.setTarget (adaptiveTarget);
    const float s = sibilance.next();
    const float adaptiveMix = adaptiveShare.next();

    // The sibilance low-pass (lane 3) only runs while "Preserve S" acts: its state is put back
    // otherwise.
    const Float4 heldS1 = splits.s1, heldS2 = splits.s2;
    const Float4 split = splits.process (Float4 {} + x);
    if (amount <= 0.0f || s <= 0.0f)
    {
        splits.s1[3] = heldS1[3];
        splits.s2[3] = heldS2[3];
    }

    // At no amount the splits alone run, so that the effect fades back in without a click.
    if (amount <= 0.0f)
        return { split, 1.0f, 0.0f, false };

    if (s > 0.0f)
    {
        followEnvelope (sEnvLow, std::abs (split[3]), envAttack, sRelease);
        followEnvelope (sEnvHigh, std::abs (sHigh.process (x)), envAttack, sRelease);
    }

    float a = 1.0f;
    float level = 0.0f;
    float sibilanceDb = 0.0f; // level above 3500 Hz over the level below 2500 Hz
    if (s > 0.0f || adaptiveMix > 0.0f)
    {
        followEnvelope (levelEnv, std::abs (x), envAttack, envRelease);
        // The three detector levels in one go.
        const Float4 db = fastGainToDb (Float4 { levelEnv, sEnvHigh, sEnvLow, 1.0f } + 1e-9f);
        level = db[0];
        sibilanceDb = db[1] - db[2];
        if (level > -60.0f)
        {
            if (!tracking)
            {
                trackedDb = level;
                tracking = true;
                startCount = 0;
            }
            if (startCount < startSamples)
            {
                ++startCount;
                if (level > trackedDb)
                    trackedDb += (level - trackedDb) * startRise;
            }
            else
            {
                trackedDb += (level - trackedDb) * (level > trackedDb ? trackUp : trackDown);
            }
        }
        // The normalisation is limited to +-30 dB; switching it glides through its dB value.
        if (adaptiveMix > 0.0f)
            a = fastDbToGain (adaptiveMix * std::clamp (targetDb - trackedDb, -30.0f, 30.0f));
    }

    if (s > 0.0f)
    {
        const float q = std::clamp ((trackedDb - 22.0f - level) / 12.0f, 0.0f, 1.0f);
        const float lo = -8.0f * q - 8.0f;
        const float hi = -8.0f * q - 1.0f;
        const float t = std::clamp ((sibilanceDb - lo) / (hi - lo), 0.0f, 1.0f);
        const float target = 1.0f - s * t;
        sGain += (target - sGain) * (target > sGain ? sOpen : sClose);
    }
    else if (sGain != 1.0f)
    {
        // Switched off: the gain opens at its own pace and settles at exactly 1.
        sGain += (1.0f - sGain) * sOpen;
        if (sGain > 0.99999f)
            sGain = 1.0f;
    }

    return { split, a, sGain * amount * 2.4137f, true };
}

[[gnu::always_inline]] inline float Enhancer::mix (float x, const Detected& d) noexcept
{
    if (!d.active)
        return x;
    const Float4 split = d.split;
    const Float4 bands { split[0], x - split[0] - split[1], split[1], split[2] };

    // The four band compressors share one law and run side by side, one lane each. The wet sum is
    // divided by a again at the end, so the a of the bands cancels there.
    const Float4 scaled = d.a * bands;
    const Float4 e = scaled < 0.0f ? -scaled : scaled;
    followEnvelope (bandEnv, e, bandAttack, bandRelease);
    bandPeak = bandEnv <= bandPeak ? bandEnv : (1.0f - bandPeakRise) * bandEnv + bandPeakRise * bandPeak;
    const Float4 weighted = bands * bandGains (bandPeak) * Float4 { 1.0f, 1.0f, 1.0f, 0.5673f };
    const float wet = weighted[0] + weighted[1] + weighted[2] + weighted[3];
    return x + wet * d.wetGain;
}

float Enhancer::process (float x, float amount, float s) noexcept { return mix (x, detect (x, amount, s)); }

// Runs one channel over the whole block before the next, on a copy, and each run of samples in two
// passes: first the splits and the scalar detectors, then the band compressors. Each pass keeps its
// own states and constants in the vector registers, where the whole step at once spills them; and
// the second pass carries only the band envelopes from sample to sample, so that the processor
// overlaps its samples.
template <size_t numChannels>
void Enhancer::runBlock (Enhancer* stages, float* const* x, int n, const float* amount, float s, float* added) noexcept
{
    constexpr int kRun = 64;
    std::array<Detected, kRun> detected;
    for (size_t c = 0; c < numChannels; ++c)
    {
        Enhancer local = stages[c];
        float* const io = x[c];
        for (int start = 0; start < n; start += kRun)
        {
            const int m = std::min (kRun, n - start);
            for (int i = 0; i < m; ++i)
                detected[size_t (i)] = local.detect (io[start + i], amount[start + i], s);
            for (int i = 0; i < m; ++i)
            {
                const float in = io[start + i];
                const float out = local.mix (in, detected[size_t (i)]);
                io[start + i] = out;
                // The first channel starts the sum from zero, as the running sum over channels would.
                added[start + i] = (c == 0 ? 0.0f : added[start + i]) + (out - in);
            }
        }
        stages[c] = local;
    }
}

void Enhancer::processBlock (Enhancer* stages,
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
