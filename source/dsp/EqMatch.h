#pragma once

#include "dsp/FreeEq.h"

#include <array>
#include <vector>

namespace tv
{
// Mic matching: equaliser bands that give one microphone the tone of another, from the long-term
// spectra of both (the 160 coarse levels, see LongTermSpectrum).
//
// The method, a least-squares fit of band gains on a fixed set of band shapes:
//  1. Target. The difference reference - own at each of the 160 points, smoothed over a third of
//     an octave, less the overall level difference: the level at which the largest part of the
//     range agrees (the densest 3 dB wide cluster of the differences), so that where a microphone
//     differs only in its highs or its lows the rest keeps its level. Matching evens out tone; a
//     level difference is the fader's job. Inside the range (80 Hz to 16 kHz by default) the bands should add the
//     target; outside it they should add nothing, so those points ask for 0 dB and hold shelves and
//     wide bells back from the extremes.
//  2. Candidates. Bells at the third-octave centres inside the range at three widths (Q 0.7, 1.4
//     and 2.8), low shelves at 100 to 300 Hz and high shelves at 3 to 12 kHz. A band's effect in
//     dB is nearly proportional to its gain, so each candidate is represented by its response at
//     +6 dB divided by 6, computed with the equaliser's own design function.
//  3. Selection. Greedy: each step adds the candidate whose least-squares gains (with those already
//     chosen) leave the smallest residual, until the free bands are used up or another band would
//     improve the fit by less than 0.1 dB RMS. The least squares carry a small penalty on the
//     gains' size, and a candidate within half an octave of a chosen band of its shape is passed
//     over, so that no two bands pull against each other.
//  4. Refinement. A few Gauss-Newton steps on the exact responses of the chosen bands, each gain
//     held within +/-maxGainDb; then gains are rounded to the parameter's 0.1 dB steps and bands
//     that would add less than 0.2 dB are left out.
class EqMatch
{
public:
    static constexpr int kPoints = 160;

    struct Band
    {
        int type = FreeEq::bell;
        double freq = 1000.0;
        double gainDb = 0.0;
        double q = 1.0;
    };

    struct Options
    {
        double lowHz = 80.0;
        double highHz = 16000.0;
        double maxGainDb = 12.0;
        double sampleRate = 48000.0; // the rate the bands are designed at
    };

    // At most maxBands bands, sorted by frequency; none when the spectra already agree or the
    // range holds no point.
    static std::vector<Band> fit (const float* ownDb, const float* referenceDb, int maxBands, const Options& options);

    // The tone difference the fit aims at (step 1), 0 outside the range.
    static std::array<double, kPoints> target (const float* ownDb, const float* referenceDb, const Options& options);

    // What a set of bands adds at a frequency, in dB.
    static double responseDb (const std::vector<Band>& bands, double freq, double sampleRate);
};
} // namespace tv
