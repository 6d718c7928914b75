#include "dsp/VoiceLaw.h"
#include "dsp/HotPath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace tv
{
namespace
{
constexpr float kTiny = 1.0e-20f;

float powerOfDb (float db) { return std::pow (10.0f, db / 10.0f); }
constexpr float kLn2 = 0.6931471805599453f;

// Minimum statistics (Martin 2001). The power is smoothed over 20 ms (short enough to fall to the
// noise in the gaps between syllables) and over three bins, and its minimum is taken over 0.8 s in
// four sub-windows: a rise of the noise shows in the minimum 0.8 to 1 s later, while a held vowel,
// shorter than that in any one bin, does not.
constexpr double kPowerSmoothingSeconds = 0.02;
constexpr double kMinimumWindowSeconds = 0.8;
// The minimum of the smoothed power of noise lies below its mean by this factor, for the smoothing
// and window above (measured on Gaussian noise through the plug-in's own frames).
constexpr float kMinimumBias = 2.54f;

// Improved minima-controlled recursive averaging (IMCRA, Cohen 2003). A bin whose power and smoothed
// power both stay near the bias-corrected minimum holds no speech (power at most kAbsentBelow times
// the minimum: surely absent; between that and kPresentAbove times it: absent in proportion); the
// smoothed power above kSmoothPresentAbove times it means speech. Where speech is absent the noise
// follows the power with a time constant of 0.16 s; where present it holds. Averaging only where
// the power is low leaves the average short of the noise's mean by about kAverageBias.
constexpr float kAbsentBelow = 1.0f;
constexpr float kPresentAbove = 3.0f;
constexpr float kSmoothPresentAbove = 1.67f;
constexpr double kNoiseAveragingSeconds = 0.16;
constexpr float kAverageBias = 1.47f;

// Decision-directed a priori SNR (Ephraim and Malah 1984): the weight of the last frame's estimate
// against this frame's excess power. A memory of 0.15 s keeps the residual noise from flickering
// (musical noise, Cappe 1994) and still opens within a frame or two on speech well above the
// noise; the floor keeps the gain from closing on quiet speech. That long memory is needed only
// where speech is absent: where it is present, the estimate lags the voice and sits below its
// true SNR when that is low (Cappe 1994), which takes weak syllables down. So each bin's memory
// goes from 0.15 s to 0.08 s with the speech presence it had in the last frame.
constexpr double kPriorSeconds = 0.15;
constexpr double kPriorPresentSeconds = 0.08;
constexpr float kPriorMinimumDb = -20.0f;

// Speech absence judged from the a priori SNR (Cohen and Berdugo 2001): smoothed over 20 ms, then
// averaged over three bins (local), about +-470 Hz (global) and the voice band 100 Hz to 4 kHz (the
// whole frame, in place of the paper's peak tracking). Each average maps to a presence likelihood from 0
// at -8 dB to 1 at -3 dB (the paper's -10 and -5 dB let the bursts of clothing rustle and of
// babble open bins on their own in the pauses: isolated tones, more of them than the Classic law
// leaves; 2 dB higher, fewer than it, for 0.2 to 0.3 dB more off the weakest syllables); the a
// priori absence probability is what the three leave, never above 0.99, so that no bin is ever
// sure to hold no speech. The cap sets how far a noise bin that happens to peak can open the gain
// in a pause: at 0.95 (the paper's) such bins rose often enough above the floor to leave isolated
// tones (musical noise) and to keep the pauses short of the depth; at 0.99 they stay at the floor,
// and speech, whose likelihood is many times larger, still opens it.
constexpr double kAbsenceSmoothingSeconds = 0.022;
constexpr double kGlobalHz = 470.0;
constexpr double kBandLowHz = 100.0, kBandHighHz = 4000.0;
constexpr float kAbsenceLowDb = -8.0f, kAbsenceHighDb = -3.0f;
constexpr float kMostAbsence = 0.99f;

// The gain's valleys narrower than a few bins are filled to the mean of their neighbours, three
// times over: a lone bin left closed inside an open band, or a lone bin open by chance beside
// closed ones, leaves an isolated spectral peak, which is what musical noise is made of. Speech
// harmonics, several bins wide and open at their centres, keep their gain.
constexpr int kValleyFills = 3;

// The estimates start from the first frame that holds sound, after a reset or digital silence.
// That frame and the next fftSize / hop - 1 hold the sound only in their later part: seeded from the
// first alone, the estimate sat about 12 dB under steady noise, every bin looked like speech and
// kept its gain open, and nothing set it right until the minimum search had forgotten the seed,
// over a second later. So each of those frames seeds again, with the larger of its own power and
// the estimate so far: a bin seeded low stays open that long, one seeded high falls to the noise
// within a few tenths of a second. One frame's power also scatters by several dB from bin to bin,
// so the seed is the power averaged over the bins within a quarter of the bin's own frequency
// either side (three quarters of an octave in all, short enough to follow the slope of coloured
// noise), at most 750 Hz either side. Every frame after these goes by the estimates' own
// judgement, so speech at the very start is not learnt as noise.
constexpr double kSeedShare = 0.25;
constexpr double kSeedMostHz = 750.0;

float perFrame (double seconds, double frameSeconds) { return static_cast<float> (std::exp (-frameSeconds / seconds)); }

// Per-bin work runs on sixteen lanes at a time; selections are lane-wise blends.
using V = Float16;
constexpr int kLanes = 16;

[[gnu::always_inline]] inline V splat (float c) noexcept { return V {} + c; }
[[gnu::always_inline]] inline V lanesMin (V a, V b) noexcept { return a < b ? a : b; }
[[gnu::always_inline]] inline V lanesMax (V a, V b) noexcept { return a < b ? b : a; }
[[gnu::always_inline]] inline V lanesClamp (V x, V lo, V hi) noexcept { return lanesMin (lanesMax (x, lo), hi); }

// The log-spectral amplitude gain under speech presence (Ephraim and Malah 1985), as its natural
// logarithm: ln (xi / (1 + xi)) + E1(v) / 2, with the exponential integral E1 by Abramowitz and
// Stegun 5.1.53 below v = 1 and 5.1.56 above. Below 1, E1(v) = -ln v - 0.5772 + a polynomial in v,
// and ln v = ln wiener + ln gamma, so each side takes one logarithm, of wiener / gamma or of wiener:
// a selection before the logarithm leaves one per bin. expMinusV is e^-v, known already.
[[gnu::always_inline]] inline V lnSpectralAmplitudeGain (V wiener, V wienerOverGamma, V v, V expMinusV) noexcept
{
    const auto below = v < 1.0f;
    const V ln = kLn2 * fastLog2 (below ? wienerOverGamma : wiener);
    const V series =
        -0.57721566f
        + v * (0.99999193f + v * (-0.24991055f + v * (0.05519968f + v * (-0.00976004f + v * 0.00107857f))));
    const V tail = expMinusV * (v * v + 2.334733f * v + 0.250621f) / (v * (v * v + 3.330657f * v + 1.681534f));
    return below ? 0.5f * (ln + series) : ln + 0.5f * tail;
}

// Presence likelihood of an averaged a priori SNR: 0 at kAbsenceLowDb, 1 at kAbsenceHighDb, and
// straight between them (the paper goes by the logarithm; over these 5 dB the two differ by at most
// 0.15, and the straight line spares a logarithm per bin and window).
const float kAbsenceLow = powerOfDb (kAbsenceLowDb);
const float kAbsencePerUnit = 1.0f / (powerOfDb (kAbsenceHighDb) - kAbsenceLow);

template <typename T>
[[gnu::always_inline]] inline T likelihood (T average) noexcept
{
    const T share = (average - kAbsenceLow) * kAbsencePerUnit;
    if constexpr (std::is_same_v<T, float>)
        return std::clamp (share, 0.0f, 1.0f);
    else
        return lanesClamp (share, splat (0.0f), splat (1.0f));
}

// The speech presence probability for an a priori absence probability q and the likelihood term
// (1 + xi) e^-v is 1 / (1 + q / (1 - q) (1 + xi) e^-v) = (1 - q) / ((1 - q) + q (1 + xi) e^-v): the
// numerator and the denominator, so that two of them share one division.
struct Odds
{
    V numerator, denominator;
};

[[gnu::always_inline]] inline Odds presenceOdds (V absence, V likelihoodTerm) noexcept
{
    const V present = 1.0f - absence;
    return { present, present + absence * likelihoodTerm };
}

struct Frame
{
    const float* __restrict power;
    const float* __restrict spread; // the power smoothed over three bins
    float* __restrict smoothPower;
    float* __restrict runMinimum;
    const float* __restrict noise;
    const float* __restrict previousSpeech;
    const float* __restrict lastPresence;
    const float* __restrict givenPrior; // or null
    float* __restrict averagePrior;
    float* __restrict posterior;
    float* __restrict prior;
};

struct FrameKeeps
{
    float power, priorAbsent, priorPresent, average, priorMinimum;
};

// Smoothed power and its running minimum, a posteriori and a priori SNR, and the smoothed a
// priori SNR.
ORELLIN_HOT void estimate (const Frame& f, FrameKeeps keeps, int lanes)
{
    for (int k = 0; k < lanes; k += kLanes)
    {
        const V s = keeps.power * load16 (f.smoothPower + k) + (1.0f - keeps.power) * load16 (f.spread + k);
        store16 (f.smoothPower + k, s);
        store16 (f.runMinimum + k, lanesMin (load16 (f.runMinimum + k), s));
        const V gamma = (load16 (f.power + k) + kTiny) / load16 (f.noise + k);
        store16 (f.posterior + k, gamma);
        const V excess = lanesMax (gamma - 1.0f, splat (0.0f));
        const V priorKeep = keeps.priorAbsent + (keeps.priorPresent - keeps.priorAbsent) * load16 (f.lastPresence + k);
        const V xi =
            lanesMax (f.givenPrior != nullptr ? load16 (f.givenPrior + k)
                                              : priorKeep * load16 (f.previousSpeech + k) + (1.0f - priorKeep) * excess,
                      splat (keeps.priorMinimum));
        store16 (f.prior + k, xi);
        store16 (f.averagePrior + k, keeps.average * load16 (f.averagePrior + k) + (1.0f - keeps.average) * xi);
    }
}

struct Bins
{
    const float* __restrict power;
    const float* __restrict smoothPower;
    const float* __restrict posterior;
    const float* __restrict prior;
    const float* __restrict local;
    const float* __restrict global;
    const float* __restrict windowMinimum;
    const float* __restrict runMinimum;
    float* __restrict averagedNoise;
    float* __restrict noise;
    float* __restrict presence;  // speech presence probability
    float* __restrict lnPresent; // natural logarithm of the gain under speech presence
};

struct FrameSettings
{
    float frameLikelihood, noiseKeep;
};

// The speech presence and the gain under it, and the noise estimate for the next frame.
ORELLIN_HOT void presenceAndNoise (const Bins& g, FrameSettings settings, int lanes)
{
    for (int k = 0; k < lanes; k += kLanes)
    {
        const V xi = load16 (g.prior + k);
        const V gamma = load16 (g.posterior + k);
        const V presenceLikely =
            likelihood (load16 (g.local + k)) * likelihood (load16 (g.global + k)) * settings.frameLikelihood;
        const V absence = lanesMin (1.0f - presenceLikely, splat (kMostAbsence));

        // The gain under speech presence, at most 1. Its two ratios share one division.
        const V onePlusXi = 1.0f + xi;
        const V share = 1.0f / (onePlusXi * gamma);
        const V wienerOverGamma = xi * share;
        const V wiener = wienerOverGamma * gamma;
        const V v = lanesMax (xi * gamma * share * gamma, splat (1.0e-10f));
        const V expMinusV = fastExp2 (-kLog2e * v);
        store16 (g.lnPresent + k,
                 lanesMin (lnSpectralAmplitudeGain (wiener, wienerOverGamma, v, expMinusV), splat (0.0f)));

        // The noise's own judgement of absence (IMCRA): the power and the smoothed power against the
        // bias-corrected minimum.
        const V power = load16 (g.power + k) + kTiny;
        const V lowest = kMinimumBias * lanesMin (load16 (g.windowMinimum + k), load16 (g.runMinimum + k)) + kTiny;
        const V byPower =
            lanesClamp ((kPresentAbove - power / lowest) / (kPresentAbove - kAbsentBelow), splat (0.0f), splat (1.0f));
        const V noiseAbsence = load16 (g.smoothPower + k) < kSmoothPresentAbove * lowest ? byPower : splat (0.0f);

        // Speech presence probabilities for the gain and for the noise, over one division.
        const V likelihoodTerm = onePlusXi * expMinusV;
        const Odds forGain = presenceOdds (absence, likelihoodTerm);
        const Odds forNoise = presenceOdds (lanesMin (noiseAbsence, splat (0.999f)), likelihoodTerm);
        const V both = 1.0f / (forGain.denominator * forNoise.denominator);
        store16 (g.presence + k, forGain.numerator * forNoise.denominator * both);
        const V noisePresence = noiseAbsence >= 1.0f ? splat (0.0f) : forNoise.numerator * forGain.denominator * both;

        // The noise follows the power where speech is absent.
        const V keep = settings.noiseKeep + (1.0f - settings.noiseKeep) * noisePresence;
        const V averaged = keep * load16 (g.averagedNoise + k) + (1.0f - keep) * power;
        store16 (g.averagedNoise + k, averaged);
        store16 (g.noise + k, kAverageBias * averaged);
    }
}

struct Gains
{
    const float* __restrict presence; // with a zero either side
    const float* __restrict lnPresent;
    const float* __restrict posterior;
    float* __restrict heldPresence;
    float* __restrict previousSpeech;
    float* __restrict gain;
};

// The gains of the frame. A bin's speech presence probability is held to the larger of its two
// neighbours': speech, seen through the analysis window, spreads over neighbouring bins, so a
// presence that stands out from both is a noise bin that happened to peak, and opening the gain
// there alone would leave an isolated spectral peak (musical noise). The decision-directed estimate
// goes on from this frame's estimate of the voice, and its memory from the held presence.
ORELLIN_HOT void gainsOf (const Gains& g, float floorGain, int lanes)
{
    const float lnFloor = kLn2 * fastLog2 (floorGain);
    for (int k = 0; k < lanes; k += kLanes)
    {
        const V p =
            lanesMin (load16 (g.presence + k), lanesMax (load16 (g.presence + k - 1), load16 (g.presence + k + 1)));
        store16 (g.heldPresence + k, p);
        const V lnGain = p * load16 (g.lnPresent + k) + (1.0f - p) * lnFloor;
        const V gain = lanesClamp (fastExp2 (kLog2e * lnGain), splat (floorGain), splat (1.0f));
        store16 (g.gain + k, gain);
        store16 (g.previousSpeech + k, gain * gain * load16 (g.posterior + k));
    }
}

// One pass of the valley fill over the bins, from one array into another; the two end bins keep
// their value.
ORELLIN_HOT void fillValleys (const float* __restrict in, float* __restrict out, int bins)
{
    out[0] = in[0];
    int k = 1;
    for (; k + kLanes < bins; k += kLanes)
        store16 (out + k, lanesMax (load16 (in + k), 0.5f * (load16 (in + k - 1) + load16 (in + k + 1))));
    for (; k < bins - 1; ++k)
        out[k] = std::max (in[k], 0.5f * (in[k - 1] + in[k + 1]));
    out[bins - 1] = in[bins - 1];
}

// Sums of three neighbours, over [1, count - 1).
ORELLIN_HOT void sumThrees (const float* __restrict in, float* __restrict out, int count)
{
    int i = 1;
    for (; i + kLanes < count; i += kLanes)
        store16 (out + i, load16 (in + i - 1) + load16 (in + i) + load16 (in + i + 1));
    for (; i + 1 < count; ++i)
        out[i] = in[i - 1] + in[i] + in[i + 1];
}

// The local average is the centre's sum of three, the global one the sum of 2 * triples + 1 sums
// of three side by side; each divided by the number of real bins in its window.
struct Windows
{
    const float* __restrict centre; // sums of three, with a margin of 3 * triples + 1 either side
    const float* __restrict localShare;
    const float* __restrict globalShare;
    float* __restrict local;
    float* __restrict global;
};

ORELLIN_HOT void averageWindows (const Windows& w, int triples, int lanes)
{
    for (int k = 0; k < lanes; k += kLanes)
    {
        V sum = load16 (w.centre + k);
        store16 (w.local + k, sum * load16 (w.localShare + k) + kTiny);
        for (int m = 1; m <= triples; ++m)
            sum += load16 (w.centre + k - 3 * m) + load16 (w.centre + k + 3 * m);
        store16 (w.global + k, sum * load16 (w.globalShare + k) + kTiny);
    }
}

// Three-bin average, the edge bins taking their own value in place of the missing neighbour.
ORELLIN_HOT void spreadOver (const float* __restrict in, float* __restrict out, int bins)
{
    const int last = bins - 1;
    out[0] = 0.75f * in[0] + 0.25f * in[1];
    for (int k = 1; k < last; ++k)
        out[k] = 0.25f * in[k - 1] + 0.5f * in[k] + 0.25f * in[k + 1];
    out[last] = 0.25f * in[last - 1] + 0.75f * in[last];
}
} // namespace

int VoiceLaw::lanesFor (int bins) noexcept { return (bins + kLanes - 1) / kLanes * kLanes; }

void VoiceLaw::prepare (double sampleRate, int fftSize, int hop)
{
    bins = fftSize / 2 + 1;
    lanes = lanesFor (bins);
    const double frameSeconds = hop / sampleRate;
    const double binHz = sampleRate / fftSize;
    powerSmoothing = perFrame (kPowerSmoothingSeconds, frameSeconds);
    noiseSmoothing = perFrame (kNoiseAveragingSeconds, frameSeconds);
    priorWeight = perFrame (kPriorSeconds, frameSeconds);
    priorPresentWeight = perFrame (kPriorPresentSeconds, frameSeconds);
    presenceSmoothing = perFrame (kAbsenceSmoothingSeconds, frameSeconds);
    priorMinimum = powerOfDb (kPriorMinimumDb);
    subwindowFrames = std::max (1, static_cast<int> (std::lround (kMinimumWindowSeconds / kSubwindows / frameSeconds)));
    // The global window is 2 * globalTriples + 1 runs of three bins.
    globalTriples = std::max (1, static_cast<int> (std::lround ((kGlobalHz / binHz - 1.0) / 3.0)));
    bandFirst = std::clamp (static_cast<int> (std::lround (kBandLowHz / binHz)), 0, bins - 1);
    bandLast = std::clamp (static_cast<int> (std::lround (kBandHighHz / binHz)), bandFirst, bins - 1);
    seedMostBins = std::max (1, static_cast<int> (std::lround (kSeedMostHz / binHz)));
    fillFrames = std::max (0, fftSize / hop - 1);

    const auto n = size_t (lanes);
    for (auto* v : { &smoothPower,
                     &windowMinimum,
                     &runMinimum,
                     &averagedNoise,
                     &noisePower,
                     &previousSpeech,
                     &heldPresence,
                     &lnPresent,
                     &spread,
                     &posterior,
                     &prior,
                     &local,
                     &global,
                     &scratch })
        v->assign (n, 0.0f);
    subwindowMinima.assign (n * kSubwindows, 0.0f);
    // The presence of the frame sits between a zero either side, for the neighbours of the end bins.
    paddedPresence.assign (n + 2 * kLanes, 0.0f);

    // The smoothed a priori SNR and its sums of three sit between zeros that reach past either end
    // by a global window, so that the window sums need no edge cases; each average divides by the
    // number of real bins its window holds.
    margin = 3 * globalTriples + 1;
    paddedPrior.assign (n + 2 * size_t (margin), 0.0f);
    triples.assign (paddedPrior.size(), 0.0f);
    localShare.assign (n, 0.0f);
    globalShare.assign (n, 0.0f);
    const auto inside = [this] (int from, int to)
    { return std::max (0, std::min (to, bins - 1) - std::max (from, 0) + 1); };
    for (int k = 0; k < lanes; ++k)
    {
        const int span = 3 * globalTriples + 1;
        localShare[size_t (k)] = 1.0f / float (std::max (1, inside (k - 1, k + 1)));
        globalShare[size_t (k)] = 1.0f / float (std::max (1, inside (k - span, k + span)));
    }
    reset();
}

void VoiceLaw::reset() noexcept
{
    firstFrame = true;
    framesToFill = 0;
    framePresence = 0.0f;
    subwindowCount = 0;
}

void VoiceLaw::seed (const float* noiseEstimate) noexcept
{
    const auto n = size_t (lanes);
    float* average = paddedPrior.data() + margin;
    for (size_t k = 0; k < n; ++k)
    {
        const float noise = std::max (k < size_t (bins) ? noiseEstimate[k] : 1.0f, kTiny);
        noisePower[k] = smoothPower[k] = noise;
        averagedNoise[k] = noise / kAverageBias;
        runMinimum[k] = windowMinimum[k] = noise / kMinimumBias;
        previousSpeech[k] = 0.0f;
        heldPresence[k] = 0.0f;
        average[k] = k < size_t (bins) ? priorMinimum : 0.0f;
    }
    for (size_t row = 0; row < kSubwindows; ++row)
        std::copy (windowMinimum.begin(), windowMinimum.end(), subwindowMinima.begin() + long (row * n));
    subwindowCount = 0;
    firstFrame = false;
    framesToFill = 0;
}

void VoiceLaw::seedFromFrame (const float* power) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        const int half = std::clamp (static_cast<int> (kSeedShare * k), 1, seedMostBins);
        const int from = std::max (0, k - half), to = std::min (bins - 1, k + half);
        double sum = 0.0;
        for (int j = from; j <= to; ++j)
            sum += power[j];
        scratch[size_t (k)] = static_cast<float> (sum / (to - from + 1));
        if (!firstFrame)
            scratch[size_t (k)] = std::max (scratch[size_t (k)], noisePower[size_t (k)]);
    }
    const int left = firstFrame ? fillFrames : framesToFill - 1;
    seed (scratch.data());
    framesToFill = left;
}

