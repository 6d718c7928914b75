#include "Measures.h"

#include "dsp/RealFft.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace tv::quality
{
namespace
{
constexpr double kBlockSeconds = 0.01;
// The active speech level as ITU-T P.56 defines it, on 10 ms blocks: the mean power of the blocks
// within 15.9 dB of it, found by iteration.
constexpr double kActiveMarginDb = 15.9;
// A pause is where the clean voice is this far below its active level: at the SNRs of interest
// the noise there outweighs what is left of the voice (a breath, the room) many times.
constexpr double kPauseBelowActiveDb = 30.0;
constexpr double kTiny = 1.0e-20;
// A word starts after this many blocks that are not active; its onset is the first five blocks.
constexpr int kQuietBeforeWord = 10;
constexpr int kOnsetBlocks = 5;

// The spectral figures' transform: 1024 points (21 ms at 48 kHz) with half overlap.
constexpr int kOrder = 10;
constexpr int kSize = 1 << kOrder;
constexpr int kHop = kSize / 2;
// A spectral peak counts as isolated when it tops all its neighbours (two bins either side, one
// frame either side) and stands this far above their mean: a tone that flickers up alone, as
// musical noise does. Noise has such peaks of its own, which a gain that is the same everywhere
// keeps; the count of peaks the input does not have says what the gain added.
constexpr double kPeakMarginDb = 6.0;
constexpr double kPeakLowHz = 100.0, kPeakHighHz = 12000.0;
// A peak of the output counts as added by the gain when the input there is not a peak even by a
// margin this much smaller: level wiggles of a dB or two, which merely tip a near-peak of the noise
// over the margin, are not musical noise.
constexpr double kAddedByDb = 3.0;
// Bands where the input's noise is this far below its loudest band hold no noise to leave peaks.
constexpr double kPeakBandRangeDb = 40.0;
constexpr double kLsdLowHz = 50.0, kLsdHighHz = 8000.0;
// Spectral valleys deeper than this below a frame's strongest voice bin count as this deep.
constexpr double kLsdFloorDb = 50.0;

double toDb (double power) { return 10.0 * std::log10 (power + kTiny); }

double sumSquares (const Signal& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double (x[i]) * x[i];
    return s;
}

// Power spectra of 1024-point Hann frames with half overlap; frame t starts at t * kHop.
std::vector<std::vector<double>> spectra (const Signal& x)
{
    tv::RealFft fft;
    fft.prepare (kOrder);
    std::vector<double> window (static_cast<size_t> (kSize));
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / kSize);

    std::vector<std::vector<double>> frames;
    for (size_t start = 0; start + size_t (kSize) <= x.size(); start += size_t (kHop))
    {
        for (size_t i = 0; i < size_t (kSize); ++i)
            fft.time()[i] = static_cast<float> (x[start + i] * window[i]);
        fft.forward();
        std::vector<double> power (size_t (kSize / 2 + 1));
        for (size_t k = 0; k < power.size(); ++k)
        {
            const double re = fft.spectrum()[2 * k], im = fft.spectrum()[2 * k + 1];
            power[k] = re * re + im * im;
        }
        frames.push_back (std::move (power));
    }
    return frames;
}

// Whether every block that frame t covers is of the kind asked.
bool frameIs (const std::vector<bool>& kind, int blockLength, size_t t)
{
    const size_t first = t * size_t (kHop) / size_t (blockLength);
    const size_t last = std::min (kind.size(), (t * size_t (kHop) + size_t (kSize) - 1) / size_t (blockLength) + 1);
    for (size_t b = first; b < last; ++b)
        if (!kind[b])
            return false;
    return first < last;
}

// The voice's level lost over a set of blocks: the least-squares gain of the clean voice in the
// output (the noise, uncorrelated with it, drops out of the projection), in dB.
double lossOver (const Take& take, const Blocks& blocks, const std::vector<bool>& chosen)
{
    double cross = 0.0, own = 0.0;
    const auto length = size_t (blocks.length);
    for (size_t b = 0; b < chosen.size(); ++b)
        if (chosen[b])
            for (size_t i = b * length; i < (b + 1) * length; ++i)
            {
                cross += double (take.noisyOut[i]) * take.cleanOut[i];
                own += double (take.cleanOut[i]) * take.cleanOut[i];
            }
    if (own <= 0.0)
        return 0.0;
    return -20.0 * std::log10 (std::max (cross / own, 1.0e-6));
}

double snr (const Signal& clean, const Signal& noisy)
{
    double voice = 0.0, rest = 0.0;
    for (size_t i = 0; i < clean.size(); ++i)
    {
        voice += double (clean[i]) * clean[i];
        const double e = double (noisy[i]) - clean[i];
        rest += e * e;
    }
    return toDb (voice) - toDb (rest);
}

double segmentalSnr (const Signal& clean, const Signal& noisy, const Blocks& blocks)
{
    const auto frame = size_t (2 * blocks.length);
    double sum = 0.0;
    int count = 0;
    for (size_t b = 0; b + 1 < blocks.active.size(); b += 2)
    {
        if (!blocks.active[b])
            continue;
        double voice = 0.0, rest = 0.0;
        for (size_t i = b * size_t (blocks.length); i < b * size_t (blocks.length) + frame; ++i)
        {
            voice += double (clean[i]) * clean[i];
            const double e = double (noisy[i]) - clean[i];
            rest += e * e;
        }
        sum += std::clamp (toDb (voice) - toDb (rest), -10.0, 35.0);
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

double logSpectralDistance (const Signal& clean, const Signal& noisy, const Blocks& blocks, double rate)
{
    const auto reference = spectra (clean);
    const auto test = spectra (noisy);
    const auto lo = size_t (std::ceil (kLsdLowHz * kSize / rate));
    const auto hi = std::min (size_t (kSize / 2), size_t (kLsdHighHz * kSize / rate));
    double sum = 0.0;
    int count = 0;
    for (size_t t = 0; t < reference.size(); ++t)
    {
        const size_t centre = (t * size_t (kHop) + size_t (kSize / 2)) / size_t (blocks.length);
        if (centre >= blocks.active.size() || !blocks.active[centre])
            continue;
        const auto& r = reference[t];
        const double floor =
            *std::max_element (r.begin() + long (lo), r.begin() + long (hi)) * std::pow (10.0, -kLsdFloorDb / 10.0);
        double squares = 0.0;
        for (size_t k = lo; k < hi; ++k)
        {
            const double d = toDb (std::max (r[k], floor)) - toDb (std::max (test[t][k], floor));
            squares += d * d;
        }
        sum += std::sqrt (squares / double (hi - lo));
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

struct Peaks
{
    double in = 0.0, out = 0.0, added = 0.0; // per second of pause
};

// Isolated spectral peaks in the pauses of the input and of the output, in the bands where the
// input has noise; added are the output's peaks where the input has none: the gain, not the noise,
// made them.
Peaks isolatedPeaks (const Signal& noisyIn, const Signal& noisyOut, const Blocks& blocks, double rate)
{
    const auto input = spectra (noisyIn);
    const auto output = spectra (noisyOut);
    const auto lo = std::max (size_t (2), size_t (kPeakLowHz * kSize / rate));
    const auto hi = std::min (size_t (kSize / 2 - 2), size_t (kPeakHighHz * kSize / rate));

    std::vector<bool> inPause (input.size());
    for (size_t t = 0; t < input.size(); ++t)
        inPause[t] = frameIs (blocks.pause, blocks.length, t);

    std::vector<double> noiseLevel (size_t (kSize / 2 + 1), 0.0);
    for (size_t t = 0; t < input.size(); ++t)
        if (inPause[t])
            for (size_t k = 0; k < noiseLevel.size(); ++k)
                noiseLevel[k] += input[t][k];
    const double loudest = *std::max_element (noiseLevel.begin() + long (lo), noiseLevel.begin() + long (hi));
    const double quietest = loudest * std::pow (10.0, -kPeakBandRangeDb / 10.0);
    const double margin = std::pow (10.0, kPeakMarginDb / 10.0);
    const double inputMargin = std::pow (10.0, (kPeakMarginDb - kAddedByDb) / 10.0);

    const auto isPeak = [] (const std::vector<std::vector<double>>& frames, size_t t, size_t k, double over)
    {
        const double p = frames[t][k];
        double sum = 0.0;
        for (size_t u = t - 1; u <= t + 1; ++u)
            for (size_t j = k - 2; j <= k + 2; ++j)
                if (u != t || j != k)
                {
                    if (frames[u][j] >= p)
                        return false;
                    sum += frames[u][j];
                }
        return p >= over * sum / 14.0;
    };

    int in = 0, out = 0, added = 0, counted = 0;
    for (size_t t = 1; t + 1 < input.size(); ++t)
    {
        if (!(inPause[t - 1] && inPause[t] && inPause[t + 1]))
            continue;
        ++counted;
        for (size_t k = lo; k <= hi; ++k)
        {
            if (loudest <= 0.0 || noiseLevel[k] <= quietest)
                continue;
            const bool peakOut = isPeak (output, t, k, margin);
            in += isPeak (input, t, k, margin) ? 1 : 0;
            out += peakOut ? 1 : 0;
            added += peakOut && !isPeak (input, t, k, inputMargin) ? 1 : 0;
        }
    }
    const double seconds = counted * kHop / rate;
    if (counted == 0)
        return {};
    return { in / seconds, out / seconds, added / seconds };
}
} // namespace

Blocks classify (const Signal& clean, double rate)
{
    Blocks blocks;
    blocks.length = std::max (1, static_cast<int> (std::lround (kBlockSeconds * rate)));
    const size_t count = clean.size() / size_t (blocks.length);
    double total = 0.0;
    for (size_t b = 0; b < count; ++b)
    {
        const auto from = b * size_t (blocks.length);
        const double power = sumSquares (clean, from, from + size_t (blocks.length)) / blocks.length;
        blocks.levelDb.push_back (toDb (power));
        total += power;
    }
    if (count == 0 || total <= 0.0)
        return blocks;

    double level = toDb (total / double (count));
    for (int pass = 0; pass < 50; ++pass)
    {
        double sum = 0.0;
        int active = 0;
        for (double l : blocks.levelDb)
            if (l > level - kActiveMarginDb)
            {
                sum += std::pow (10.0, l / 10.0);
                ++active;
            }
        const double next = toDb (sum / std::max (active, 1));
        if (std::abs (next - level) < 1.0e-3)
            break;
        level = next;
    }
    blocks.activeLevelDb = level;
    for (double l : blocks.levelDb)
    {
        blocks.active.push_back (l > level - kActiveMarginDb);
        blocks.pause.push_back (l < level - kPauseBelowActiveDb);
    }
    return blocks;
}

double activePower (const Signal& clean, double rate)
{
    const auto blocks = classify (clean, rate);
    return blocks.active.empty() ? 0.0 : std::pow (10.0, blocks.activeLevelDb / 10.0);
}

Scores measure (const Take& take)
{
    const auto blocks = classify (take.cleanIn, take.rate);
    const auto length = size_t (blocks.length);
    Scores s;

    s.snrIn = snr (take.cleanIn, take.noisyIn);
    s.snrOut = snr (take.cleanOut, take.noisyOut);
    s.segSnrIn = segmentalSnr (take.cleanIn, take.noisyIn, blocks);
    s.segSnrOut = segmentalSnr (take.cleanOut, take.noisyOut, blocks);
    s.lsdIn = logSpectralDistance (take.cleanIn, take.noisyIn, blocks, take.rate);
    s.lsdOut = logSpectralDistance (take.cleanOut, take.noisyOut, blocks, take.rate);

    // Levels over the pauses and the active blocks.
    const auto levelOver = [&] (const Signal& x, const std::vector<bool>& chosen)
    {
        double sum = 0.0;
        size_t n = 0;
        for (size_t b = 0; b < chosen.size(); ++b)
            if (chosen[b])
            {
                sum += sumSquares (x, b * length, (b + 1) * length);
                n += length;
            }
        return n > 0 ? toDb (sum / double (n)) : 0.0;
    };
    s.pauseLowered = levelOver (take.noisyIn, blocks.pause) - levelOver (take.noisyOut, blocks.pause);

    s.voiceLoss = lossOver (take, blocks, blocks.active);

    // The weakest tenth of the active blocks, by the clean voice's level.
    std::vector<size_t> active;
    for (size_t b = 0; b < blocks.active.size(); ++b)
        if (blocks.active[b])
            active.push_back (b);
    std::sort (active.begin(),
               active.end(),
               [&] (size_t a, size_t b) { return blocks.levelDb[a] < blocks.levelDb[b]; });
    std::vector<bool> weak (blocks.active.size(), false);
    for (size_t i = 0; i < std::max<size_t> (1, active.size() / 10) && i < active.size(); ++i)
        weak[active[i]] = true;
    s.weakVoiceLoss = lossOver (take, blocks, weak);

    std::vector<bool> onset (blocks.active.size(), false);
    int quiet = 0;
    for (size_t b = 0; b < blocks.active.size(); ++b)
    {
        if (blocks.active[b] && quiet >= kQuietBeforeWord)
            for (size_t k = b; k < std::min (onset.size(), b + kOnsetBlocks); ++k)
                onset[k] = true;
        quiet = blocks.active[b] ? 0 : quiet + 1;
    }
    s.onsetLoss = lossOver (take, blocks, onset);

    s.voiceToPauseIn = levelOver (take.cleanIn, blocks.active) - levelOver (take.noisyIn, blocks.pause);
    s.voiceToPauseOut =
        levelOver (take.cleanOut, blocks.active) - s.voiceLoss - levelOver (take.noisyOut, blocks.pause);

    const auto peaks = isolatedPeaks (take.noisyIn, take.noisyOut, blocks, take.rate);
    s.peaksIn = peaks.in;
    s.peaksOut = peaks.out;
    s.peaksAdded = peaks.added;
    return s;
}
} // namespace tv::quality
