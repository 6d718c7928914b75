#include "dsp/Denoiser.h"
#include "dsp/HotPath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// The per-bin loops are plain loops over restrict pointers without branches, so that the
// compiler turns them into vector code, for each instruction set the hot paths are built for.
namespace
{
// Windows the ring into the frame, oldest sample (at writePos) first.
ORELLIN_HOT void
    analyse (const float* __restrict ring, int writePos, const float* __restrict window, float* __restrict frame, int n)
{
    const int tail = n - writePos;
    for (int k = 0; k < tail; ++k)
        frame[k] = ring[writePos + k] * window[k];
    for (int k = tail; k < n; ++k)
        frame[k] = ring[k - tail] * window[k];
}

// Overlap-adds the windowed frame into the ring, starting at writePos.
ORELLIN_HOT void synthesise (const float* __restrict frame,
                             const float* __restrict window,
                             float* __restrict ring,
                             int writePos,
                             int n)
{
    const int tail = n - writePos;
    for (int k = 0; k < tail; ++k)
        ring[writePos + k] += frame[k] * window[k];
    for (int k = tail; k < n; ++k)
        ring[k - tail] += frame[k] * window[k];
}

// Power per bin; returns the energy of bins 1 .. bins - 2 (without DC and Nyquist), summed in
// eight lanes so that the sum vectorises too.
ORELLIN_HOT float binPower (const float* __restrict bins, float* __restrict power, int count)
{
    for (int k = 0; k < count; ++k)
        power[k] = bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];

    constexpr int kLanes = 8;
    float lanes[kLanes] = {};
    const int end = count - 1;
    int k = 1;
    for (; k + kLanes <= end; k += kLanes)
        for (int j = 0; j < kLanes; ++j)
            lanes[j] += power[k + j];
    for (; k < end; ++k)
        lanes[0] += power[k];
    float energy = 0.0f;
    for (float lane : lanes)
        energy += lane;
    return energy;
}

struct Estimates
{
    float* __restrict smoothPower;
    float* __restrict shortNoise;
    float* __restrict noiseFloor;
    int* __restrict aboveCount;
    float* __restrict rawGain;
};

constexpr float kTiny = 1.0e-20f;

// The first kLearnSeconds: the floor is the running mean of the power.
ORELLIN_HOT void learn (const float* __restrict power, const Estimates& e, float learnRate, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float p = power[k] + kTiny;
        e.smoothPower[k] = 0.4f * p + 0.6f * e.smoothPower[k];
        e.shortNoise[k] += (p - e.shortNoise[k]) * learnRate;
        e.noiseFloor[k] = e.shortNoise[k];
    }
}

// Afterwards the floor falls quickly to new minima, rises slowly, and fast only after the band has
// been far above it for riseFrames.
ORELLIN_HOT void track (const float* __restrict power, const Estimates& e, float riseFactor, int riseFrames, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float p = power[k] + kTiny;
        e.smoothPower[k] = 0.4f * p + 0.6f * e.smoothPower[k];
        const float fast = 0.08f * p + 0.92f * e.shortNoise[k];
        const float floor = e.noiseFloor[k];
        const bool falling = fast < floor;
        const int above = falling ? 0 : (fast > 30.0f * floor ? e.aboveCount[k] + 1 : 0);
        const float rise = above > riseFrames ? 1.06f : riseFactor;
        e.noiseFloor[k] = falling ? 0.3f * fast + 0.7f * floor : floor * rise;
        e.shortNoise[k] = fast;
        e.aboveCount[k] = above;
    }
}

ORELLIN_HOT void rawGains (const Estimates& e, int count)
{
    for (int k = 0; k < count; ++k)
    {
        const float ratio = e.smoothPower[k] / (kTiny + 8.0f * e.noiseFloor[k]);
        e.rawGain[k] = std::clamp (1.0f - 1.0f / std::max (ratio, 1.0e-6f), 0.0f, 1.0f);
    }
}

