/*
 * Filters out one band of the signal, follows its level in dB and computes what to add to each
 * sample so that the band is boosted when near its usual level and held back when well above it.
 * process and processBlock advance the same filter, envelope and tracker state, one sample or one
 * run at a time. prepare must precede both, since it derives the coefficients that depend on the
 * sample rate, and Settings::make supplies the curve they apply.
 */
#include "dsp/BodyTracker.h"

#include "dsp/DspMath.h"
#include "dsp/HotPath.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tv
{
BodyTracker::Settings BodyTracker::Settings::make (float amountDb, float automixValue) noexcept
{
    Settings s;
    s.amount = amountDb;
    const float h = amountDb / 4.0f;
    s.kneeOffset = 3.0f - h;
    s.slopeLow = 1.0f - 1.0f / (1.0f + h);
    // The slopes add up to 1, so beyond 8 dB over, each further dB is taken back in full. An
    // amount of 4 dB gives h = 1, a knee offset of 2 dB and two slopes of 0.5.
    s.slopeHigh = 1.0f - s.slopeLow;
    s.boost = dbToGain (amountDb) - 1.0f;
    s.share = std::clamp (amountDb / kFadeDb, 0.0f, 1.0f);
    s.staticOnly = automixValue < 0.5f;
    return s;
}

void BodyTracker::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    invFs = static_cast<float> (1.0 / fs);
    attack = onePoleCoefficient (0.002, fs);
    release = onePoleCoefficient (0.05, fs);
    follow30ms = onePoleCoefficient (0.03, fs);
    follow1s = onePoleCoefficient (1.0, fs);
    follow4s = onePoleCoefficient (4.0, fs);
    follow30s = onePoleCoefficient (30.0, fs);
    // An impossible frequency defeats the early return in setFrequency; otherwise a band already
    // at 110 Hz would keep coefficients made for the previous sample rate.
    freq = -1.0f;
    setFrequency (110.0f);
    reset();
}

void BodyTracker::reset() noexcept
{
    if (glide.left > 0) // a glide in progress lands at once
        glide.start (section, glide.target, 0);
    section.reset();
    env = 0.0f;
    trackedDb = 0.0f;
    // Sends the tracker back to its start-up phase, where the first live sample replaces the 0 dB
    // set above.
    elapsed = 0.0f;
    aboveTime = 0.0f;
}

void BodyTracker::setFrequency (float hz, int glideSamples) noexcept
{
    if (hz == freq)
        return;
    Biquad design;
    design.bandPass (fs, hz, 1.0);
    // A call during a glide starts the new walk from the coefficients reached so far, so there is
    // no jump.
    glide.start (section, design, glideSamples);
    freq = hz;
}

float BodyTracker::trackSettled (float l, bool live) noexcept
{
    // Settled. The envelope is smooth, so the level stays on one side of the tracked one for long
    // stretches and the choices predict well.
    const float ref = trackedDb;
    // A level more than 9 dB above the tracked one must last 60 ms before the fast constant
    // applies, so a short burst hardly moves the tracker while a lasting rise is caught quickly.
    const bool above = l > ref + 9.0f;
    const float upTime = above ? aboveTime + invFs : 0.0f;
    // With -30 dB tracked, a level of -20 uses 4 s and then 30 ms, -25 uses 1 s, -35 uses 4 s and
    // -45 uses 30 s, so pauses barely pull the tracked level down.
    const float c = above ? (upTime > 0.06f ? follow30ms : follow4s)
                          : (l > ref ? follow1s : (l > ref - 10.0f ? follow4s : follow30s));
    const float next = ref + (1.0f - c) * (l - ref);
    // The new level is computed either way but kept only for a live sample; for the others both
    // callers use the plain boost and ignore the returned value.
    trackedDb = live ? next : ref;
    aboveTime = live ? upTime : aboveTime;
    elapsed += live ? invFs : 0.0f;
    return next;
}

float BodyTracker::trackStarting (float l, bool live, bool& fast) noexcept
{
    // Starting up, the tracker follows at a time constant that grows with the elapsed time, and no
    // reduction applies.
    if (!live)
        return trackedDb;
    const float ref = elapsed <= 0.0f ? l : trackedDb;
    // Only live samples get here, so silence does not use up the 0.3 s of start-up.
    elapsed += invFs;
    fast = elapsed < 0.3f;
    float c;
    if (l > ref + 9.0f)
    {
        aboveTime += invFs;
        c = aboveTime > 0.06f ? follow30ms : follow4s;
    }
    else
    {
        aboveTime = 0.0f;
        c = l > ref ? follow1s : (l > ref - 10.0f ? follow4s : follow30s);
    }
    // The time constant equals the elapsed time, at least 20 ms, which makes the tracker roughly
    // an average of the live samples so far. The count in aboveTime still runs and carries over
    // into the settled phase.
    if (fast)
        c = fastExp2 (-invFs * kLog2e / std::max (elapsed, 0.02f));
    trackedDb = ref + (1.0f - c) * (l - ref);
    return trackedDb;
}

