#include "dsp/EqMatch.h"

#include "share/CoarseSpectrum.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tv
{
namespace
{
using Curve = std::array<double, EqMatch::kPoints>;

constexpr double kBasisGainDb = 6.0;
// How close differences must be to count as the same level.
constexpr double kAgreeDb = 3.0;
// A mean level below this is digital silence, not a microphone.
constexpr double kSilenceDb = -150.0;
constexpr double kMinImprovementDb = 0.1;
// Weight of the gains' own size against the residual (in squared dB summed over the points): it
// keeps two overlapping bands from pulling against each other, and costs a single band a few
// percent of its gain.
constexpr double kRidge = 1.0;
// A candidate of the same shape as a chosen band closer than this (in octaves) is not taken: two
// such bands would do one band's work.
constexpr double kMinSpacingOctaves = 0.5;
constexpr double kMinGainDb = 0.2;
constexpr int kRefineSteps = 8;
// Points per octave of the 160-point axis, and the smoothing's half width in points (1/6 octave).
const double kPointsPerOctave = (EqMatch::kPoints - 1) / std::log2 (20000.0 / 30.0);
const int kSmoothHalfWidth = int (std::lround (kPointsPerOctave / 6.0));

double bandDb (const EqMatch::Band& band, double freq, double sampleRate)
{
    Biquad sections[FreeEq::kMaxSections];
    const int n = FreeEq::design (sections, band.type, sampleRate, band.freq, band.q, band.gainDb);
    double db = 0.0;
    for (int k = 0; k < n; ++k)
        db += 20.0 * std::log10 (std::abs (sections[k].response (freq, sampleRate)) + 1.0e-12);
    return db;
}

Curve curveOf (const EqMatch::Band& band, double sampleRate)
{
    Curve c {};
    for (int i = 0; i < EqMatch::kPoints; ++i)
        c[size_t (i)] = bandDb (band, CoarseSpectrum::pointFreq (i), sampleRate);
    return c;
}

std::vector<EqMatch::Band> candidates (const EqMatch::Options& o)
{
    std::vector<EqMatch::Band> out;
    const auto inside = [&o] (double f) { return f >= o.lowHz && f <= o.highHz; };
    // Third-octave centres from 100 Hz to 12.5 kHz.
    for (int k = 0; k <= 21; ++k)
    {
        const double centre = 100.0 * std::pow (2.0, k / 3.0);
        if (inside (centre))
            for (const double q : { 0.7, 1.4, 2.8 })
                out.push_back ({ FreeEq::bell, std::round (centre), kBasisGainDb, q });
    }
    for (const double f : { 100.0, 150.0, 200.0, 300.0 })
        if (inside (f))
            out.push_back ({ FreeEq::lowShelf, f, kBasisGainDb, 0.71 });
    for (const double f : { 3000.0, 5000.0, 8000.0, 12000.0 })
        if (inside (f))
            out.push_back ({ FreeEq::highShelf, f, kBasisGainDb, 0.71 });
    return out;
}

// Solves the small symmetric system a x = b (n unknowns, row-major) by Gaussian elimination with
// partial pivoting.
std::vector<double> solve (std::vector<double> a, std::vector<double> b, int n)
{
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::abs (a[size_t (r * n + col)]) > std::abs (a[size_t (pivot * n + col)]))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap (a[size_t (col * n + k)], a[size_t (pivot * n + k)]);
        std::swap (b[size_t (col)], b[size_t (pivot)]);
        const double d = a[size_t (col * n + col)];
        if (std::abs (d) < 1.0e-300)
            continue;
        for (int r = col + 1; r < n; ++r)
        {
            const double factor = a[size_t (r * n + col)] / d;
            for (int k = col; k < n; ++k)
                a[size_t (r * n + k)] -= factor * a[size_t (col * n + k)];
            b[size_t (r)] -= factor * b[size_t (col)];
        }
    }
    std::vector<double> x (size_t (n), 0.0);
    for (int r = n - 1; r >= 0; --r)
    {
        double s = b[size_t (r)];
        for (int k = r + 1; k < n; ++k)
            s -= a[size_t (r * n + k)] * x[size_t (k)];
        const double d = a[size_t (r * n + r)];
        x[size_t (r)] = std::abs (d) < 1.0e-300 ? 0.0 : s / d;
    }
    return x;
}

