#include "dsp/DynEq.h"

#include <algorithm>
#include <cmath>

namespace tv
{
void DynEq::attach (juce::AudioProcessorValueTreeState& state, const juce::String& idPrefix)
{
    eqBypass = state.getRawParameterValue (idPrefix + "byp");
    for (int b = 0; b < kBands; ++b)
        for (int k = 0; k < kNumFields; ++k)
            params[size_t (b)][size_t (k)] =
                state.getRawParameterValue (FreeEq::pid (b, kFieldIds[size_t (k)], idPrefix));
}

void DynEq::prepare (double sampleRate)
{
    fs = (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    subBlockMs = static_cast<float> (1000.0 * kSubBlock / fs);
    rise200 = std::exp (-subBlockMs / 200.0f);
    averageRate = 1.0f - std::exp (-subBlockMs / 3000.0f);
    fadeLength = std::max (1, static_cast<int> (0.01 * fs));
    for (auto& m : motion)
        for (auto* ramp : { &m.freq, &m.gainDb, &m.q, &m.rangeDb })
            ramp->setLength (0.02, fs);
    reset();
}

void DynEq::reset() noexcept
{
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        designKey[bi] = { -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        detectorKey[bi] = { -1.0f, 0.0f, 0.0f };
        sectionCount[bi] = std::max (sectionCount[bi], 1);
        peak[bi] = amount[bi] = slowAmount[bi] = 0.0f;
        averageDb[bi] = -200.0f;
        averageCount[bi] = 0;
        attackCoef[bi] = releaseCoef[bi] = slowReleaseCoef[bi] = {};
        motion[bi].fadeLeft = 0;
        motion[bi].inPath = false;
        clearBandStates (b);
        dynGainDb[bi].store (0.0f);
        dynLevelDb[bi].store (-100.0f);
        dynThresholdDb[bi].store (-30.0f);
    }
    steps = {};
    walking = {};
    anyWalking = false;
    for (auto& s : solo)
        s.reset();
    soloFresh = false;
    soloKey = { -1.0f, 0.0f, 0.0f };
}

void DynEq::clearBandStates (int band) noexcept
{
    for (auto* set : { &filters[size_t (band)], &oldFilters[size_t (band)] })
        for (auto& channel : *set)
            for (auto& s : channel)
                s.reset();
    for (auto& d : detectors[size_t (band)])
        d.reset();
}

namespace
{
// A parameter's plain value; a missing or non-finite one reads as fallback.
float read (const std::atomic<float>* p, float fallback) noexcept
{
    if (p == nullptr)
        return fallback;
    const float v = p->load (std::memory_order_relaxed);
    return std::isfinite (v) ? v : fallback;
}

int roundedType (float t) noexcept { return std::clamp (static_cast<int> (std::lround (t)), 0, FreeEq::numTypes - 1); }

// The frequency a detector or audition filter is tuned to: the band's, kept inside 20 Hz .. 0.45 fs.
double listeningFrequency (float freq, double fs) noexcept
{
    return freq < 20.0f ? 20.0 : std::min (double (freq), 0.45 * fs);
}

constexpr double kButterworthQ = 0.7071;

bool statesFinite (const Biquad& s) noexcept { return std::isfinite (s.s1) && std::isfinite (s.s2); }

// Runs one section over a stretch of one or two channels in place. The states live in locals
// for the loop, and both channels share the coefficients, so that the loop runs from registers.
void runSection (Biquad& s0, Biquad& s1, float* x0, float* x1, int len) noexcept
{
    const float b0 = s0.b0, b1 = s0.b1, b2 = s0.b2, a1 = s0.a1, a2 = s0.a2;
    float u1 = s0.s1, u2 = s0.s2;
    if (x1 == nullptr)
    {
        for (int i = 0; i < len; ++i)
        {
            const float x = x0[i];
            const float y = b0 * x + u1;
            u1 = b1 * x - a1 * y + u2;
            u2 = b2 * x - a2 * y;
            x0[i] = y;
        }
    }
    else
    {
        float v1 = s1.s1, v2 = s1.s2;
        for (int i = 0; i < len; ++i)
        {
            const float x = x0[i], w = x1[i];
            const float y = b0 * x + u1;
            const float z = b0 * w + v1;
            u1 = b1 * x - a1 * y + u2;
            v1 = b1 * w - a1 * z + v2;
            u2 = b2 * x - a2 * y;
            v2 = b2 * w - a2 * z;
            x0[i] = y;
            x1[i] = z;
        }
        s1.s1 = v1;
        s1.s2 = v2;
    }
    s0.s1 = u1;
    s0.s2 = u2;
}

// Largest magnitude a sample may have inside the equaliser (+60 dBFS), as at the chain's input;
// a non-finite sample becomes silence so that it cannot stay in a filter state.
constexpr float kSampleLimit = 1000.0f;

void sanitise (float* const* channels, int numChannels, int numSamples) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        for (int i = 0; i < numSamples; ++i)
            x[i] = std::isfinite (x[i]) ? std::clamp (x[i], -kSampleLimit, kSampleLimit) : 0.0f;
    }
}
} // namespace

