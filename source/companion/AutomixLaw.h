#pragma once

namespace tv
{
// The gain-sharing law of the automix companion, for one microphone of a group.
//
// Each microphone's weight is its share of the group's total short-term power: the one who speaks
// takes almost all of it, the others (their noise and the speaker's crosstalk) almost none, and two
// people speaking at once share it. While nobody speaks (the group's total power is more than
// kPauseDb below its recent peak, or below kQuietPower) the weights are held for kHoldSeconds, so
// the last open microphone stays open through the pauses between phrases; after that they move to
// an even split. A group of one always has weight 1. The weights are smoothed with kRiseSeconds and
// kFallSeconds so that they do not flutter between syllables.
//
// Time constants are counted in samples, so the law gives the same weights whatever the block
// size and however fast the blocks arrive (a host in real time, a render faster than that).
class AutomixLaw
{
public:
    // Power envelope of a microphone: fast to catch a word's onset, quick to let go of it.
    static constexpr double kLevelAttackSeconds = 0.005;
    static constexpr double kLevelReleaseSeconds = 0.08;
    // Weight smoothing: a new speaker opens in about 10 ms, the previous one closes in 100 ms.
    static constexpr double kRiseSeconds = 0.01;
    static constexpr double kFallSeconds = 0.1;
    // How long the last open microphone is kept open while nobody speaks.
    static constexpr double kHoldSeconds = 0.5;
    // A pause: the group's power this far below its recent peak (syllable dips stay well above)...
    static constexpr double kPauseDb = 15.0;
    // ...which follows a louder moment at once and falls at this rate: a silence of several seconds
    // still reads as a pause; after a very long one the background is shared like speech.
    static constexpr double kPeakFallDbPerSecond = 3.0;
    // Below -80 dBFS nobody speaks, whatever the peak says (digital silence, a muted recorder).
    static constexpr float kQuietPower = 1.0e-8f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Follows this microphone's block (every channel counts); returns its short-term power for the
    // group. Non-finite samples count as silence.
    float measure (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The weight (0..1) for the block just measured, from the group's total power (this microphone
    // included) and the number of microphones in the group.
    float decide (float groupPower, int groupSize, int numSamples) noexcept;

    float level() const noexcept { return power; }
    float weight() const noexcept { return smoothed; }

private:
    double sampleRate = 48000.0;
    float attack = 0.0f, release = 0.0f; // per-sample envelope coefficients
    float power = 0.0f;
    float peakPower = 0.0f; // the group's recent peak
    float target = 1.0f, smoothed = 1.0f;
    double holdLeft = 0.0; // seconds
};
} // namespace tv
