#include "dsp/BodyTracker.h"

#include "dsp/DspMath.h"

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
    elapsed = 0.0f;
    aboveTime = 0.0f;
}

void BodyTracker::setFrequency (float hz, int glideSamples) noexcept
{
    if (hz == freq)
        return;
    Biquad design;
    design.bandPass (fs, hz, 1.0);
    glide.start (section, design, glideSamples);
    freq = hz;
}
} // namespace tv