// The step x of the gains (now at gains, empty for zero) that minimises |target - columns x|^2 +
// kRidge |gains + x|^2.
std::vector<double>
    leastSquares (const std::vector<const Curve*>& columns, const Curve& target, const std::vector<double>& gains = {})
{
    const int n = int (columns.size());
    std::vector<double> a (size_t (n * n), 0.0), b (size_t (n), 0.0);
    for (int r = 0; r < n; ++r)
    {
        const auto& cr = *columns[size_t (r)];
        for (int c = r; c < n; ++c)
        {
            const auto& cc = *columns[size_t (c)];
            const double dot = std::inner_product (cr.begin(), cr.end(), cc.begin(), 0.0);
            a[size_t (r * n + c)] = a[size_t (c * n + r)] = dot;
        }
        a[size_t (r * n + r)] += kRidge;
        b[size_t (r)] = std::inner_product (cr.begin(), cr.end(), target.begin(), 0.0)
                        - (gains.empty() ? 0.0 : kRidge * gains[size_t (r)]);
    }
    return solve (std::move (a), std::move (b), n);
}

double rms (const Curve& c)
{
    return std::sqrt (std::inner_product (c.begin(), c.end(), c.begin(), 0.0) / EqMatch::kPoints);
}

Curve residualOf (const Curve& target, const std::vector<const Curve*>& columns, const std::vector<double>& gains)
{
    Curve r = target;
    for (size_t j = 0; j < columns.size(); ++j)
        for (size_t i = 0; i < r.size(); ++i)
            r[i] -= gains[j] * (*columns[j])[i];
    return r;
}

// Step 4: Gauss-Newton on the exact responses, gains held inside the limit.
void refine (std::vector<EqMatch::Band>& bands, const Curve& target, const EqMatch::Options& o)
{
    const int n = int (bands.size());
    for (int step = 0; step < kRefineSteps; ++step)
    {
        Curve residual = target;
        std::vector<Curve> slopes (static_cast<size_t> (n));
        for (int j = 0; j < n; ++j)
        {
            auto& band = bands[size_t (j)];
            const auto now = curveOf (band, o.sampleRate);
            auto up = band, down = band;
            up.gainDb += 0.05;
            down.gainDb -= 0.05;
            const auto hi = curveOf (up, o.sampleRate), lo = curveOf (down, o.sampleRate);
            for (size_t i = 0; i < residual.size(); ++i)
            {
                residual[i] -= now[i];
                slopes[size_t (j)][i] = (hi[i] - lo[i]) / 0.1;
            }
        }
        std::vector<const Curve*> columns;
        for (const auto& s : slopes)
            columns.push_back (&s);
        std::vector<double> gains;
        for (const auto& band : bands)
            gains.push_back (band.gainDb);
        const auto delta = leastSquares (columns, residual, gains);
        double moved = 0.0;
        for (int j = 0; j < n; ++j)
        {
            auto& g = bands[size_t (j)].gainDb;
            const double next = std::clamp (g + delta[size_t (j)], -o.maxGainDb, o.maxGainDb);
            moved = std::max (moved, std::abs (next - g));
            g = next;
        }
        if (moved < 0.01)
            break;
    }
}
} // namespace

