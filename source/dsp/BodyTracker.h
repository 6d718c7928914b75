#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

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
        float share = 0.0f;      // how much of the tracked path is heard: fades in over kFadeDb
        bool staticOnly = false; // no mixer weight says this mic is live: a plain boost

        static Settings make (float amountDb, float automixValue) noexcept;
    };

    // The tracked path may cut the band while the amount is small, and a zero amount passes the
    // signal untouched; below this amount its contribution fades out so that the two meet without
    // a step when the knob or the bypass glides to zero.
    static constexpr float kFadeDb = 1.0f;

    Biquad section;
    SectionGlide glide; // carries the band-pass to a new frequency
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
    // Redesigns the band-pass when the frequency changed, at once or gliding there over
    // glideSamples processed samples; the filter keeps its state.
    void setFrequency (float hz, int glideSamples = 0) noexcept;

    // A run of the denoiser's output in; writes what the stage adds to each sample. The envelope
    // and the tracker are recursions and run sample by sample, while the level conversion and the
    // gain law, which do not feed back, run four samples at a time between them.
    void processBlock (const float* in, float* added, int numSamples, const Settings& s) noexcept;

    // One sample in; returns what the stage adds to it, as processBlock does. For runs that must
    // interleave with other per-sample work (a glide walking coefficients).
    float process (float x, const Settings& s) noexcept;

    // Samples per pass over the block's scratch arrays.
    static constexpr int kRun = 64;

private:
    // One step of the level tracker once settled, and while starting up (fast: the start-up time
    // constant applied); both return the tracked level the gain law compares with.
    float trackSettled (float levelDb, bool live) noexcept;
    float trackStarting (float levelDb, bool live, bool& fast) noexcept;

    // The gain law: a soft knee of slopeLow, then slopeHigh more above 8 dB over; for one sample or
    // four.
    template <typename V>
    static V reduction (V over, const Settings& s) noexcept
    {
        const V knee = over + 3.0f;
        const V r = over > 3.0f ? s.slopeLow * over : (over > -3.0f ? s.slopeLow * knee * knee / 12.0f : V {});
        return over > 8.0f ? r + s.slopeHigh * (over - 8.0f) : r;
    }
    // The band's gain for a level in dB, never below a quarter.
    template <typename V>
    static V limitedGain (V db) noexcept
    {
        const V g = fastDbToGain (db);
        return g < 0.25f ? V {} + 0.25f : g;
    }
};
} // namespace tv