// Opens fast, closes slowly.
inline float smoothInTime (float m, float previous)
{
    return m > previous ? 0.7f * m + 0.3f * previous : 0.2f * m + 0.8f * previous;
}

// Smooths the raw gains across frequency and time and sets them above the floor gain; the edge
// bins take their own value in place of the missing neighbour.
ORELLIN_HOT void classicGains (const float* __restrict rawGain,
                               float* __restrict smoothGain,
                               float* __restrict gain,
                               float floorGain,
                               int count)
{
    const int last = count - 1;
    const auto set = [&] (int k, float m)
    {
        smoothGain[k] = smoothInTime (m, smoothGain[k]);
        gain[k] = floorGain + (1.0f - floorGain) * smoothGain[k];
    };
    set (0, 0.75f * rawGain[0] + 0.25f * rawGain[1]);
    for (int k = 1; k < last; ++k)
        set (k, 0.25f * rawGain[k - 1] + 0.5f * rawGain[k] + 0.25f * rawGain[k + 1]);
    set (last, 0.25f * rawGain[last - 1] + 0.75f * rawGain[last]);
}

ORELLIN_HOT void applyGains (const float* __restrict gain, float* __restrict bins, int count)
{
    for (int k = 0; k < count; ++k)
    {
        bins[2 * k] *= gain[k];
        bins[2 * k + 1] *= gain[k];
    }
}

// The crossfade's gain: the Classic gain moved the share w of the way to the Voice gain.
ORELLIN_HOT void blendGains (const float* __restrict classic, float* __restrict voice, float w, int count)
{
    for (int k = 0; k < count; ++k)
        voice[k] = classic[k] + w * (voice[k] - classic[k]);
}

// Steady noise's mean power over Classic's floor, once learning is over: its floor follows the
// minima of a fast average of the power (measured on Gaussian noise through the same frames).
constexpr float kClassicFloorToMean = 1.57f;
} // namespace

void Denoiser::prepare (double sampleRate)
{
    order = sampleRate > 50000.0 ? 11 : 10;
    fftSize = 1 << order;
    hop = fftSize / 4;
    riseFactor = static_cast<float> (std::pow (10.0, (hop / sampleRate) * 1.5 / 10.0));
    riseFrames = static_cast<int> (1.5 * sampleRate / hop);
    learnFrames = static_cast<int> (kLearnSeconds * sampleRate / hop);

    fft.prepare (order);

    const auto n = size_t (fftSize);
    const auto bins = n / 2 + 1;
    window.resize (n);
    synthesis.resize (n);
    for (size_t i = 0; i < n; ++i)
    {
        const double w = std::sqrt (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / double (n)));
        window[i] = static_cast<float> (w);
        // With the square-root Hann window on both sides and a hop of N/4, 0.5 makes the
        // unchanged path exact.
        synthesis[i] = static_cast<float> (0.5 * w / double (n));
    }

    input.resize (n);
    output.resize (n);
    for (auto* v : { &smoothPower, &shortNoise, &noiseFloor, &smoothGain, &rawGain })
        v->resize (bins);
    // The Voice law reads and writes whole runs of lanes; past the last bin the power stays zero.
    for (auto* v : { &power, &classicGain, &voiceGain })
        v->assign (size_t (tv::VoiceLaw::lanesFor (int (bins))), 0.0f);
    aboveCount.resize (bins);
    voice.prepare (sampleRate, fftSize, hop);
    reset();
}

void Denoiser::reset() noexcept
{
    std::fill (input.begin(), input.end(), 0.0f);
    std::fill (output.begin(), output.end(), 0.0f);
    for (auto* v : { &power, &smoothPower, &shortNoise, &noiseFloor })
        std::fill (v->begin(), v->end(), 0.0f);
    std::fill (smoothGain.begin(), smoothGain.end(), 1.0f);
    std::fill (rawGain.begin(), rawGain.end(), 1.0f);
    std::fill (aboveCount.begin(), aboveCount.end(), 0);
    writePos = hopCount = frames = 0;
    firstFrame = true;
    voice.reset();
    voiceShare = voiceTarget;
    classicLive = voiceLive = false;
    forgetPresence();
}

