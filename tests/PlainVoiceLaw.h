#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace tv::test
{
// The Voice noise law in its plain form: one bin at a time, a branch where the method has one,
// double precision and the library's exponential integral, logarithm and exponential: the
// reference the vector form in tv::VoiceLaw is held to.
class PlainVoiceLaw
{
public:
    void prepare (double sampleRate, int fftSize, int hop)
    {
        bins = fftSize / 2 + 1;
        const double frame = hop / sampleRate, binHz = sampleRate / fftSize;
        const auto perFrame = [frame] (double seconds) { return std::exp (-frame / seconds); };
        powerKeep = perFrame (0.02);
        noiseKeep = perFrame (0.16);
        priorKeep = perFrame (0.15);
        priorPresentKeep = perFrame (0.08);
        averageKeep = perFrame (0.022);
        subwindowFrames = std::max (1, int (std::lround (0.8 / 4 / frame)));
        globalHalfWidth = 3 * std::max (1, int (std::lround ((470.0 / binHz - 1.0) / 3.0))) + 1;
        bandFirst = std::clamp (int (std::lround (100.0 / binHz)), 0, bins - 1);
        bandLast = std::clamp (int (std::lround (4000.0 / binHz)), bandFirst, bins - 1);
        seedMostBins = std::max (1, int (std::lround (750.0 / binHz)));
        fillFrames = fftSize / hop - 1;
        for (auto* v : { &smooth, &windowMinimum, &runMinimum, &averaged, &noise, &previous, &average, &held })
            v->assign (size_t (bins), 0.0);
        minima.assign (4, std::vector<double> (size_t (bins), 0.0));
        first = true;
        count = 0;
        toFill = 0;
    }

    void process (const float* power, float floorGain, float* gain)
    {
        const auto n = size_t (bins);
        // The first frame with sound and the ones after it that still hold what came before it each
        // seed again, from the power averaged over the bins within a quarter of the bin's frequency,
        // or the estimate so far where that is larger.
        if (first || toFill > 0)
        {
            toFill = first ? fillFrames : toFill - 1;
            std::vector<double> seedPower (n);
            for (size_t k = 0; k < n; ++k)
            {
                const int half = std::clamp (int (0.25 * double (k)), 1, seedMostBins);
                const int lo = std::max (0, int (k) - half), hi = std::min (bins - 1, int (k) + half);
                for (int j = lo; j <= hi; ++j)
                    seedPower[k] += power[j];
                seedPower[k] /= hi - lo + 1;
                if (!first)
                    seedPower[k] = std::max (seedPower[k], noise[k]);
            }
            seed (seedPower);
        }
        std::vector<double> gamma (n), xi (n), out (n), presence (n), lnPresent (n);
        for (size_t k = 0; k < n; ++k)
        {
            const size_t lo = k == 0 ? 0 : k - 1, hi = std::min (k + 1, n - 1);
            const double spread = 0.25 * power[lo] + 0.5 * power[k] + 0.25 * power[hi];
            smooth[k] = powerKeep * smooth[k] + (1.0 - powerKeep) * spread;
            runMinimum[k] = std::min (runMinimum[k], smooth[k]);
            gamma[k] = (power[k] + kTiny) / noise[k];
            // The memory of the decision-directed estimate is shorter where speech was present.
            const double keep = priorKeep + (priorPresentKeep - priorKeep) * held[k];
            xi[k] = std::max (keep * previous[k] + (1.0 - keep) * std::max (gamma[k] - 1.0, 0.0), kPriorMinimum);
            average[k] = averageKeep * average[k] + (1.0 - averageKeep) * xi[k];
        }
        const auto bandLikelihood = [&] (const std::vector<double>& snr)
        {
            double band = 0.0;
            for (int k = bandFirst; k <= bandLast; ++k)
                band += snr[size_t (k)];
            return likelihood (band / (bandLast - bandFirst + 1));
        };
        const double frameLikely = bandLikelihood (average);
        speechPresence = bandLikelihood (xi);

        for (size_t k = 0; k < n; ++k)
        {
            const double absence =
                std::min (1.0 - likelihood (mean (k, 1)) * likelihood (mean (k, globalHalfWidth)) * frameLikely, 0.99);
            const double wiener = xi[k] / (1.0 + xi[k]);
            const double v = std::max (gamma[k] * wiener, 1.0e-10);
            const double e1 = -std::expint (-v);
            lnPresent[k] = std::min (std::log (wiener) + 0.5 * e1, 0.0);
            const double likelihoodTerm = (1.0 + xi[k]) * std::exp (-v);
            presence[k] = 1.0 / (1.0 + absence / (1.0 - absence) * likelihoodTerm);

            const double lowest = kMinimumBias * std::min (windowMinimum[k], runMinimum[k]) + kTiny;
            const double ratio = (power[k] + kTiny) / lowest;
            double noiseAbsence = ratio <= 1.0 ? 1.0 : std::max (0.0, (3.0 - ratio) / 2.0);
            if (smooth[k] >= 1.67 * lowest)
                noiseAbsence = 0.0;
            double noisePresence = 0.0;
            if (noiseAbsence < 1.0)
            {
                const double q = std::min (noiseAbsence, 0.999);
                noisePresence = 1.0 / (1.0 + q / (1.0 - q) * likelihoodTerm);
            }
            const double keep = noiseKeep + (1.0 - noiseKeep) * noisePresence;
            averaged[k] = keep * averaged[k] + (1.0 - keep) * (power[k] + kTiny);
            noise[k] = kAverageBias * averaged[k];
        }

        // The presence held to the larger of its neighbours' (none past either end), and the gain.
        for (size_t k = 0; k < n; ++k)
        {
            const double below = k > 0 ? presence[k - 1] : 0.0, above = k + 1 < n ? presence[k + 1] : 0.0;
            held[k] = std::min (presence[k], std::max (below, above));
            out[k] = std::clamp (std::exp (held[k] * lnPresent[k] + (1.0 - held[k]) * std::log (floorGain)),
                                 double (floorGain),
                                 1.0);
            previous[k] = out[k] * out[k] * gamma[k];
        }

        // Three passes of filling narrow valleys of the gain; the end bins keep theirs.
        for (int pass = 0; pass < 3; ++pass)
        {
            auto filled = out;
            for (size_t k = 1; k + 1 < n; ++k)
                filled[k] = std::max (out[k], 0.5 * (out[k - 1] + out[k + 1]));
            out = filled;
        }
        for (size_t k = 0; k < n; ++k)
            gain[k] = float (out[k]);

        if (++count >= subwindowFrames)
        {
            minima.erase (minima.begin());
            minima.push_back (runMinimum);
            for (size_t k = 0; k < n; ++k)
            {
                windowMinimum[k] = minima[0][k];
                for (const auto& row : minima)
                    windowMinimum[k] = std::min (windowMinimum[k], row[k]);
            }
            runMinimum = smooth;
            count = 0;
        }
    }

    // The presence likelihood of the last frame's a priori SNR averaged over the voice band.
    double speechPresence = 0.0;

private:
    static constexpr double kTiny = 1.0e-20, kMinimumBias = 2.54, kAverageBias = 1.47;
    static constexpr double kPriorMinimum = 0.01; // -20 dB

    static double likelihood (double average)
    {
        const double low = std::pow (10.0, -0.8), high = std::pow (10.0, -0.3); // -8 and -3 dB
        return std::clamp ((average - low) / (high - low), 0.0, 1.0);
    }

    // Mean of the smoothed a priori SNR over the bins within half of k.
    double mean (size_t k, int half) const
    {
        const int lo = std::max (0, int (k) - half), hi = std::min (bins - 1, int (k) + half);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += average[size_t (j)];
        return sum / (hi - lo + 1) + kTiny;
    }

    void seed (const std::vector<double>& power)
    {
        for (size_t k = 0; k < size_t (bins); ++k)
        {
            const double level = std::max (power[k], kTiny);
            noise[k] = smooth[k] = level;
            averaged[k] = level / kAverageBias;
            runMinimum[k] = windowMinimum[k] = level / kMinimumBias;
            previous[k] = 0.0;
            held[k] = 0.0;
            average[k] = kPriorMinimum;
        }
        for (auto& row : minima)
            row = windowMinimum;
        first = false;
        count = 0;
    }

    int bins = 0, subwindowFrames = 1, globalHalfWidth = 1, bandFirst = 0, bandLast = 0, count = 0;
    int seedMostBins = 1, fillFrames = 0, toFill = 0;
    double powerKeep = 0, noiseKeep = 0, priorKeep = 0, priorPresentKeep = 0, averageKeep = 0;
    bool first = true;
    std::vector<double> smooth, windowMinimum, runMinimum, averaged, noise, previous, average, held;
    std::vector<std::vector<double>> minima;
};
} // namespace tv::test