std::array<double, EqMatch::kPoints> EqMatch::target (const float* ownDb, const float* referenceDb, const Options& o)
{
    Curve difference {};
    std::array<bool, kPoints> inside {};
    double ownEnergy = 0.0, referenceEnergy = 0.0;
    for (int i = 0; i < kPoints; ++i)
    {
        const double own = std::isfinite (ownDb[i]) ? double (ownDb[i]) : -200.0;
        const double ref = std::isfinite (referenceDb[i]) ? double (referenceDb[i]) : -200.0;
        difference[size_t (i)] = ref - own;
        const double f = CoarseSpectrum::pointFreq (i);
        inside[size_t (i)] = f >= o.lowHz && f <= o.highHz;
        if (inside[size_t (i)])
        {
            ownEnergy += std::pow (10.0, own / 10.0);
            referenceEnergy += std::pow (10.0, ref / 10.0);
        }
    }

    // Either spectrum silent in the range: there is no tone to compare.
    Curve out {};
    const int points = int (std::count (inside.begin(), inside.end(), true));
    const double silence = points * std::pow (10.0, kSilenceDb / 10.0);
    if (!(ownEnergy > silence && referenceEnergy > silence))
        return out;
    std::vector<double> smoothed;
    for (int i = 0; i < kPoints; ++i)
    {
        if (!inside[size_t (i)])
            continue;
        // Smoothed over the points of the range only, so the edges do not reach outside it.
        double sum = 0.0;
        int n = 0;
        for (int k = std::max (0, i - kSmoothHalfWidth); k <= std::min (kPoints - 1, i + kSmoothHalfWidth); ++k)
            if (inside[size_t (k)])
            {
                sum += difference[size_t (k)];
                ++n;
            }
        out[size_t (i)] = sum / n;
        smoothed.push_back (sum / n);
    }

    // The level difference is the level at which the largest part of the range agrees: the middle
    // of the densest cluster of differences (kAgreeDb wide). Where one microphone differs only in
    // its highs or its lows, the rest keeps its level.
    std::sort (smoothed.begin(), smoothed.end());
    size_t first = 0, best = 0, bestCount = 0;
    for (size_t last = 0; last < smoothed.size(); ++last)
    {
        while (smoothed[last] - smoothed[first] > kAgreeDb)
            ++first;
        if (last - first + 1 > bestCount)
        {
            bestCount = last - first + 1;
            best = first;
        }
    }
    const double levelDb = smoothed[best + bestCount / 2];
    for (int i = 0; i < kPoints; ++i)
        if (inside[size_t (i)])
            out[size_t (i)] = std::clamp (out[size_t (i)] - levelDb, -2.0 * o.maxGainDb, 2.0 * o.maxGainDb);
    return out;
}

std::vector<EqMatch::Band> EqMatch::fit (const float* ownDb, const float* referenceDb, int maxBands, const Options& o)
{
    const auto goal = target (ownDb, referenceDb, o);
    const auto pool = candidates (o);
    if (maxBands <= 0 || pool.empty())
        return {};

    std::vector<Curve> basis;
    basis.reserve (pool.size());
    for (const auto& c : pool)
    {
        auto unit = curveOf (c, o.sampleRate);
        for (auto& v : unit)
            v /= kBasisGainDb;
        basis.push_back (unit);
    }

    // Step 3: greedy selection.
    std::vector<int> chosen;
    std::vector<double> gains;
    double best = rms (goal);
    while (int (chosen.size()) < maxBands)
    {
        int pick = -1;
        double pickRms = best;
        std::vector<double> pickGains;
        for (int c = 0; c < int (pool.size()); ++c)
        {
            const auto crowded = [&] (int k)
            {
                const auto &a = pool[size_t (k)], &b = pool[size_t (c)];
                return a.type == b.type && std::abs (std::log2 (a.freq / b.freq)) < kMinSpacingOctaves;
            };
            if (std::any_of (chosen.begin(), chosen.end(), crowded))
                continue;
            std::vector<const Curve*> columns;
            for (const int k : chosen)
                columns.push_back (&basis[size_t (k)]);
            columns.push_back (&basis[size_t (c)]);
            auto g = leastSquares (columns, goal);
            for (auto& x : g)
                x = std::clamp (x, -o.maxGainDb, o.maxGainDb);
            const double r = rms (residualOf (goal, columns, g));
            if (r < pickRms)
            {
                pick = c;
                pickRms = r;
                pickGains = std::move (g);
            }
        }
        if (pick < 0 || best - pickRms < kMinImprovementDb)
            break;
        chosen.push_back (pick);
        gains = std::move (pickGains);
        best = pickRms;
    }

    std::vector<Band> bands;
    for (size_t j = 0; j < chosen.size(); ++j)
    {
        auto band = pool[size_t (chosen[j])];
        band.gainDb = gains[j];
        bands.push_back (band);
    }
    refine (bands, goal, o);

    std::vector<Band> out;
    for (auto band : bands)
    {
        band.gainDb = std::round (band.gainDb * 10.0) / 10.0;
        if (std::abs (band.gainDb) >= kMinGainDb)
            out.push_back (band);
    }
    std::sort (out.begin(), out.end(), [] (const Band& a, const Band& b) { return a.freq < b.freq; });
    return out;
}

double EqMatch::responseDb (const std::vector<Band>& bands, double freq, double sampleRate)
{
    double db = 0.0;
    for (const auto& band : bands)
        db += bandDb (band, freq, sampleRate);
    return db;
}
} // namespace tv
