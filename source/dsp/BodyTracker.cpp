#include "dsp/BodyTracker.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace tv
{
BodyTracker::Settings BodyTracker::Settings::make (float amountDb, float automixValue) noexcept
{
    Settings s;
    s.amount = amountDb;
    const float h = amountDb / 4.0f;
    s.kneeOffset = 3.0f - h;
    s.slopeLow = 1.0f - 1.0f / (1.0f + h);
    s.slopeHigh = 1.0f - s.slopeLow;
    s.boost = dbToGain (amountDb) - 1.0f;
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
    freq = -1.0f;
    setFrequency (110.0f);
    reset();
}

void BodyTracker::reset() noexcept
{
    section.reset();
    env = 0.0f;
    trackedDb = 0.0f;
    elapsed = 0.0f;
    aboveTime = 0.0f;
}

void BodyTracker::setFrequency (float hz) noexcept
{
    if (hz == freq)
        return;
    section.bandPass (fs, hz, 1.0);
    freq = hz;
}

float BodyTracker::process (float x, const Settings& s) noexcept
{
    const float y = section.process (x);
    const float e = std::abs (y);
    const float k = e > env ? attack : release;
    env = k * env + (1.0f - k) * e;

    if (s.staticOnly || env <= 0.0003f)
        return s.amount > 0.0f ? y * s.boost : 0.0f;

    const float level = gainToDb (env);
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
        c = std::exp (-invFs / std::max (elapsed, 0.02f));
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
    const float g = std::max (dbToGain (s.amount - r), 0.25f);
    return y * (g - 1.0f);
}
} // namespace tv
