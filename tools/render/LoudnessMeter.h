#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace tv::render
{
// The loudness figures of one channel or of a whole file, as EBU R128 defines them.
struct LoudnessFigures
{
    std::optional<double> integrated; // LUFS; none when nothing rises above the -70 LUFS gate
    double range = 0;                 // loudness range, LU
    double samplePeak = 0;            // largest sample magnitude, 1.0 = full scale
    double truePeak = 0;              // the same between the samples (4x oversampled)
};

struct Loudness
{
    LoudnessFigures file;
    std::vector<LoudnessFigures> channels;
    // The file's 10th percentile of the momentary loudness (400 ms windows every 100 ms): the
    // level of its pauses; none for digital silence.
    std::optional<double> noiseFloor;
};

// A fixed number of buckets over a known length, each holding the largest value that fell into
// it: a picture's worth of a file of any length in bounded memory.
class Envelope
{
public:
    static constexpr int kBuckets = 800;

    Envelope() = default;
    Envelope (juce::int64 frames, float empty);

    void add (juce::int64 frame, float value) noexcept;
    // The first frame of the bucket after frame's.
    juce::int64 nextBucket (juce::int64 frame) const noexcept;
    // Bucket by bucket the larger of both.
    void merge (const Envelope& other);

    const std::vector<float>& values() const { return buckets; }

private:
    juce::int64 frames = 1;
    std::vector<float> buckets;
};

// Measures a stream of planar float samples with libebur128: every channel on its own and the
// file as a whole, each channel weighted 1.0 (a poly file's channels are microphones, not
// surround speakers; a mono file is measured as one channel). Memory is bounded: see the .cpp.
class LoudnessMeter
{
public:
    // frames: the stream's expected length, for the curves.
    LoudnessMeter (int channels, double rate, juce::int64 frames);
    ~LoudnessMeter();

    // False when libebur128 could not be set up (out of memory).
    bool isValid() const { return valid; }

    void add (const float* const* channels, int count);
    Loudness result() const;

    // Per bucket: the largest sample magnitude over the channels, and the short-term loudness
    // (LUFS; -200 where nothing was measured yet).
    const Envelope& peaks() const { return peakCurve; }
    const Envelope& shortTerm() const { return shortTermCurve; }

private:
    struct States; // libebur128's, for the file and for each channel

    int numChannels;
    unsigned long hop; // 100 ms
    std::unique_ptr<States> states;
    std::vector<float> interleaved;
    std::vector<int> momentary; // histogram of 0.1 dB bins from kFloorLowest up
    juce::int64 position = 0;
    unsigned long sinceHop = 0;
    Envelope peakCurve, shortTermCurve;
    bool valid = true;

    void addRun (const float* const* channels, int offset, int count);
    void atHop();
};
} // namespace tv::render
