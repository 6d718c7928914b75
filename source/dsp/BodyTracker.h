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

    // One sample of the denoiser's output in; returns what the stage adds to it.
    inline float process (float x, const Settings& s) noexcept
    {
        glide.advance (section);
        const float y = section.process (x);
        followEnvelope (env, std::abs (y), attack, release);

        if (s.staticOnly || env <= 0.0003f)
            return s.amount > 0.0f ? y * s.boost : 0.0f;

        const float level = fastGainToDb (env);
        const float ref = elapsed <= 0.0f ? level : trackedDb;
        elapsed += invFs;

        // While starting up the tracker follows at a time constant that grows with the elapsed time.
        const bool fast = elapsed < 0.3f;
        float c;
        if (level > ref + 9.0f)
        {
            aboveTime += invFs;
            c = aboveTime > 0.06f ? follow30ms : follow4s;
        }
        else
        {
            aboveTime = 0.0f;
            c = level > ref ? follow1s : (level > ref - 10.0f ? follow4s : follow30s);
        }
        if (fast)
            c = fastExp2 (-invFs * kLog2e / std::max (elapsed, 0.02f));
        trackedDb = ref + (1.0f - c) * (level - ref);

        if (s.amount <= 0.0f)
            return 0.0f;

        float r = 0.0f;
        if (!fast)
        {
            const float over = level - (trackedDb + s.kneeOffset);
            if (over > 3.0f)
                r = s.slopeLow * over;
            else if (over > -3.0f)
                r = s.slopeLow * (over + 3.0f) * (over + 3.0f) / 12.0f;
            if (over > 8.0f)
                r += s.slopeHigh * (over - 8.0f);
        }
        const float g = std::max (fastDbToGain (s.amount - r), 0.25f);
        return y * (g - 1.0f) * s.share;
    }
};
} // namespace tv
