/*
 * Measures the loudness of one file's render and, when a target is set, levels it through a
 * constant gain and a limiter. Without a target, attach() and one output from wrap() do the work.
 * With one, the order is attach(), a pass into measuringSink(), planGains(), then a writing pass
 * through wrap(), repeated with a fresh wrap() as long as correctGains() returns true. complete()
 * reads the figures afterwards. The outputs made here refer to this object's meters, limiter and
 * clip counts, so the object has to outlive them.
 */
#include "Delivery.h"

#include "Processor/OrellinProcessor.h"

#include <cmath>

namespace tv::render
{
namespace
{
// 0 dB means no reduction, so a bucket nothing was added to can't hide a real value when the
// larger one is kept.
float reductionEmpty() { return 0.0f; }
} // namespace

// Measures the words that pass on their way to the file (or to nowhere).
class Delivery::MeteredOutput : public AudioOutput
{
public:
    MeteredOutput (std::unique_ptr<AudioOutput> next, SampleFormat f, LoudnessMeter& m) :
        inner (std::move (next)), format (f), meter (m)
    {
    }

    bool writeWords (const juce::int32* const* words, int count) override
    {
        // The channel count comes from setChannels(), which has to be called before the first
        // block; until then the meter would be handed an empty pointer array.
        const int n = int (samples.size());
        for (int c = 0; c < n; ++c)
        {
            samples[size_t (c)].resize (size_t (count));
            for (int s = 0; s < count; ++s)
                samples[size_t (c)][size_t (s)] = wordToFloat (words[c][s], format);
            pointers[size_t (c)] = samples[size_t (c)].data();
        }
        // Metering comes before the write, so a block that then fails to write is still in the
        // figures.
        meter.add (pointers.data(), count);
        return inner == nullptr || inner->writeWords (words, count);
    }

    std::optional<juce::String> finish() override { return inner != nullptr ? inner->finish() : std::nullopt; }

    void setChannels (int channels)
    {
        samples.resize (size_t (channels));
        pointers.resize (size_t (channels));
    }

private:
    std::unique_ptr<AudioOutput> inner;
    SampleFormat format;
    LoudnessMeter& meter;
    std::vector<std::vector<float>> samples;
    std::vector<const float*> pointers;
};

// The constant gain and the limiter between the chain's float output and the file's format. The
// limiter's delay is taken off the start and flushed out at the end, so the file keeps its length
// and its place in time.
class Delivery::LevelledOutput : public AudioOutput
{
public:
    // The gains and the limiter's latency are read once, here. planGains() or correctGains() must
    // therefore have run first, and new gains only reach an output constructed after them.
    LevelledOutput (std::unique_ptr<AudioOutput> next, Delivery& d, SampleFormat fileFormat) :
        inner (std::move (next)), delivery (d), encode (fileFormat), samples (size_t (d.channels)),
        pointers (size_t (d.channels)), words (size_t (d.channels)), wordPointers (size_t (d.channels)),
        skip (d.limiter.latency())
    {
        // JUCE turns decibels at or below its floor into a gain of zero. The -400 replaces the
        // default of -100, so a very low gain stays a gain.
        for (const double db : d.gainsDb)
            gains.push_back (float (juce::Decibels::decibelsToGain (db, -400.0)));
    }

    bool writeWords (const juce::int32* const* in, int count) override
    {
        // What arrives is the chain's 32-bit float, as renderFormat() asks for, and not the file's
        // format. Peaks above full scale are still intact for the limiter.
        for (int c = 0; c < delivery.channels; ++c)
        {
            samples[size_t (c)].resize (size_t (count));
            for (int s = 0; s < count; ++s)
                samples[size_t (c)][size_t (s)] = wordToFloat (in[c][s], SampleFormat { 32, true }) * gains[size_t (c)];
        }
        return pass (count);
    }

    std::optional<juce::String> finish() override
    {
        // As many zero frames as the limiter delays go in, which pushes the last real samples out.
        // The frames dropped at the start and these cancel out, so the file gets as many frames as
        // came in.
        for (auto& channel : samples)
            channel.assign (size_t (delivery.limiter.latency()), 0.0f);
        if (!pass (delivery.limiter.latency()))
            return juce::String ("cannot write (disk full?)");
        return inner->finish();
    }

private:
    std::unique_ptr<AudioOutput> inner;
    Delivery& delivery;
    SampleEncoder encode;
    std::vector<float> gains;
    std::vector<std::vector<float>> samples;
    std::vector<float*> pointers;
    std::vector<std::vector<juce::int32>> words;
    std::vector<const juce::int32*> wordPointers;
    // Frames still to be dropped from the start of the limiter's output.
    int skip;