float DynEq::subBlockCoefficient (TimeCoefficient& cache, float ms) const noexcept
{
    if (ms != cache.ms)
    {
        cache.ms = ms;
        cache.coef = std::exp (-subBlockMs / ms);
    }
    return cache.coef;
}

void DynEq::readBand (int band, bool eqOn) noexcept
{
    const auto bi = size_t (band);
    const auto& p = params[bi];
    auto& s = block[bi];

    s.on = eqOn && read (p[fieldOn], 0.0f) > 0.5f && read (p[fieldBypass], 0.0f) < 0.5f;
    // A band that is off and out of the path stays there: its other settings matter only once it is
    // switched on, and most bands of a session rest like this.
    const auto& m = motion[bi];
    if (!s.on && !m.inPath && m.fadeLeft == 0 && designKey[bi][0] >= 0.0f)
    {
        s.active = s.dynamic = false;
    }
    else
    {
        s.type = roundedType (read (p[fieldType], 0.0f));
        s.freq = read (p[fieldFreq], 1000.0f);
        s.gainDb = read (p[fieldGain], 0.0f);
        s.q = read (p[fieldQ], 1.0f);
        s.rangeDb = read (p[fieldRange], -6.0f);
        s.thresholdDb = read (p[fieldThreshold], -30.0f);
        s.autoThreshold = read (p[fieldAutoThreshold], 1.0f) > 0.5f;
        s.autoRelease = read (p[fieldAutoRelease], 1.0f) > 0.5f;
        s.dynamicOn = read (p[fieldDynamic], 0.0f) > 0.5f && !FreeEq::isPass (s.type);

        // Decides what the band does this block (active, dynamic) from the settings and its motion.
        planBand (band);
    }

    if (s.active && s.dynamic)
    {
        designDetector (band);

        // Low bands need slower envelopes: a period of 50 Hz is 20 ms.
        const float f = std::max (s.freq, 20.0f);
        const float attackMs = read (p[fieldAutoAttack], 1.0f) > 0.5f ? std::clamp (2000.0f / f, 1.0f, 20.0f)
                                                                      : read (p[fieldAttack], 10.0f);
        const float releaseMs =
            s.autoRelease ? std::clamp (8000.0f / f, 40.0f, 400.0f) : std::max (read (p[fieldRelease], 150.0f), 0.05f);
        subBlockCoefficient (attackCoef[bi], std::max (attackMs, 0.05f));
        subBlockCoefficient (releaseCoef[bi], releaseMs);
        // The slow follower falls four times slower than the release.
        subBlockCoefficient (slowReleaseCoef[bi], 4.0f * releaseMs);
    }
    else
    {
        // Leaving the dynamic mode crossfades to the static design (planBand saw the switch).
        amount[bi] = slowAmount[bi] = 0.0f;
        dynGainDb[bi].store (0.0f, std::memory_order_relaxed);
    }
}