void VoiceLaw::endSubwindow() noexcept
{
    // The oldest sub-window's minima make way for the one just ended.
    const auto n = size_t (lanes);
    std::move (subwindowMinima.begin() + long (n), subwindowMinima.end(), subwindowMinima.begin());
    std::copy (runMinimum.begin(), runMinimum.end(), subwindowMinima.end() - long (n));
    std::copy (subwindowMinima.begin(), subwindowMinima.begin() + long (n), windowMinimum.begin());
    for (size_t row = 1; row < kSubwindows; ++row)
        for (size_t k = 0; k < n; ++k)
            windowMinimum[k] = std::min (windowMinimum[k], subwindowMinima[row * n + k]);
    std::copy (smoothPower.begin(), smoothPower.end(), runMinimum.begin());
    subwindowCount = 0;
}

float VoiceLaw::judgeAbsence() noexcept
{
    float* average = paddedPrior.data() + margin;
    std::fill (average + bins, average + lanes, 0.0f); // lanes past the last bin hold no SNR
    sumThrees (paddedPrior.data(), triples.data(), int (paddedPrior.size()));
    averageWindows ({ triples.data() + margin, localShare.data(), globalShare.data(), local.data(), global.data() },
                    globalTriples,
                    lanes);

    return bandLikelihood (average);
}

