/*
 * Runs a file's channels through their processors one segment at a time and writes the result in
 * step with the channels no processor owns. prepare creates the processors, lets them learn and
 * reads the first segment; then runInstance has to run once for every instance before nextSegment
 * writes that segment and reads the next. runInstance touches only its own buffer, processor and
 * midi, so instances may run on different threads, while nextSegment works on state they share and
 * needs them all to be done. A failed read or write is kept in error and ends the render.
 */
#include "ChannelRender.h"
#include "SampleEncoder.h"
#include "Settings.h"

#include "dsp/Denoiser.h"

#include <cmath>

namespace tv::render
{
namespace
{
// At 48 kHz this is a stretch of 96000 frames, compared in windows of 4800, so 20 windows make up
// a stretch.
constexpr double kQuietStretchSeconds = 2.0;
constexpr double kScanWindowSeconds = 0.1;
// A stretch with a window quieter than this (digital silence, a muted input) teaches no floor.
constexpr double kSilentMeanSquare = 1.0e-10;
} // namespace

ChannelRender::ChannelRender (ChannelPlan p, AudioInput& in, AudioOutput& out, SampleFormat format) :
    plan (std::move (p)), input (in), output (out), outputFormat (format)
{
    segment = plan.blockSize * std::max (1, plan.segmentBlocks);
    clips.resize (static_cast<size_t> (input.channels));
    owner.assign (static_cast<size_t> (input.channels), -1);
    for (auto* list : { &words, &passed, &written })
        list->assign (static_cast<size_t> (input.channels), std::vector<juce::int32> (static_cast<size_t> (segment)));
    for (int c = 0; c < input.channels; ++c)
    {
        // The pointers are taken once, so these vectors must not be resized afterwards.
        wordPointers.push_back (words[size_t (c)].data());
        passedPointers.push_back (passed[size_t (c)].data());
    }
}

std::optional<juce::String> ChannelRender::prepare()
{
    for (size_t i = 0; i < plan.instances.size(); ++i)
    {
        const auto& channels = plan.instances[i];
        if (channels.empty() || channels.size() > 2)
            return juce::String ("an instance takes one or two channels");
        for (int c : channels)
        {
            // A channel has at most one owner, because readSegment and writeSegment look up a
            // single instance for it.
            if (c < 0 || c >= input.channels || owner[size_t (c)] >= 0)
                return "no channel " + juce::String (c + 1) + " to render";
            owner[size_t (c)] = static_cast<int> (i);
        }

        auto processor = plan.makeProcessor (static_cast<int> (i));
        if (processor == nullptr)
            return juce::String ("cannot create the processor");
        const int n = static_cast<int> (channels.size());
        if (auto failed = prepareProcessor (*processor, n, input.rate, plan.blockSize))
            return failed;
        // One value serves the whole file, so all instances must report the same latency.
        latency = processor->getLatencySamples();
        processors.push_back (std::move (processor));
        buffers.emplace_back (n, segment);
        midi.emplace_back();
    }

    // With a latency of 480 and 48000 input frames, 48480 frames are processed and the first 480
    // dropped. With keepLatency 48000 are processed and the sound comes out 480 frames late.
    skip = plan.keepLatency ? 0 : latency;
    total = input.frames + skip; // the extra tail flushes the latency out
    if (plan.beforeSegment)
        hookInput.setSize (input.channels, segment);

    // Learning uses the same word and instance buffers as the render, so the first segment is read
    // only after it.
    if (auto failed = learn())
        return failed;
    readSegment();
    return error;
}

std::optional<juce::String> ChannelRender::learn()
{
    const auto stretch = std::min (input.frames, static_cast<juce::int64> (kQuietStretchSeconds * input.rate));
    std::vector<juce::int64> starts;
    juce::int64 count = stretch;
    if (plan.learn.mode == Learn::Mode::quietest && stretch > 0)
        starts = quietestStarts (stretch);
    else if (plan.learn.mode == Learn::Mode::range)
    {
        const auto first = static_cast<juce::int64> (plan.learn.start * input.rate);
        const auto last = std::min (input.frames, static_cast<juce::int64> (plan.learn.end * input.rate));
        if (last <= first)
            return "the --learn stretch is past its end (it lasts "
                   + juce::String (double (input.frames) / input.rate, 1) + " s)";
        starts.assign (processors.size(), first);
        count = last - first;
    }
    // A stretch shorter than the noise reducer's learning time is heard again until it fills that
    // time, which would otherwise run on into the file's first words and take them for noise.
    const auto needed = static_cast<juce::int64> (std::ceil (Denoiser::kLearnSeconds * input.rate));
    for (size_t i = 0; i < starts.size() && !error; ++i)
        if (starts[i] >= 0 && count > 0)
        {
            // A 0.5 s stretch is fed four times if learning takes 2 s, always as a whole.
            for (juce::int64 heard = 0; heard < std::max (count, needed) && !error; heard += count)
                feed (static_cast<int> (i), starts[i], count);
            learned = true;
        }
    return error;
}

std::vector<juce::int64> ChannelRender::quietestStarts (juce::int64 stretch)
{
    const auto window = std::max<juce::int64> (1, static_cast<juce::int64> (kScanWindowSeconds * input.rate));
    const auto windows = static_cast<size_t> ((input.frames + window - 1) / window);
    std::vector<std::vector<double>> energy (processors.size(), std::vector<double> (windows));

    for (juce::int64 at = 0; at < input.frames && !error; at += segment)
    {
        const int n = static_cast<int> (std::min<juce::int64> (segment, input.frames - at));
        if (!input.readWords (at, n, wordPointers.data()))
            error = "cannot read at frame " + juce::String (at);
        for (int c = 0; c < input.channels && !error; ++c)
            if (const int i = owner[size_t (c)]; i >= 0)
                for (juce::int64 k = 0; k < n;)
                {
                    // The run of this segment that falls into one scan window.
                    const auto w = (at + k) / window;
                    // With segments of 4096 and windows of 4800, the segment at 4096 gives its
                    // first 704 samples to window 0 and the rest to window 1.
                    const auto end = std::min<juce::int64> (n, (w + 1) * window - at);
                    double sum = 0;
                    for (; k < end; ++k)
                    {
                        const double x = wordToFloat (words[size_t (c)][size_t (k)], input.format);
                        sum += x * x;
                    }
                    energy[size_t (i)][size_t (w)] += sum;
                }
    }

    const auto span = static_cast<size_t> (std::max<juce::int64> (1, stretch / window));
    std::vector<juce::int64> starts (processors.size(), -1);
    for (size_t i = 0; i < processors.size(); ++i)
    {
        // The limit is a mean and energy a sum, so it is scaled by the samples in a window: 4800
        // mono samples give 4.8e-7.
        const double silent = kSilentMeanSquare * double (window) * double (plan.instances[i].size());
        double best = 0;
        // Whole windows only: the last, partial one is quieter for being short.
        const size_t whole = static_cast<size_t> (input.frames / window);
        // The maximum lets window 0 be tried even in a file shorter than one whole window, where
        // whole is 0 and span 1.
        for (size_t w = 0; w + span <= std::max (whole, span) && w + span <= windows; ++w)
        {
            double sum = 0;
            bool audible = true;
            for (size_t k = w; k < w + span && audible; ++k)
            {
                sum += energy[i][k];
                audible = energy[i][k] > silent;
            }
            // Among equal sums the earliest wins. An instance with no audible stretch keeps -1,
            // and learn skips it.
            if (audible && (starts[i] < 0 || sum < best))
            {
                best = sum;
                starts[i] = static_cast<juce::int64> (w) * window;
            }
        }
    }
    return starts;
}

void ChannelRender::feed (int instance, juce::int64 start, juce::int64 count)
{
    auto& buffer = buffers[size_t (instance)];
    const auto& channels = plan.instances[size_t (instance)];
    for (juce::int64 at = start; at < start + count && !error; at += segment)
    {
        const int n = static_cast<int> (std::min<juce::int64> (segment, start + count - at));
        if (!input.readWords (at, n, wordPointers.data()))
        {
            error = "cannot read at frame " + juce::String (at);
            return;
        }
        for (size_t k = 0; k < channels.size(); ++k)
            for (int s = 0; s < n; ++s)
                buffer.setSample (int (k), s, wordToFloat (words[size_t (channels[k])][size_t (s)], input.format));
        // Processed only for what the processor takes in: the output stays in the buffer and is
        // overwritten later. The plan's block hook is not called here.
        for (int offset = 0; offset < n; offset += plan.blockSize)
        {
            const int len = std::min (plan.blockSize, n - offset);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, len);
            processors[size_t (instance)]->processBlock (view, midi[size_t (instance)]);
        }
    }
}