void DynEq::designDetector (int band) noexcept
{
    const auto bi = size_t (band);
    const auto& s = block[bi];
    const std::array<float, 3> key { s.freq, s.q, float (s.type) };
    if (key == detectorKey[bi])
        return;

    if (detectorKey[bi][2] != key[2])
        for (auto& d : detectors[bi])
            d.reset();
    detectorKey[bi] = key;
    const double fd = listeningFrequency (s.freq, fs);
    auto& d = detectors[bi];
    // The detector listens where the band acts: above a high shelf or "Air", below a low shelf,
    // around a bell.
    switch (s.type)
    {
        case FreeEq::highShelf:
        case FreeEq::air:
            d[0].highPass (fs, fd, kButterworthQ);
            break;
        case FreeEq::lowShelf:
            d[0].lowPass (fs, fd, kButterworthQ);
            break;
        default:
            d[0].bandPass (fs, fd, std::clamp (double (s.q), 0.7, 30.0));
            break;
    }
    d[1].copyCoefficientsFrom (d[0]);

    const float holdMs = std::clamp (1500.0f / std::max (s.freq, 20.0f), 2.0f, 60.0f);
    peakRelease[bi] = std::exp (-subBlockMs / holdMs);
}

void DynEq::updateDynamics (int band, float detectorPeak, bool publishMeters, int numSamples) noexcept
{
    const auto bi = size_t (band);
    const auto& s = block[bi];

    peak[bi] = std::max (detectorPeak, peak[bi] * peakRelease[bi]);
    const float level = peak[bi] > 1.0e-6f ? 20.0f * std::log10 (peak[bi]) : -120.0f;

    // Long-term level: a running mean at first, then a 3 s average.
    if (level > -70.0f)
    {
        const int n = averageCount[bi] + 1;
        averageCount[bi] = std::min (n, 1 << 20);
        if (averageDb[bi] < -150.0f)
            averageDb[bi] = level;
        else
            averageDb[bi] += std::max (1.0f / float (n), averageRate) * (level - averageDb[bi]);
    }

    const float threshold = s.autoThreshold ? (averageDb[bi] < -150.0f ? 0.0f : averageDb[bi] + 3.0f) : s.thresholdDb;

    // Full action 10 dB above the threshold.
    float target = std::clamp ((level - threshold) / 10.0f, 0.0f, 1.0f);
    float& a = amount[bi];
    if (target > a)
        a = target + (a - target) * attackCoef[bi].coef;
    else
    {
        // After a long loud stretch the automatic release holds part of the action, so that the
        // gaps between words do not pump.
        if (s.autoRelease)
            target = std::max (target, std::min (a, 0.6f * slowAmount[bi]));
        a = target + (a - target) * releaseCoef[bi].coef;
    }

    float& slow = slowAmount[bi];
    if (a > slow)
        slow = a * (1.0f - rise200) + slow * rise200;
    else
        slow += (a - slow) * (1.0f - slowReleaseCoef[bi].coef);

    // The section walks to the new gain over the sub-block: a jump of its coefficients would leave
    // a step in the output at every move of the action.
    const auto& m = motion[bi];
    const float gain = m.gainDb.current + m.rangeDb.current * a;
    if (std::abs (gain - appliedGainDb[bi]) > 0.005f)
    {
        appliedGainDb[bi] = gain;
        auto& f = filters[bi];
        FreeEq::designGain (f[0][0], gainDesign[bi], gain);
        f[1][0].copyCoefficientsFrom (f[0][0]);
        walkTo (band, numSamples);
    }

    if (publishMeters)
    {
        dynGainDb[bi].store (s.rangeDb * a, std::memory_order_relaxed);
        dynLevelDb[bi].store (level, std::memory_order_relaxed);
        dynThresholdDb[bi].store (threshold, std::memory_order_relaxed);
    }
}

void DynEq::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (!beginBlock())
        return;
    processChunk (channels, numChannels, numSamples);
    endBlock (std::clamp (numChannels, 0, kChannels));
}

bool DynEq::beginBlock() noexcept
{
    const bool eqOn = read (eqBypass, 0.0f) < 0.5f;
    bool anySounding = false;
    for (int b = 0; b < kBands; ++b)
    {
        readBand (b, eqOn);
        const auto& m = motion[size_t (b)];
        anySounding = anySounding || m.inPath || m.fadeLeft > 0;
    }
    if (!anySounding)
        return false;
    loadLanes();
    firstSubBlock = true;
    return true;
}

