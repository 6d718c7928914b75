/*
 * Measures the long-term spectrum of a reference and of each instance's input, fits equaliser
 * bands to the difference and adds them when a processor is made. measure() is the shared step:
 * measureReference() runs it over a whole reference file, attach() over channels of the input.
 * attach() does its measuring at once and then replaces plan.makeProcessor with a wrapper, so the
 * plan's instances and maker must be set before it is called. Failures come back as text, success
 * as no value.
 */
#include "MatchRender.h"
#include "Settings.h"

#include "dsp/DynEq.h"
#include "dsp/EqMatch.h"
#include "dsp/LongTermSpectrum.h"
#include "share/CoarseSpectrum.h"

#include <memory>

namespace tv::render::MatchRender
{
namespace
{
constexpr double kHopSeconds = 0.05; // the rate at which instances publish spectra
// At one spectrum per 50 ms this covers 1000 s; a longer file gets a longer hop instead of more
// spectra.
constexpr juce::int64 kMostFrames = 20000;

juce::RangedAudioParameter* find (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->paramID == id)
            return ranged;
    return nullptr;
}

// In the parameter's own units; 0 when the processor has no such parameter.
float plainValue (juce::AudioProcessor& processor, int band, const char* field)
{
    const auto* p = find (processor, FreeEq::pid (band, field));
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : 0.0f;
}

// The bands of a processor that its settings leave unused, in band order.
std::vector<int> freeBands (juce::AudioProcessor& processor)
{
    std::vector<int> free;
    // The parameter must exist as well as be off: plainValue gives 0 for a missing one, which
    // would pass for a free band.
    for (int b = 0; b < DynEq::kBands; ++b)
        if (find (processor, FreeEq::pid (b, "on")) != nullptr && !(plainValue (processor, b, "on") > 0.5f))
            free.push_back (b);
    return free;
}

void setBand (juce::AudioProcessor& processor, int band, const EqMatch::Band& fit)
{
    // "on" stands last, so the band is switched on with its other values already in place.
    const std::pair<const char*, float> fields[] = {
        { "t", float (fit.type) }, { "f", float (fit.freq) }, { "g", float (fit.gainDb) },
        { "q", float (fit.q) },    { "byp", 0.0f },           { "on", 1.0f }
    };
    for (const auto& [field, value] : fields)
        if (auto* p = find (processor, FreeEq::pid (band, field)))
            p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

std::optional<juce::String> measure (AudioInput& input, const std::vector<int>& channels, Levels& levels)
{
    constexpr int kWindow = CoarseSpectrum::kFftSize;
    // At 48 kHz the hop is 2400 samples. A two-hour file of 345600000 frames gets 345600000 /
    // 20000 = 17280 instead.
    const int hop =
        int (std::max<juce::int64> (juce::roundToInt (kHopSeconds * input.rate), input.frames / kMostFrames));

    // One buffer for each channel of the file, not just the picked ones: channels indexes them by
    // the file's own numbering.
    std::vector<std::vector<juce::int32>> words (size_t (input.channels), std::vector<juce::int32> (size_t (hop)));
    std::vector<juce::int32*> pointers;
    for (auto& w : words)
        pointers.push_back (w.data());

    CoarseSpectrum spectrum;
    LongTermSpectrum longTerm;
    std::vector<float> history (size_t (kWindow), 0.0f); // the last kWindow samples, a ring
    size_t write = 0;
    Levels frame {};
    for (juce::int64 start = 0; start < input.frames; start += hop)
    {
        if (!input.readWords (start, hop, pointers.data()))
            return "cannot be read at sample " + juce::String (start);
        for (int i = 0; i < hop; ++i)
        {
            // The mean rather than the sum, so the level does not grow with the number of
            // channels; channels must not be empty.
            float sum = 0.0f;
            for (const int c : channels)
                sum += wordToFloat (words[size_t (c)][size_t (i)], input.format);
            history[write] = sum / float (channels.size());
            write = (write + 1) % history.size();
        }
        // write now points at the oldest sample, so reading from there puts the window in time
        // order. The first windows may still hold zeros from before the file's start, and with a
        // hop longer than kWindow just the end of each hop is seen.
        for (int k = 0; k < kWindow; ++k)
            spectrum.input()[k] = history[(write + size_t (k)) % history.size()];
        spectrum.compute (input.rate, frame.data());
        longTerm.add (frame.data());
    }
    // The message is the tail of a sentence: callers put the file or channel before it.
    if (!longTerm.average (levels.data()))
        return juce::String ("holds no sound to match");
    return std::nullopt;
}

std::optional<juce::String> measureReference (const juce::File& file, Levels& levels)
{
    juce::String error;
    const auto input = openAudioInput (file, error);
    const auto name = quoted (file.getFullPathName());
    if (input == nullptr)
        return "cannot read the --match reference " + name + ": " + error;
    std::vector<int> all;
    for (int c = 0; c < input->channels; ++c)
        all.push_back (c);
    if (auto failed = measure (*input, all, levels))
        return "the --match reference " + name + " " + *failed;
    return std::nullopt;
}

std::optional<juce::String>
    attach (ChannelPlan& plan, AudioInput& input, const std::optional<Levels>& reference, int referenceChannel)
{
    Levels target {};
    if (reference)
        target = *reference;
    else
    {
        // Channels count from 0 here and from 1 in messages.
        if (referenceChannel >= input.channels)
            return "has no channel " + juce::String (referenceChannel + 1) + " (it has " + juce::String (input.channels)
                   + ") for --match-channel";
        // The reference is recognised below as an instance of exactly that one channel; inside a
        // stereo instance it would be equalised along with its neighbour.
        for (const auto& channels : plan.instances)
            if (channels.size() > 1)
                return juce::String ("is rendered as one stereo instance; --match-channel needs an instance per "
                                     "channel (--split)");
        if (auto failed = measure (input, { referenceChannel }, target))
            return "channel " + juce::String (referenceChannel + 1) + " " + *failed;
    }

    // Each instance's microphone measured now; an instance without sound is left as it is.
    auto own = std::make_shared<std::vector<std::optional<Levels>>>();
    for (const auto& channels : plan.instances)
    {
        Levels levels {};
        const bool isReference = !reference && channels == std::vector<int> { referenceChannel };
        // Entries follow the order of plan.instances, as the maker looks them up by instance
        // number. The reference is not measured at all, and a failed measurement leaves no levels.
        own->push_back (!isReference && !measure (input, channels, levels) ? std::optional<Levels> (levels)
                                                                           : std::nullopt);
    }

    auto make = std::move (plan.makeProcessor);
    const double rate = input.rate;
    // The wrapper holds its data by value or shared pointer, so it does not need input after
    // attach() returns.
    plan.makeProcessor = [make, own, target, rate] (int instance) -> std::unique_ptr<juce::AudioProcessor>
    {
        auto processor = make (instance);
        const auto& levels = (*own)[size_t (instance)];
        if (processor == nullptr || !levels)
            return processor;
        // Read after the earlier maker has applied the settings, since those decide which bands
        // are free.
        const auto free = freeBands (*processor);
        EqMatch::Options options;
        options.sampleRate = rate;
        const auto bands = EqMatch::fit (levels->data(), target.data(), int (free.size()), options);
        // With bands 0 and 2 in use, the first fitted band goes to 1 and the second to 3. This
        // relies on fit() returning no more bands than the count it was given.
        for (size_t k = 0; k < bands.size(); ++k)
            setBand (*processor, free[k], bands[k]);
        return processor;
    };
    return std::nullopt;
}
} // namespace tv::render::MatchRender