bool ChannelRender::readSegment()
{
    // The last segment may be short, and past the input's frames it runs on by skip. False is the
    // normal end here and a failure below; only error tells them apart.
    length = static_cast<int> (std::min<juce::int64> (segment, total - position));
    if (length <= 0)
        return false;
    if (!input.readWords (position, length, wordPointers.data()))
    {
        error = "cannot read at frame " + juce::String (position);
        return false;
    }
    for (int c = 0; c < input.channels; ++c)
    {
        const auto* w = words[size_t (c)].data();
        // The hook gets every channel, also those without an owner, and before any block of this
        // segment is processed.
        if (plan.beforeSegment)
            for (int s = 0; s < length; ++s)
                hookInput.setSample (c, s, wordToFloat (w[s], input.format));
        if (const int i = owner[size_t (c)]; i >= 0)
        {
            const auto& channels = plan.instances[size_t (i)];
            const int k = channels[0] == c ? 0 : 1;
            for (int s = 0; s < length; ++s)
                buffers[size_t (i)].setSample (k, s, wordToFloat (w[s], input.format));
        }
    }
    if (plan.beforeSegment)
    {
        const juce::AudioBuffer<float> view (hookInput.getArrayOfWritePointers(), input.channels, 0, length);
        plan.beforeSegment (view, position);
    }
    return true;
}