void DynEq::processChunk (float* const* channels, int numChannels, int numSamples) noexcept
{
    const int numCh = std::clamp (numChannels, 0, kChannels);
    if (numCh == 0 || numSamples <= 0)
        return;

    sanitise (channels, numCh, numSamples);

    for (int start = 0; start < numSamples; start += kSubBlock)
    {
        const int len = std::min (kSubBlock, numSamples - start);
        const float* x0 = channels[0] + start;
        const float* x1 = numCh > 1 ? channels[1] + start : nullptr;
        for (int i = 0; i < len; ++i)
        {
            float* p = io.data() + i * kLanes;
            const float right = x1 != nullptr ? x1[i] : 0.0f;
            for (int lane = 0; lane < kLanes; lane += kChannels)
            {
                p[lane] = x0[i];
                p[lane + 1] = right;
            }
        }

        // Every detector hears the sub-block before any band has filtered it.
        if (numDetectorVectors > 0)
            runDetectors (len, numCh, firstSubBlock);
        firstSubBlock = false;
        if (anyGliding)
            glideBands (len);
        if (anyFading || anyWalking)
            runStagesMoving (len);
        else
            runStages (len);

        for (int c = 0; c < numCh; ++c)
        {
            float* x = channels[c] + start;
            for (int i = 0; i < len; ++i)
                x[i] = io[size_t (i * kLanes + c)];
        }
    }
}

void DynEq::endBlock (int numChannels) noexcept
{
    storeLanes (std::clamp (numChannels, 0, kChannels));

    // A state that left the finite range would silence the band for good: start it afresh. Only the
    // bands that ran this block can have changed.
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        if (firstStage[bi] < 0 && oldFirstStage[bi] < 0 && !(block[bi].active && block[bi].dynamic))
            continue;
        bool finite = statesFinite (detectors[bi][0]) && statesFinite (detectors[bi][1]) && std::isfinite (peak[bi]);
        for (const auto* set : { &filters[bi], &oldFilters[bi] })
            for (const auto& channel : *set)
                for (const auto& s : channel)
                    finite = finite && statesFinite (s);
        if (!finite)
        {
            clearBandStates (b);
            peak[bi] = 0.0f;
        }
    }
}

void DynEq::processSolo (int soloBand, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (soloBand < 0 || soloBand >= kBands)
    {
        soloFresh = false;
        return;
    }

    // The band's shape decides what part of the signal it acts on, whether or not it is switched on.
    const auto& p = params[size_t (soloBand)];
    const float freq = read (p[fieldFreq], 1000.0f);
    const float q = read (p[fieldQ], 1.0f);
    const int type = roundedType (read (p[fieldType], 0.0f));

    const std::array<float, 3> key { freq, q, float (type) };
    if (key != soloKey)
    {
        soloKey = key;
        const double fc = listeningFrequency (freq, fs);
        switch (type)
        {
            case FreeEq::bell:
                solo[0].bandPass (fs, fc, std::clamp (double (q), 1.0, 30.0));
                break;
            case FreeEq::highShelf:
            case FreeEq::lowPass:
            case FreeEq::air:
                solo[0].highPass (fs, fc, kButterworthQ);
                break;
            default: // low shelf and high pass: what lies below the corner
                solo[0].lowPass (fs, fc, kButterworthQ);
                break;
        }
        solo[1].copyCoefficientsFrom (solo[0]);
    }

    if (!soloFresh)
    {
        for (auto& s : solo)
            s.reset();
        soloFresh = true;
    }

    const int numCh = std::clamp (numChannels, 0, kChannels);
    if (numCh == 0 || numSamples <= 0)
        return;
    runSection (solo[0], solo[1], channels[0], numCh > 1 ? channels[1] : nullptr, numSamples);

    if (!(statesFinite (solo[0]) && statesFinite (solo[1])))
        soloFresh = false;
}
} // namespace tv