    // Limits the frames in samples in place, drops what remains of the delay, and encodes the
    // rest.
    bool pass (int count)
    {
        for (size_t c = 0; c < samples.size(); ++c)
            pointers[c] = samples[c].data();
        delivery.limiter.process (pointers.data(), count);
        // With a latency of 100 and blocks of 64, the first block is dropped whole and leaves 36
        // to skip; the second drops 36 and writes 28.
        const int from = std::min (skip, count);
        skip -= from;
        // This also ends a call with no frames, such as the flush of a limiter without latency.
        if (from == count)
            return true;
        for (size_t c = 0; c < samples.size(); ++c)
        {
            words[c].resize (size_t (count - from));
            for (int s = from; s < count; ++s)
                words[c][size_t (s - from)] = encode (samples[c][size_t (s)], delivery.levelClips[c]);
            wordPointers[c] = words[c].data();
        }
        return inner->writeWords (wordPointers.data(), count - from);
    }
};

Delivery::Delivery (const DeliveryOptions& o, const AudioInput& input) :
    options (o), channels (input.channels), rate (input.rate), frames (input.frames),
    inputMeter (std::make_unique<LoudnessMeter> (input.channels, input.rate, input.frames)),
    outputMeter (std::make_unique<LoudnessMeter> (input.channels, input.rate, input.frames)),
    reductions (std::make_shared<std::vector<Envelope>>()), gainsDb (size_t (input.channels), 0.0),
    levelClips (size_t (input.channels))
{
    // Only the first of two passes fills this meter, so it stays null without a target.
    if (twoPasses())
        chainMeter = std::make_unique<LoudnessMeter> (input.channels, input.rate, input.frames);
}

Delivery::~Delivery() = default;

void Delivery::attach (ChannelPlan& plan)
{
    // One envelope per instance: instances may render on different threads, and each then adds to
    // its own without a lock. The plan's instances must be settled before this call.
    reductions->assign (plan.instances.size(), Envelope (frames, reductionEmpty()));

    auto segmentHook = std::move (plan.beforeSegment);
    // Capturing this ties the plan to the Delivery's lifetime. A hook already in the plan is kept
    // and still gets the whole segment, including the part past the end that isn't measured.
    plan.beforeSegment = [this, segmentHook] (const juce::AudioBuffer<float>& input, juce::int64 position)
    {
        // The segments run on past the end by the chain's latency.
        if (const auto n = std::min<juce::int64> (input.getNumSamples(), frames - position); n > 0)
            inputMeter->add (input.getArrayOfReadPointers(), int (n));
        if (segmentHook)
            segmentHook (input, position);
    };

    // Each instance publishes its compressor's largest reduction of the block it last rendered.
    auto blockHook = std::move (plan.beforeBlock);
    auto envelopes = reductions;
    plan.beforeBlock =
        [envelopes, blockHook] (int instance, juce::AudioProcessor& processor, juce::int64 position, int wanted)
    {
        // The hook runs before a block, so the value read belongs to the block before it, which
        // ended at position - 1. At position 0 there is none yet. A processor of another type
        // leaves its envelope at 0 dB.
        if (auto* orellin = dynamic_cast<OrellinProcessor*> (&processor); orellin != nullptr && position > 0)
            (*envelopes)[size_t (instance)].add (position - 1,
                                                 orellin->compReductionDb.load (std::memory_order_relaxed));
        return blockHook ? blockHook (instance, processor, position, wanted) : wanted;
    };
}

// Needs a target, and has to come before planGains(), which frees the meter this sink writes to.
std::unique_ptr<AudioOutput> Delivery::measuringSink()
{
    auto sink = std::make_unique<MeteredOutput> (nullptr, SampleFormat { 32, true }, *chainMeter);
    sink->setChannels (channels);
    return sink;
}

std::optional<juce::String> Delivery::planGains()
{
    const auto chain = chainMeter->result();
    // A file at -23 LUFS with a target of -16 gets +7 dB.
    const auto gainFor = [this] (const LoudnessFigures& figures)
    {
        // Silence has no loudness to set: it keeps its level.
        return figures.integrated ? *options.target - *figures.integrated : 0.0;
    };
    const auto tooMuch = [this] (double gain, const juce::String& what)
    {
        return "not rendered: " + what + " needs +" + juce::String (gain, 1) + " dB of gain to reach "
               + juce::String (*options.target, 1) + " LUFS, more than the +"
               + juce::String (DeliveryOptions::kMostGainDb, 0) + " dB allowed";
    };
    for (int c = 0; c < channels; ++c)
    {
        // Without perChannel, every channel gets the gain of the whole file, which keeps the
        // balance between them.
        const bool own = options.perChannel;
        const auto gain = gainFor (own ? chain.channels[size_t (c)] : chain.file);
        // Only raising is bounded: -38 LUFS to -16 would take 22 dB and is refused, while lowering
        // has no limit.
        if (gain > DeliveryOptions::kMostGainDb)
            return tooMuch (gain, own ? "channel " + juce::String (c + 1) : juce::String ("it"));
        gainsDb[size_t (c)] = gain;
    }
    limiter.prepare (channels, rate, !options.perChannel, float (juce::Decibels::decibelsToGain (options.ceiling)));
    // The first pass is over, so its meter can go; the sink that refers to it must not be written
    // to again.
    chainMeter.reset();
    return std::nullopt;
}

bool Delivery::correctGains()
{
    // If the limiter never reduced anything, the constant gain alone set the level and there is
    // nothing to make up for.
    if (!twoPasses() || limiter.deepest() >= 1.0f || corrections >= DeliveryOptions::kMostCorrections)
        return false;
    const auto out = outputMeter->result();
    bool off = false;
    // Worked out on a copy, so that when no further pass follows, gainsDb still holds the gains
    // the file was written with.
    std::vector<double> gains = gainsDb;
    for (int c = 0; c < channels; ++c)
    {
        const auto& figures = options.perChannel ? out.channels[size_t (c)] : out.file;
        if (!figures.integrated)
            continue;
        auto& gain = gains[size_t (c)];
        // A file that landed at -16.4 for a target of -16 with +7 dB goes to +7.4. A gain already
        // at the maximum stays there, counts as no change, and so can't cause another pass by
        // itself.
        const double corrected = std::min (gain + *options.target - *figures.integrated, DeliveryOptions::kMostGainDb);
        off = off || std::abs (corrected - gain) > DeliveryOptions::kLandingLu;
        gain = corrected;
    }
    if (!off)
        return false;
    ++corrections;
    gainsDb = gains;
    // The next pass must not add to the last one's figures. The previous wrapped output still
    // refers to the old meter, so it can't be used from here on.
    outputMeter = std::make_unique<LoudnessMeter> (channels, rate, frames);
    levelClips.assign (size_t (channels), {});
    limiter.prepare (channels, rate, !options.perChannel, float (juce::Decibels::decibelsToGain (options.ceiling)));
    return true;
}

SampleFormat Delivery::renderFormat (SampleFormat fileFormat) const
{
    return twoPasses() ? SampleFormat { 32, true } : fileFormat;
}

std::unique_ptr<AudioOutput> Delivery::wrap (std::unique_ptr<AudioOutput> file, SampleFormat fileFormat)
{
    // The meter sits next to the file, behind any gain and limiter, so it measures the words as
    // encoded for the file.
    auto metered = std::make_unique<MeteredOutput> (std::move (file), fileFormat, *outputMeter);
    metered->setChannels (channels);
    if (!twoPasses())
        return metered;
    return std::make_unique<LevelledOutput> (std::move (metered), *this, fileFormat);
}

void Delivery::complete (FileReport& report) const
{
    report.before = inputMeter->result();
    report.after = outputMeter->result();
    report.inputPeaks = inputMeter->peaks();
    report.outputPeaks = outputMeter->peaks();
    report.inputShortTerm = inputMeter->shortTerm();
    report.outputShortTerm = outputMeter->shortTerm();
    report.reductionDb = Envelope (frames, reductionEmpty());
    // The largest value over the instances wins in each bucket.
    for (const auto& envelope : *reductions)
        report.reductionDb.merge (envelope);
    report.levelled = twoPasses();
    report.perChannel = options.perChannel;
    if (twoPasses())
    {
        report.gainsDb = gainsDb;
        // The limiter's smallest gain becomes a positive number of decibels: 0.5 is reported as
        // about 6 dB.
        report.limitedDb = -float (juce::Decibels::gainToDecibels (limiter.deepest(), -400.0f));
        report.limitedSeconds = double (limiter.framesLimited()) / rate;
    }
}
} // namespace tv::render