float BodyTracker::process (float x, const Settings& s) noexcept
{
    glide.advance (section);
    const float y = section.process (x);
    followEnvelope (env, std::abs (y), attack, release);
    const bool live = env > 0.0003f && !s.staticOnly;
    const float l = fastGainToDb (env);
    float tracked = 0.0f;
    bool starting = false;
    if (!s.staticOnly)
        tracked = elapsed >= 0.3f ? trackSettled (l, live) : trackStarting (l, live, starting);
    // Tested after the filter and tracker have moved on, so raising the amount from zero meets an
    // up-to-date level.
    if (s.amount <= 0.0f)
        return 0.0f;
    if (!live)
        return y * s.boost;
    // With an amount of 4 dB, -30 dB tracked and a level of -20, the excess is 8 dB and r is 4, so
    // nothing is added. At -18, r is 6 and the band is cut by 2 dB.
    const float r = starting ? 0.0f : reduction (l - (tracked + s.kneeOffset), s);
    // The caller adds this to the signal, which already holds the band once, hence the minus 1; a
    // gain below 1 gives a negative contribution.
    return y * (limitedGain (s.amount - r) - 1.0f) * s.share;
}

ORELLIN_HOT void BodyTracker::processBlock (const float* in, float* added, int numSamples, const Settings& s) noexcept
{
    // Per run: the band signal, the envelope (then its level in dB), the tracked level after each
    // sample, and masks of the samples that took the tracked path and of those still starting up.
    std::array<float, kRun> band, level, tracked, out;
    std::array<std::int32_t, kRun> dynamic, starting;
    const Float4 zero {};

    for (int start = 0; start < numSamples; start += kRun)
    {
        const int n = std::min (kRun, numSamples - start);
        // Rounds up to whole groups of four, so 61 becomes 64. kRun is itself a multiple of four,
        // so the arrays are never overrun.
        const int padded = (n + 3) & ~3;

        for (int i = 0; i < n; ++i)
        {
            glide.advance (section);
            const float y = section.process (in[start + i]);
            followEnvelope (env, std::abs (y), attack, release);
            band[size_t (i)] = y;
            level[size_t (i)] = env;
        }
        // Gives the spare lanes defined values for the vector steps; level 1 converts to 0 dB.
        for (int i = n; i < padded; ++i)
        {
            band[size_t (i)] = 0.0f;
            level[size_t (i)] = 1.0f;
            tracked[size_t (i)] = 0.0f;
        }

        // A near-silent band, or no mixer weight that says the mic is live, leaves the tracker alone.
        const Int4 tracking = s.staticOnly ? Int4 {} : ~Int4 {};
        for (int i = 0; i < padded; i += 4)
        {
            const Float4 e = load4 (level.data() + i);
            store4 (dynamic.data() + i, (e <= 0.0003f ? Int4 {} : ~Int4 {}) & tracking);
            store4 (starting.data() + i, Int4 {});
            store4 (level.data() + i, fastGainToDb (e));
        }

        // The path is chosen once per run. If elapsed passes 0.3 s inside a run, trackStarting
        // clears fast and picks the same constants as trackSettled, so the late switch changes
        // nothing.
        if (!s.staticOnly && elapsed >= 0.3f)
        {
            for (int i = 0; i < n; ++i)
                tracked[size_t (i)] = trackSettled (level[size_t (i)], dynamic[size_t (i)] != 0);
        }
        else if (!s.staticOnly)
        {
            for (int i = 0; i < n; ++i)
            {
                bool fast = false;
                tracked[size_t (i)] = trackStarting (level[size_t (i)], dynamic[size_t (i)] != 0, fast);
                starting[size_t (i)] = fast ? -1 : 0;
            }
        }
        else
        {
            std::fill (tracked.begin(), tracked.begin() + n, 0.0f);
        }

        if (s.amount <= 0.0f)
        {
            std::fill (added + start, added + start + n, 0.0f);
            continue;
        }

        for (int i = 0; i < padded; i += 4)
        {
            const Float4 y = load4 (band.data() + i);
            const Float4 over = load4 (level.data() + i) - (load4 (tracked.data() + i) + s.kneeOffset);
            // Vector selects compute both sides and pick per lane, so the masks must be all ones
            // or all zeros.
            const Float4 r = load4 (starting.data() + i) != 0 ? zero : reduction (over, s);
            const Float4 v =
                load4 (dynamic.data() + i) != 0 ? y * (limitedGain (s.amount - r) - 1.0f) * s.share : y * s.boost;
            store4 (out.data() + i, v);
        }
        // Copies only the n real samples, leaving the spare lanes behind. The run's input has been
        // read by now, so in and added may be the same buffer.
        std::memcpy (added + start, out.data(), sizeof (float) * size_t (n));
    }
}
} // namespace tv
