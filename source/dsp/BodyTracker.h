#pragma once

#include "dsp/Biquad.h"

namespace tv
{
// The "Body" stage: a band-pass at the voice's fundamental region, added back with a boost that
// backs off while the band sits well above its own slowly tracked level, so that the boost does not
// pile up on loud passages.
struct BodyTracker
{
    // Per-block values derived from the amount and the automix value.
    struct Settings
    {
        float amount = 0.0f; // dB
        float kneeOffset = 3.0f;
        float slopeLow = 0.0f, slopeHigh = 1.0f;
        float boost = 0.0f;      // linear extra gain of the static path
        bool staticOnly = false; // no mixer weight says this mic is live: a plain boost

        static Settings make (float amountDb, float automixValue) noexcept;
    };

    Biquad section;
    double fs = 48000.0;
    float invFs = 1.0f / 48000.0f;
    float attack = 0.0f, release = 0.0f;
    float env = 0.0f;
    float trackedDb = 0.0f;
    float elapsed = 0.0f;
    float freq = 110.0f;
    float aboveTime = 0.0f;

    // Fixed tracking coefficients exp(-1 / (tau fs)) for tau = 0.03, 1, 4 and 30 s.
    float follow30ms = 0.0f, follow1s = 0.0f, follow4s = 0.0f, follow30s = 0.0f;

    void prepare (double sampleRate) noexcept;
    // Clears the detector and the tracker as prepare does (the design stays).
    void reset() noexcept;
    // Redesigns the band-pass when the frequency changed; the filter keeps its state.
    void setFrequency (float hz) noexcept;

    // One sample of the denoiser's output in; returns what the stage adds to it.
    float process (float x, const Settings& s) noexcept;
};
} // namespace tv
