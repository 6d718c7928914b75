#pragma once

#include "ChannelRender.h"
#include "LoudnessMeter.h"
#include "TruePeakLimiter.h"

#include <memory>
#include <optional>
#include <vector>

namespace tv::render
{
// What a render delivers beyond the audio: its loudness, and optionally a level set to a target.
struct DeliveryOptions
{
    std::optional<double> target; // LUFS; unset leaves the level as the chain made it
    double ceiling = -1.0;        // dBTP, with a target
    bool perChannel = false;      // each channel to the target on its own

    // More than this much gain would lift the noise with the voice: such a file is refused.
    static constexpr double kMostGainDb = 20.0;
    static constexpr double kLandingLu = 0.1;
    static constexpr int kMostCorrections = 3;
};

// What one file was and what the render made of it.
struct FileReport
{
    juce::File input, output;
    juce::String problem; // why the file was not rendered; empty when it was
    int channels = 0;
    double rate = 0, seconds = 0;
    std::optional<Loudness> before, after;
    bool levelled = false, perChannel = false;
    std::vector<double> gainsDb;
    int corrections = 0;       // per channel, with a target: the constant gain applied
    float limitedDb = 0;       // the limiter's deepest reduction
    double limitedSeconds = 0; // how long it reduced
    Envelope inputPeaks, outputPeaks, inputShortTerm, outputShortTerm;
    Envelope reductionDb; // the chain's compressor, largest over its instances
};

// The measurements of one file's render, and the level stage when a target is set. With a
// target the file is rendered twice: the first pass measures the chain's output, the second
// writes it through a constant gain and the true-peak limiter. Memory stays bounded: nothing
// holds more than a segment of samples.
class Delivery
{
public:
    Delivery (const DeliveryOptions& options, const AudioInput& input);
    ~Delivery();

    bool twoPasses() const { return options.target.has_value(); }

    // Hooks for the first pass: the input's loudness and the compressor's reduction.
    void attach (ChannelPlan& plan);

    // Where the chain's output goes on the first of two passes: measured, not written.
    std::unique_ptr<AudioOutput> measuringSink();
    // After the first pass: the gain for every channel, or why the file is refused.
    std::optional<juce::String> planGains();
    // After a writing pass: whether the limiter took the file off its target by more than
    // kLandingLu; then the gains make up for it and the file is written again (at most
    // kMostCorrections times; each pass measures the limiter's effect of the one before).
    bool correctGains();

    // The format the chain renders in for the pass that writes the file: float when a level
    // stage follows, so that nothing clips before it.
    SampleFormat renderFormat (SampleFormat fileFormat) const;
    // Wraps the file's output for the pass that writes it: levelled with a target, measured always.
    std::unique_ptr<AudioOutput> wrap (std::unique_ptr<AudioOutput> file, SampleFormat fileFormat);

    // Per channel: samples the level stage clipped (an integer format with a ceiling above 0 dBTP).
    const std::vector<ClipCount>& clips() const { return levelClips; }

    // Fills in the figures once the writing pass has finished.
    void complete (FileReport& report) const;

private:
    class MeteredOutput;
    class LevelledOutput;

    DeliveryOptions options;
    int channels;
    double rate;
    juce::int64 frames;
    std::unique_ptr<LoudnessMeter> inputMeter, chainMeter, outputMeter;
    std::shared_ptr<std::vector<Envelope>> reductions; // per instance
    std::vector<double> gainsDb;
    int corrections = 0;
    std::vector<ClipCount> levelClips;
    TruePeakLimiter limiter;
};
} // namespace tv::render