float VoiceLaw::bandLikelihood (const float* snr) const noexcept
{
    float band = 0.0f;
    for (int k = bandFirst; k <= bandLast; ++k)
        band += snr[k];
    return likelihood (band / float (bandLast - bandFirst + 1));
}

void VoiceLaw::process (const float* power, float floorGain, float* gain, const float* priorSnr) noexcept
{
    if (firstFrame || framesToFill > 0)
        seedFromFrame (power);

    spreadOver (power, spread.data(), bins);
    estimate ({ power,
                spread.data(),
                smoothPower.data(),
                runMinimum.data(),
                noisePower.data(),
                previousSpeech.data(),
                heldPresence.data(),
                priorSnr,
                paddedPrior.data() + margin,
                posterior.data(),
                prior.data() },
              { powerSmoothing, priorWeight, priorPresentWeight, presenceSmoothing, priorMinimum },
              lanes);

    const float frameLikelihood = judgeAbsence();
    framePresence = bandLikelihood (prior.data());
    float* presence = paddedPresence.data() + kLanes;
    presenceAndNoise ({ power,
                        smoothPower.data(),
                        posterior.data(),
                        prior.data(),
                        local.data(),
                        global.data(),
                        windowMinimum.data(),
                        runMinimum.data(),
                        averagedNoise.data(),
                        noisePower.data(),
                        presence,
                        lnPresent.data() },
                      { frameLikelihood, noiseSmoothing },
                      lanes);
    presence[bins] = 0.0f; // the last bin's upper neighbour is no bin
    gainsOf (
        { presence, lnPresent.data(), posterior.data(), heldPresence.data(), previousSpeech.data(), scratch.data() },
        floorGain,
        lanes);

    static_assert (kValleyFills == 3); // the gains go to the scratch array, and back and forth to end here
    fillValleys (scratch.data(), gain, bins);
    fillValleys (gain, scratch.data(), bins);
    fillValleys (scratch.data(), gain, bins);

    if (++subwindowCount >= subwindowFrames)
        endSubwindow();
}
} // namespace tv
