/*
 * Opens WAV and AIFF files for reading and creates them for writing, behind one interface that
 * moves blocks of 32-bit words per channel. The first twelve bytes pick the container, and its
 * layout is checked before an input object is built. WAV samples are then decoded and encoded
 * here, while AIFF samples pass through JUCE's reader and writer. An output takes its blocks in
 * file order and then one call to finish(), which destroys its stream, so nothing may be written
 * afterwards.
 */
#include "AudioFiles.h"
#include "AiffFile.h"

#include <cstring>

namespace tv::render
{
namespace
{
// Applied to markers and comments separately: 256 of each pass, while 257 of either are refused.
constexpr int kMostAiffMarkers = 256;

enum class Container
{
    wav,
    aiff,
    other
};

// What the first twelve bytes say the file is.
Container containerOf (juce::InputStream& in)
{
    char head[12] {};
    // A file shorter than twelve bytes gives a short read and counts as neither container.
    if (!in.setPosition (0) || in.read (head, 12) != 12)
        return Container::other;
    // Compares exactly four bytes, so each name needs four characters. Bytes 4 to 7, the size
    // field, are left for the layout readers to check.
    const auto is = [&head] (int at, const char* name) { return std::memcmp (head + at, name, 4) == 0; };
    if ((is (0, "RIFF") || is (0, "RF64") || is (0, "BW64")) && is (8, "WAVE"))
        return Container::wav;
    if (is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC")))
        return Container::aiff;
    return Container::other;
}

class WavInput : public AudioInput
{
public:
    WavInput (std::unique_ptr<juce::FileInputStream> s, WavLayout l) : in (std::move (s)), layout (std::move (l))
    {
        // These come from the member, because the parameter l has already been moved from.
        channels = layout.channels;
        rate = layout.rate;
        frames = layout.frames;
        format = layout.format;
        isWav = true;
        if (layout.strayBytes > 0)
            notes.add (juce::String (layout.strayBytes) + " bytes from byte " + juce::String (layout.strayOffset)
                       + " are no chunk and are not copied");
    }

    // The range may start before frame 0 or run past the end. All of dest is zeroed first and only
    // the overlap with the file is decoded over it. With 30 frames in the file, start -10 and
    // count 64, first is 0, last is 30, and the samples land in dest[c][10] to dest[c][39].
    bool readWords (juce::int64 start, int count, juce::int32* const* dest) override
    {
        for (int c = 0; c < channels; ++c)
            std::fill (dest[c], dest[c] + count, 0);
        const juce::int64 first = std::max<juce::int64> (start, 0);
        const juce::int64 last = std::min<juce::int64> (start + count, frames);
        // No overlap with the file is silence, not an error.
        if (last <= first)
            return true;

        // Frames are interleaved, so channel c starts c samples into a frame and steps by a whole
        // frame. In 16-bit stereo frameBytes is 4, and channel 1 is read at bytes 2, 6, 10 and so
        // on.
        const int frameBytes = channels * format.bytes();
        const auto n = static_cast<int> (last - first);
        // The block only grows and is reused between calls, so it may be larger than this read;
        // the byte count comes from wanted, not from its size.
        bytes.ensureSize (static_cast<size_t> (n) * static_cast<size_t> (frameBytes));
        const auto wanted = static_cast<size_t> (n) * static_cast<size_t> (frameBytes);
        // Seeking on each call lets a caller move the shared stream between reads, as copying
        // chunks through stream() does. On a short read dest stays all zero.
        if (!in->setPosition (layout.dataOffset + first * frameBytes)
            || in->read (bytes.getData(), wanted) != static_cast<ssize_t> (wanted))
            return false;

        const auto* data = static_cast<const char*> (bytes.getData());
        for (int c = 0; c < channels; ++c)
            decodeWords (data + c * format.bytes(), frameBytes, format, dest[c] + (first - start), n);
        return true;
    }

    // Points into this object, so it is valid only while the input lives.
    const WavLayout* wavLayout() const override { return &layout; }
    juce::InputStream* stream() override { return in.get(); }

private:
    std::unique_ptr<juce::FileInputStream> in;
    WavLayout layout;
    juce::MemoryBlock bytes;
};

// Reports the checked layout's channels, format and frame count; only the rate comes from JUCE's
// reader.
class JuceInput : public AudioInput
{
public:
    JuceInput (std::unique_ptr<juce::AudioFormatReader> r, const AiffLayout& layout) : reader (std::move (r))
    {
        channels = layout.channels;
        rate = reader->sampleRate;
        frames = layout.frames;
        format = layout.format;
        // JUCE takes the frame count from the header even where the samples end early.
        reader->lengthInSamples = frames;
    }

    bool readWords (juce::int64 start, int count, juce::int32* const* dest) override
    {
        // The final false stops JUCE from filling spare destination channels with copies of
        // others.
        return reader->read (reinterpret_cast<int* const*> (dest), channels, start, count, false);
    }

    juce::StringPairArray metadata() const override { return reader->metadataValues; }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

class WavOutput : public AudioOutput
{
public:
    WavOutput (std::unique_ptr<juce::FileOutputStream> s, const WavPlan& p) : out (std::move (s)), plan (p)
    {
        // Otherwise peaks stays empty and the peak loop in writeWords does nothing.
        if (keepsPeaks (plan))
            peaks.resize (static_cast<size_t> (plan.channels));
    }

    bool writeWords (const juce::int32* const* words, int count) override
    {
        const int frameBytes = plan.channels * plan.format.bytes();
        const auto size = static_cast<size_t> (count) * static_cast<size_t> (frameBytes);
        bytes.ensureSize (size);
        auto* data = static_cast<char*> (bytes.getData());
        for (int c = 0; c < plan.channels; ++c)
            encodeWords (words[c], plan.format, data + c * plan.format.bytes(), frameBytes, count);
        // The strict comparison keeps the first frame that reaches the highest level, and a NaN
        // never replaces a peak. Positions count from the start of the file: with 512 frames
        // already written, i = 3 gives frame 515. That is why written advances only after this
        // loop.
        for (size_t c = 0; c < peaks.size(); ++c)
            for (int i = 0; i < count; ++i)
                if (const float x = std::abs (wordToFloat (words[c][i], plan.format)); x > peaks[c].value)
                    peaks[c] = { x, written + i };
        written += count;
        return out->write (data, size);
    }

    std::optional<juce::String> finish() override
    {
        // The tail follows the samples in the file and needs the finished peaks, so it can't be
        // written earlier.
        auto error = writeWavTail (*out, plan, peaks);
        // Pushes out buffered bytes, so that a late failure such as a full disk shows in the
        // status read next.
        out->flush();
        if (out->getStatus().failed()) // the system's reason, where there is one
            error = out->getStatus().getErrorMessage();
        out.reset();
        return error;
    }

private:
    std::unique_ptr<juce::FileOutputStream> out;
    WavPlan plan;
    juce::MemoryBlock bytes;
    std::vector<ChannelPeak> peaks; // per channel, when the output keeps a "PEAK" chunk
    juce::int64 written = 0;
};

class JuceOutput : public AudioOutput
{
public:
    JuceOutput (std::unique_ptr<juce::AudioFormatWriter> w, juce::FileOutputStream& s) :
        writer (std::move (w)), stream (s)
    {
    }

    bool writeWords (const juce::int32* const* words, int count) override
    {
        pointers.assign (words, words + writer->getNumChannels());
        pointers.push_back (nullptr); // JUCE's writers take a null-terminated list
        return writer->write (reinterpret_cast<const int**> (pointers.data()), count);
    }

    // JUCE's AIFF writer completes its header when deleted and reports nothing: what failed
    // shows in the stream's status before that.
    std::optional<juce::String> finish() override
    {
        stream.flush();
        // A copy, since deleting the writer also deletes the stream that holds the status.
        const auto status = stream.getStatus();
        writer.reset();
        return status.failed() ? std::optional<juce::String> (status.getErrorMessage()) : std::nullopt;
    }

private:
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::FileOutputStream& stream; // owned by the writer
    std::vector<const juce::int32*> pointers;
};
} // namespace

// On failure returns null with the reason in error; on success error is left untouched.
std::unique_ptr<AudioInput> openAudioInput (const juce::File& file, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no such file";
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
    {
        error = stream->getStatus().getErrorMessage();
        return nullptr;
    }

    const auto container = containerOf (*stream);
    if (container == Container::wav)
    {
        WavLayout layout;
        if (auto failed = readWavLayout (*stream, layout))
        {
            error = *failed;
            return nullptr;
        }
        return std::make_unique<WavInput> (std::move (stream), std::move (layout));
    }
    if (container == Container::aiff)
    {
        AiffLayout layout;
        if (auto failed = readAiffLayout (*stream, layout))
        {
            error = *failed;
            return nullptr;
        }
        // The layout check leaves the stream among the chunks, and JUCE's reader parses from the
        // current position.
        stream->setPosition (0);
        juce::AiffAudioFormat aiff;
        // Ownership of the stream passes here in either case: the reader keeps it, or JUCE deletes
        // it when opening fails, as the true asks.
        std::unique_ptr<juce::AudioFormatReader> reader (aiff.createReaderFor (stream.release(), true));
        // JuceInput hands out the layout's channels and format as a description of the reader's
        // words, so a reader that disagrees with them must not be used.
        if (reader != nullptr && int (reader->numChannels) == layout.channels
            && int (reader->bitsPerSample) == layout.format.bits
            && reader->usesFloatingPointData == layout.format.isFloat)
            return std::make_unique<JuceInput> (std::move (reader), layout);
        error = "has a damaged header";
        return nullptr;
    }
    error = "not a readable WAV or AIFF file";
    return nullptr;
}

std::unique_ptr<AudioOutput> createWavOutput (const juce::File& file, const WavPlan& plan, juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 16);
    if (stream->failedToOpen())
    {
        error = stream->getStatus().getErrorMessage();
        return nullptr;
    }
    // The head has to be in the file before the first samples, which WavOutput appends behind it.
    if (auto headError = writeWavHead (*stream, plan))
    {
        error = stream->getStatus().failed() ? stream->getStatus().getErrorMessage() : *headError;
        return nullptr;
    }
    return std::make_unique<WavOutput> (std::move (stream), plan);
}

std::unique_ptr<AudioOutput>
    createAiffOutput (const juce::File& file, const AudioInput& input, SampleFormat format, juce::String& error)
{
    // JUCE writes integer AIFF only.
    if (format.isFloat)
    {
        // The advice depends on where the floating point comes from: the input itself, or only the
        // requested output format.
        error = input.format.isFloat
                    ? "cannot write a floating-point AIFF file: convert the input to WAV first"
                    : "cannot write an AIFF file in floating point: render it without --float, or convert it to WAV";
        return nullptr;
    }
    // JUCE's writer looks every marker and comment up in a list, which takes minutes for thousands.
    const auto metadata = input.metadata();
    struct Listed
    {
        const char *key, *what;
    };
    // A missing key reads as 0, so a WAV input, whose metadata() is empty, passes.
    for (const auto& [key, what] : { Listed { "NumCuePoints", "markers" }, Listed { "NumCueNotes", "comments" } })
        if (const int n = metadata[key].getIntValue(); n > kMostAiffMarkers)
        {
            error = "the input has " + juce::String (n) + " " + what + ", more than the "
                    + juce::String (kMostAiffMarkers) + " an AIFF output can keep";
            return nullptr;
        }
    auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 16);
    if (stream->failedToOpen())
    {
        error = stream->getStatus().getErrorMessage();
        return nullptr;
    }
    juce::AiffAudioFormat aiff;
    // Unlike the reader, a failed writer leaves the stream to the caller. It is therefore lent
    // with get() and released only once the writer exists; on failure the unique_ptr closes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(),
                                                                           input.rate,
                                                                           static_cast<unsigned int> (input.channels),
                                                                           format.bits,
                                                                           metadata,
                                                                           0));
    if (writer == nullptr)
    {
        error = "cannot write a " + format.describe() + " AIFF file";
        return nullptr;
    }
    auto& owned = *stream.release(); // the writer owns it now
    return std::make_unique<JuceOutput> (std::move (writer), owned);
}
} // namespace tv::render
