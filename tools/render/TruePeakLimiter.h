#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tv::render
{
// Holds the true peak (the peak between the samples, as a meter sees it after 8x oversampling)
// at or below a ceiling, for an offline render. It looks ahead, so the gain has already come down
// smoothly when a peak arrives and never acts on the waveform within a cycle:
//  - look-ahead and attack kAttackMs: the gain falls along a straight line over this time, ending
//    at the peak; with the interpolator's reach on both sides that is the delay it adds;
//  - release kReleaseMs: the reduction then decays exponentially with this time constant, slow
//    enough not to ride low frequencies, quick enough not to pump on dialogue.
// Linked, one gain follows the loudest channel (a stereo image stays where it is); unlinked,
// every channel has its own.
class TruePeakLimiter
{
public:
    static constexpr double kAttackMs = 2.0;
    static constexpr double kReleaseMs = 100.0;

    void prepare (int channels, double rate, bool linked, float ceiling);

    // Frames the output lags the input by.
    int latency() const { return delay; }

    // In place on planar samples; the output is the input of latency() frames earlier.
    void process (float* const* channels, int count) noexcept;

    // Deepest reduction so far (a factor, 1 = none) and the frames of the most reduced channel
    // (or of the linked gain) that were reduced by more than 0.1 dB.
    float deepest() const { return lowest; }
    juce::int64 framesLimited() const;

private:
    static constexpr int kPhases = 8;
    static constexpr int kReach = 8; // taps either side of an interpolated point

    struct Group
    {
        std::vector<float> required;  // the last window of gains each point needs, a ring
        int below = 0;                // entries of required under 1
        double held = 1.0;            // after the release
        std::vector<float> smoothing; // the last attack's held gains, a ring
        double sum = 0;
        int smoothingBelow = 0;
        juce::int64 limited = 0;
    };

    int numChannels = 0, attack = 1, window = 1, delay = 0;
    bool isLinked = true;
    float ceiling = 1.0f, bound = 1.0f;
    double release = 0;
    std::vector<std::array<float, 2 * kReach>> taps;  // per phase 1..kPhases-1
    std::vector<std::vector<float>> history, delayed; // per channel, rings
    std::vector<Group> groups;
    int at = 0; // the sample count, modulo the rings' sizes as needed
    juce::int64 frame = 0;
    float lowest = 1.0f;

    float neededGain (int channel) const noexcept;
    float nextGain (Group& g, float required) noexcept;
};
} // namespace tv::render
