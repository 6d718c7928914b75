/*
 * Measures the loudness, peaks and noise floor of a stream of audio with libebur128, and keeps
 * curves of fixed size over the file's length. add() cuts its input into runs that end on a 100 ms
 * grid; addRun() feeds a run to the library and the peak curve, and atHop() takes the momentary
 * and short-term readings at each grid point. result() turns what has gathered into figures. If
 * the library can't be set up, add() does nothing and result() returns empty figures.
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tv::render
{
namespace
{
constexpr double kFloorLowest = -150.0; // LUFS: the noise floor histogram's lowest bin
constexpr double kFloorBin = 0.1;
constexpr int kFloorBins = 1610; // up to +11 LUFS
// The floor is the level that about a tenth of the momentary readings stay at or below.
constexpr double kFloorPercentile = 0.1;
// Marks a bucket of the short-term curve without a reading; it lies below the histogram's range.
constexpr float kNoLoudness = -200.0f;
// Up to this length libebur128 keeps every 400 ms block (about 1.3 MB an hour per channel) and
// measures exactly; a longer file is measured in its histogram mode, whose 0.1 dB bins cost up
// to 0.05 LU but keep the memory the same however long the file is.
constexpr double kExactSeconds = 3.0 * 3600.0;

// The library takes the address of the pointer and clears it; here that is only the local copy.
void destroy (ebur128_state* state) { ebur128_destroy (&state); }
using State = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;
} // namespace

struct LoudnessMeter::States
{
    // All channels together; the vector below has a mono state for each channel on its own.
    State file { nullptr, destroy };
    std::vector<State> channels;
};

Envelope::Envelope (juce::int64 length, float empty) :
    frames (std::max<juce::int64> (1, length)), buckets (size_t (kBuckets), empty)
{
}

void Envelope::add (juce::int64 frame, float value) noexcept
{
    if (buckets.empty())
        return;
    // Frames past the stated length fall into the last bucket.
    const auto b = std::clamp<juce::int64> (frame * kBuckets / frames, 0, kBuckets - 1);
    buckets[size_t (b)] = std::max (buckets[size_t (b)], value);
}

// The first frame that falls into a later bucket, by a division rounded up. With 10 frames in 4
// buckets, frame 5 is in bucket 2 and the next starts at (3 * 10 + 3) / 4 = 8. The last bucket has
// no end, as it also takes frames past the length.
juce::int64 Envelope::nextBucket (juce::int64 frame) const noexcept
{
    const auto b = frame * kBuckets / frames;
    if (b >= kBuckets - 1)
        return std::numeric_limits<juce::int64>::max();
    return ((b + 1) * frames + kBuckets - 1) / kBuckets;
}

void Envelope::merge (const Envelope& other)
{
    // An envelope without buckets takes over the other's; one of a different size is ignored.
    if (buckets.empty())
        buckets = other.buckets;
    else if (other.buckets.size() == buckets.size())
        for (size_t b = 0; b < buckets.size(); ++b)
            buckets[b] = std::max (buckets[b], other.buckets[b]);
}

LoudnessMeter::LoudnessMeter (int channels, double rate, juce::int64 frames) :
    numChannels (std::max (1, channels)), hop (std::max (1ul, static_cast<unsigned long> (std::lround (rate / 10.0)))),
    states (std::make_unique<States>()), interleaved (size_t (numChannels) * hop), momentary (size_t (kFloorBins)),
    peakCurve (frames, 0.0f), shortTermCurve (frames, kNoLoudness)
{
    const auto sampleRate = static_cast<unsigned long> (std::lround (rate));
    const int histogram = double (frames) > kExactSeconds * rate ? EBUR128_MODE_HISTOGRAM : 0;
    states->file.reset (ebur128_init (unsigned (numChannels),
                                      sampleRate,
                                      EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | histogram));
    valid = states->file != nullptr;
    for (int c = 0; c < numChannels && valid; ++c)
    {
        // Gives every channel the same weight. The library's default layouts would count surround
        // channels higher and leave an LFE channel out.
        valid = ebur128_set_channel (states->file.get(), unsigned (c), EBUR128_LEFT) == EBUR128_SUCCESS;
        states->channels.emplace_back (ebur128_init (1, sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA | histogram),
                                       destroy);
        valid = valid && states->channels.back() != nullptr;
    }
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const float* const* channels, int count)
{
    if (!valid)
        return;
    // In runs that end on the 100 ms grid, where the momentary and short-term loudness are read.
    for (int offset = 0; offset < count;)
    {
        // sinceHop carries over between calls, so the grid doesn't depend on the block size. With
        // a hop of 4800, a first block of 8192 becomes runs of 4800 and 3392, and the next call
        // starts with up to 1408.
        const int n =
            static_cast<int> (std::min<unsigned long> (hop - sinceHop, static_cast<unsigned long> (count - offset)));
        addRun (channels, offset, n);
        offset += n;
        sinceHop += static_cast<unsigned long> (n);
        // Advanced only after addRun(), which takes position as the run's first frame, and before
        // atHop(), which takes it as the frame after the last.
        position += n;
        if (sinceHop == hop)
        {
            sinceHop = 0;
            atHop();
        }
    }
}

void LoudnessMeter::addRun (const float* const* channels, int offset, int count)
{
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = channels[c] + offset;
        ebur128_add_frames_float (states->channels[size_t (c)].get(), x, size_t (count));
        for (int s = 0; s < count; ++s)
            interleaved[size_t (s * numChannels + c)] = x[s];
    }
    ebur128_add_frames_float (states->file.get(), interleaved.data(), size_t (count));

    // Bucket by bucket: a run may span several of a short file's buckets.
    for (int s = 0; s < count;)
    {
        // nextBucket() lies beyond the frame it is given, so each step moves on by at least one
        // frame.
        const int end = int (std::min<juce::int64> (count, peakCurve.nextBucket (position + s) - position));
        float peak = 0.0f;
        for (int i = s * numChannels; i < end * numChannels; ++i)
            peak = std::max (peak, std::abs (interleaved[size_t (i)]));
        peakCurve.add (position + s, peak);
        s = end;
    }
}

void LoudnessMeter::atHop()
{
    double m = 0, s = 0;
    // Only whole 400 ms windows: the first ones would count the silence before the file.
    if (position >= juce::int64 (4 * hop) && ebur128_loudness_momentary (states->file.get(), &m) == EBUR128_SUCCESS)
    {
        // Silence reads as minus infinity and goes into bin 0. A reading of -60.04 gives 899.6, so
        // bin 899.
        const double bin = std::isfinite (m) ? (m - kFloorLowest) / kFloorBin : 0.0;
        ++momentary[size_t (std::clamp (static_cast<int> (bin), 0, kFloorBins - 1))];
    }
    // Silence is skipped here, which leaves the bucket at its empty value.
    if (ebur128_loudness_shortterm (states->file.get(), &s) == EBUR128_SUCCESS && std::isfinite (s))
        shortTermCurve.add (position - 1, float (std::max (s, double (kNoLoudness))));
}

Loudness LoudnessMeter::result() const
{
    Loudness result;
    if (!valid)
        return result;
    const auto measure = [] (ebur128_state* state, LoudnessFigures& figures)
    {
        double value = 0;
        // Silence has no finite loudness, so integrated stays unset; callers have to check it
        // before use.
        if (ebur128_loudness_global (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
            figures.integrated = value;
        if (ebur128_loudness_range (state, &value) == EBUR128_SUCCESS && std::isfinite (value))
            figures.range = value;
    };
    measure (states->file.get(), result.file);
    for (int c = 0; c < numChannels; ++c)
    {
        LoudnessFigures figures;
        measure (states->channels[size_t (c)].get(), figures);
        // Peaks come from the file's state, as the mono states are created without the true-peak
        // mode. The file's own peaks are the largest over its channels.
        ebur128_sample_peak (states->file.get(), unsigned (c), &figures.samplePeak);
        ebur128_true_peak (states->file.get(), unsigned (c), &figures.truePeak);
        result.file.samplePeak = std::max (result.file.samplePeak, figures.samplePeak);
        result.file.truePeak = std::max (result.file.truePeak, figures.truePeak);
        result.channels.push_back (figures);
    }

    // Momentary readings below the lowest bin (digital silence) count as no floor at all.
    int total = 0;
    for (int n : momentary)
        total += n;
    for (int b = 0, seen = 0; b < kFloorBins && total > 0; ++b)
        if ((seen += momentary[size_t (b)]) > int (kFloorPercentile * total))
        {
            if (b > 0)
                result.noiseFloor = kFloorLowest + (b + 0.5) * kFloorBin;
            break;
        }
    return result;
}
} // namespace tv::render
