/*
 * Builds a histogram of frames by level and averages its loud end on demand. add turns a frame's
 * levels into powers and sums them in the class of its level; frames and average both start at
 * loudestClass and pool the same span below it, so the count matches the frames averaged. The span
 * is chosen only when read, so a later, louder frame can push earlier quiet ones out of the
 * average.
 */
#include "dsp/LongTermSpectrum.h"

#include "share/CoarseSpectrum.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
// A frame's level: its mean power between 100 Hz and 10 kHz, where speech has its energy.
double frameLevelDb (const std::array<double, LongTermSpectrum::kPoints>& power)
{
    double sum = 0.0;
    int n = 0;
    for (int i = 0; i < LongTermSpectrum::kPoints; ++i)
    {
        const double f = CoarseSpectrum::pointFreq (i);
        if (f >= 100.0 && f <= 10000.0)
        {
            sum += power[size_t (i)];
            ++n;
        }
    }
    // The tiny offset keeps the logarithm finite: a frame of zero power gives -300 dB, which add
    // rejects as silence.
    return 10.0 * std::log10 (sum / n + 1.0e-30);
}
} // namespace

LongTermSpectrum::LongTermSpectrum() : classes (size_t (kClasses)) {}

void LongTermSpectrum::reset() { std::fill (classes.begin(), classes.end(), Class {}); }

void LongTermSpectrum::add (const float* levelsDb)
{
    std::array<double, kPoints> power {};
    for (int i = 0; i < kPoints; ++i)
    {
        const double db = double (levelsDb[i]);
        // Beyond what any signal publishes: taken as the floor, as a display would draw it.
        power[size_t (i)] = std::isfinite (db) ? std::pow (10.0, std::clamp (db, -200.0, 100.0) / 10.0) : 0.0;
    }
    const double level = frameLevelDb (power);
    // Written as a negation so that a NaN level is rejected too.
    if (!(level >= kSilenceDb))
        return;
    // The level is at least kSilenceDb here, so the cast rounds down: -62 dB gives 88 / 5 = 17.6,
    // class 17. Levels above the top edge share the last class.
    const int c = std::min (int ((level - kSilenceDb) / kClassDb), kClasses - 1);
    auto& into = classes[size_t (c)];
    for (int i = 0; i < kPoints; ++i)
        into.power[size_t (i)] += power[size_t (i)];
    ++into.count;
}

int LongTermSpectrum::loudestClass() const
{
    for (int c = kClasses - 1; c >= 0; --c)
        if (classes[size_t (c)].count > 0)
            return c;
    return -1;
}

int LongTermSpectrum::frames() const
{
    const int top = loudestClass();
    int n = 0;
    // The span is the top class and up to six below it: top 20 reads 14 to 20, top 3 reads 0 to 3.
    // With no frames top is -1, the loop does not run and the result is 0.
    for (int c = std::max (0, top - int (kGateDb / kClassDb)); c <= top; ++c)
        n += classes[size_t (c)].count;
    return n;
}

bool LongTermSpectrum::average (float* levelsDb) const
{
    const int top = loudestClass();
    if (top < 0)
        return false;
    std::array<double, kPoints> sum {};
    int n = 0;
    for (int c = std::max (0, top - int (kGateDb / kClassDb)); c <= top; ++c)
    {
        const auto& from = classes[size_t (c)];
        for (int i = 0; i < kPoints; ++i)
            sum[size_t (i)] += from.power[size_t (i)];
        n += from.count;
    }
    // Dividing the pooled power by the pooled count weights every frame equally, whatever its
    // class; n is above zero because the top class holds a frame.
    for (int i = 0; i < kPoints; ++i)
        levelsDb[i] = float (10.0 * std::log10 (sum[size_t (i)] / n + 1.0e-30));
    return true;
}
} // namespace tv