void Denoiser::notePresence (float voicePresence, float share) noexcept
{
    // Classic alone says 1 exactly, so that it leaves the stages after it as they always were.
    const float heard = share > 0.0f ? 1.0f - share * (1.0f - voicePresence) : 1.0f;
    std::move_backward (framePresence.begin(), framePresence.end() - 1, framePresence.end());
    framePresence[0] = heard;
    presence = *std::max_element (framePresence.begin(), framePresence.end());
}

void Denoiser::runClassic (float floorGain) noexcept
{
    const int count = fftSize / 2 + 1;
    if (firstFrame)
        for (size_t k = 0; k < size_t (count); ++k)
            smoothPower[k] = shortNoise[k] = noiseFloor[k] = power[k] + kTiny;

    const Estimates e { smoothPower.data(), shortNoise.data(), noiseFloor.data(), aboveCount.data(), rawGain.data() };
    if (frames < learnFrames)
        learn (power.data(), e, 1.0f / float (frames + 1), count);
    else
        track (power.data(), e, riseFactor, riseFrames, count);
    rawGains (e, count);

    firstFrame = false;
    frames = std::min (frames + 1, learnFrames);

    classicGains (rawGain.data(), smoothGain.data(), classicGain.data(), floorGain, count);
}

void Denoiser::seedClassic() noexcept
{
    const float* noise = voice.noise();
    for (size_t k = 0; k < noiseFloor.size(); ++k)
    {
        smoothPower[k] = power[k] + kTiny;
        shortNoise[k] = noise[k];
        noiseFloor[k] = noise[k] / kClassicFloorToMean;
        aboveCount[k] = 0;
    }
    firstFrame = false;
    frames = learnFrames;
}

void Denoiser::processFrame (float floorGain) noexcept
{
    const int n = fftSize;
    const int count = n / 2 + 1;
    float* frame = fft.time();
    float* bins = fft.spectrum();

    analyse (input.data(), writePos, window.data(), frame, n);
    fft.forward();
    const float energy = binPower (bins, power.data(), count);

    // The crossfade moves on every frame, and along the fade curve, so that it starts and ends
    // without a corner.
    constexpr float step = 1.0f / float (kFadeFrames);
    voiceShare = voiceTarget > voiceShare ? std::min (voiceShare + step, voiceTarget)
                                          : std::max (voiceShare - step, voiceTarget);
    const float w = tv::fadeCurve (voiceShare);

    // A silent frame changes no estimate and passes unchanged; Voice passes a frame with a
    // non-finite bin the same way. Neither holds speech.
    const bool sound = energy >= 1.0e-9f;
    const bool voiceRuns = sound && w > 0.0f && std::isfinite (energy);
    if (sound)
    {
        const bool classicRuns = w < 1.0f;
        if (classicRuns)
        {
            if (!classicLive && voiceLive)
                seedClassic();
            runClassic (floorGain);
        }
        if (voiceRuns)
        {
            if (!voiceLive && classicLive)
            {
                for (size_t k = 0; k < size_t (count); ++k)
                    voiceGain[k] = kClassicFloorToMean * noiseFloor[k];
                voice.seed (voiceGain.data());
            }
            voice.process (power.data(), floorGain, voiceGain.data());
        }
        classicLive = classicRuns;
        voiceLive = voiceRuns;

        if (voiceRuns)
        {
            if (classicRuns)
                blendGains (classicGain.data(), voiceGain.data(), w, count);
            applyGains (voiceGain.data(), bins, count);
        }
        else if (classicRuns)
            applyGains (classicGain.data(), bins, count);
    }

    // With nothing to lower (the stage bypassed, or a depth of 0 dB) nothing is judged either, so
    // that the stages after it work as they do without a noise reducer.
    const float judged = voiceRuns ? voice.speechPresence() : 0.0f;
    notePresence (floorGain >= 1.0f ? 1.0f : judged, w);

    fft.inverse();
    synthesise (frame, synthesis.data(), output.data(), writePos, n);
}
