/*
 * Designs filter coefficients and evaluates a section's frequency response. Each design starts
 * from the frequency as a fraction of the sample rate, works out unnormalised terms in double and
 * ends in setCoefficients, which divides by a0. The peaking and shelf versions that take a
 * frequency only compute the trigonometry and hand over to the versions that take it ready made.
 * Sample rate and q are divisors and must be positive.
 */
#include "dsp/Biquad.h"

#include "dsp/DspMath.h"

#include <cmath>
#include <numbers>

namespace tv
{
Biquad::Trig Biquad::Trig::at (double fs, double freq) noexcept
{
    // A quarter of the sample rate, such as 12 kHz at 48 kHz, gives pi / 2, so c is 0 and s is 1.
    const double w0 = 2.0 * std::numbers::pi * freq / fs;
    return { std::cos (w0), std::sin (w0) };
}

std::complex<double> Biquad::response (double f, double fs) const noexcept
{
    const double w = 2.0 * std::numbers::pi * f / fs;
    // The transfer function is evaluated on the unit circle, where a delay of one sample is a turn
    // by -w. It uses the stored float coefficients, so their rounding shows in the result.
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    return (double (b0) + double (b1) * z1 + double (b2) * z2) / (1.0 + double (a1) * z1 + double (a2) * z2);
}

void Biquad::peaking (double fs, double freq, double q, double gainDb) noexcept
{
    peaking (Trig::at (fs, freq), q, gainDb);
}

void Biquad::peaking (const Trig& t, double q, double gainDb) noexcept
{
    const auto [c, s] = t;
    // A is the square root of the linear gain, because the response at freq is A * A: 6 dB gives A
    // = 1.41 and a peak of 2. At 0 dB numerator and denominator are equal and the section passes
    // the signal unchanged.
    const double A = dbToGain (0.5 * gainDb);
    const double alpha = s / (2.0 * q);
    setCoefficients (1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A);
}

void Biquad::lowShelf (double fs, double freq, double gainDb) noexcept { lowShelf (Trig::at (fs, freq), gainDb); }

void Biquad::lowShelf (const Trig& t, double gainDb) noexcept
{
    const auto [c, s] = t;
    const double A = dbToGain (0.5 * gainDb);
    // This is 2 * sqrt(A) * alpha with q fixed at 1 / sqrt(2), the steepest shelf that does not
    // overshoot. The gain is A * A at 0 Hz and 1 at Nyquist.
    const double beta = 2.0 * std::sqrt (A) * s / std::numbers::sqrt2;
    setCoefficients (A * ((A + 1.0) - (A - 1.0) * c + beta),
                     2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                     A * ((A + 1.0) - (A - 1.0) * c - beta),
                     (A + 1.0) + (A - 1.0) * c + beta,
                     -2.0 * ((A - 1.0) + (A + 1.0) * c),
                     (A + 1.0) + (A - 1.0) * c - beta);
}

void Biquad::highShelf (double fs, double freq, double gainDb) noexcept { highShelf (Trig::at (fs, freq), gainDb); }

void Biquad::highShelf (const Trig& t, double gainDb) noexcept
{
    const auto [c, s] = t;
    const double A = dbToGain (0.5 * gainDb);
    const double beta = 2.0 * std::sqrt (A) * s / std::numbers::sqrt2;
    // The low shelf mirrored in frequency: the sign of c and of both middle coefficients is
    // flipped, so the gain is 1 at 0 Hz and A * A at Nyquist.
    setCoefficients (A * ((A + 1.0) + (A - 1.0) * c + beta),
                     -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                     A * ((A + 1.0) + (A - 1.0) * c - beta),
                     (A + 1.0) - (A - 1.0) * c + beta,
                     2.0 * ((A - 1.0) - (A + 1.0) * c),
                     (A + 1.0) - (A - 1.0) * c - beta);
}

void Biquad::highPass (double fs, double freq, double q) noexcept
{
    const auto [c, s] = Trig::at (fs, freq);
    const double alpha = s / (2.0 * q);
    // The numerator sums to zero at 0 Hz, so a constant offset is blocked; the gain is 1 at
    // Nyquist and q at freq.
    setCoefficients ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::lowPass (double fs, double freq, double q) noexcept
{
    const auto [c, s] = Trig::at (fs, freq);
    const double alpha = s / (2.0 * q);
    setCoefficients ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::bandPass (double fs, double freq, double q) noexcept
{
    const auto [c, s] = Trig::at (fs, freq);
    const double alpha = s / (2.0 * q);
    // The gain at freq is 1 whatever q is; q only sets the width.
    setCoefficients (alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
}

void Biquad::air (double fs, double freq, double gainDb) noexcept
{
    // freq must stay below fs / 2: the tangent grows without bound there and turns negative above
    // it, which makes the section unstable.
    airFromTan (std::tan (std::numbers::pi * freq / fs), gainDb);
}

void Biquad::airFromTan (double g, double gainDb) noexcept
{
    const double V = std::pow (10.0, std::abs (gainDb) / 20.0);
    // The tenth applies to the linear gain above 1: V = 2 gives 1.1 at 0 Hz and 2 at Nyquist.
    const double h = (1.0 + 0.1 * (V - 1.0)) * g;

    // A cut swaps numerator and denominator of the boost, so equal amounts up and down cancel
    // exactly.
    if (gainDb >= 0.0)
        setCoefficients (h + V, h - V, 0.0, 1.0 + g, g - 1.0, 0.0);
    else
        setCoefficients (1.0 + g, g - 1.0, 0.0, h + V, h - V, 0.0);
}
} // namespace tv