void ChannelRender::runInstance (int index)
{
    auto& buffer = buffers[size_t (index)];
    auto& processor = *processors[size_t (index)];
    for (int offset = 0, n = 0; offset < length; offset += n)
    {
        n = std::min (plan.blockSize, length - offset);
        // The hook can shorten a block so that the next one starts where a change is due: 200 of
        // 512 wanted means the next starts 200 frames on. At least 1 keeps the loop moving.
        if (plan.beforeBlock)
            n = std::clamp (plan.beforeBlock (index, processor, position + offset, n), 1, n);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processor.processBlock (view, midi[size_t (index)]);
    }
}

bool ChannelRender::writeSegment()
{
    // The segment's processed frames [position, position + length) are output frames shifted by skip.
    const juce::int64 first = std::max<juce::int64> (position - skip, 0);
    // With a latency of 480 and segments of 4096 the first segment gives output frames 0 to 3615,
    // read from index 480 on; the second starts at 3616. A segment wholly inside the latency
    // writes nothing and still succeeds.
    const juce::int64 last = std::min<juce::int64> (position + length - skip, input.frames);
    if (last <= first)
        return true;
    const int n = static_cast<int> (last - first);
    const int from = static_cast<int> (first - (position - skip));

    // Channels that pass through keep their place in time beside the processed ones.
    if (std::find (owner.begin(), owner.end(), -1) != owner.end()
        && !input.readWords (first - (latency - skip), n, passedPointers.data()))
    {
        error = "cannot read at frame " + juce::String (first);
        return false;
    }

    const SampleEncoder encode (outputFormat);
    std::vector<const juce::int32*> out (size_t (input.channels));
    for (int c = 0; c < input.channels; ++c)
    {
        auto& dest = written[size_t (c)];
        auto& clip = clips[size_t (c)];
        // An unowned channel in an unchanged format is copied word for word below, past the
        // encoder and the clip count.
        if (const int i = owner[size_t (c)]; i >= 0)
        {
            const auto& channels = plan.instances[size_t (i)];
            const auto* samples = buffers[size_t (i)].getReadPointer (channels[0] == c ? 0 : 1);
            for (int s = 0; s < n; ++s)
            {
                // After a learning pass the pre-roll holds its tail, not the silence before the file.
                const bool preRoll = learned && first + s < latency - skip;
                // latency - skip is 0 unless the latency is kept, so only then is there a pre-roll
                // to silence.
                dest[size_t (s)] = preRoll ? 0 : encode (samples[from + s], clip);
            }
        }
        else if (outputFormat == input.format)
            std::copy (passed[size_t (c)].begin(), passed[size_t (c)].begin() + n, dest.begin());
        else
            for (int s = 0; s < n; ++s)
                dest[size_t (s)] = encode (wordToFloat (passed[size_t (c)][size_t (s)], input.format), clip);
        out[size_t (c)] = dest.data();
    }
    if (!output.writeWords (out.data(), n))
    {
        error = juce::String ("cannot write (disk full?)");
        return false;
    }
    return true;
}

bool ChannelRender::nextSegment()
{
    if (!writeSegment())
        return false;
    // Moves on only after a good write, by the length that readSegment will replace.
    position += length;
    done = position;
    return readSegment();
}

std::optional<juce::String> ChannelRender::renderAll()
{
    if (auto failed = prepare())
        return failed;
    // The same steps as a parallel caller takes, on one thread. An empty file goes through once
    // with length 0, which processes and writes nothing.
    do
        for (int i = 0; i < numInstances(); ++i)
            runInstance (i);
    while (nextSegment());
    return error;
}
} // namespace tv::render
