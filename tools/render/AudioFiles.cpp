#include "AudioFiles.h"

#include <cstring>

namespace tv::render
{
namespace
{
class WavInput : public AudioInput
{
public:
    WavInput (std::unique_ptr<juce::FileInputStream> s, WavLayout l) : in (std::move (s)), layout (std::move (l))
    {
        channels = layout.channels;
        rate = layout.rate;
        frames = layout.frames;
        format = layout.format;
        isWav = true;
    }

    bool readWords (juce::int64 start, int count, juce::int32* const* dest) override
    {
        for (int c = 0; c < channels; ++c)
            std::fill (dest[c], dest[c] + count, 0);
        const juce::int64 first = std::max<juce::int64> (start, 0);
        const juce::int64 last = std::min<juce::int64> (start + count, frames);
        if (last <= first)
            return true;

        const int frameBytes = channels * format.bytes();
        const auto n = static_cast<int> (last - first);
        bytes.ensureSize (static_cast<size_t> (n) * static_cast<size_t> (frameBytes));
        const auto wanted = static_cast<size_t> (n) * static_cast<size_t> (frameBytes);
        if (!in->setPosition (layout.dataOffset + first * frameBytes)
            || in->read (bytes.getData(), wanted) != static_cast<ssize_t> (wanted))
            return false;

        const auto* data = static_cast<const char*> (bytes.getData());
        for (int c = 0; c < channels; ++c)
            decodeWords (data + c * format.bytes(), frameBytes, format, dest[c] + (first - start), n);
        return true;
    }

    const WavLayout* wavLayout() const override { return &layout; }
    juce::InputStream* stream() override { return in.get(); }

private:
    std::unique_ptr<juce::FileInputStream> in;
    WavLayout layout;
    juce::MemoryBlock bytes;
};

class JuceInput : public AudioInput
{
public:
    explicit JuceInput (std::unique_ptr<juce::AudioFormatReader> r) : reader (std::move (r))
    {
        channels = static_cast<int> (reader->numChannels);
        rate = reader->sampleRate;
        frames = reader->lengthInSamples;
        format = { reader->usesFloatingPointData ? 32 : ((static_cast<int> (reader->bitsPerSample) + 7) / 8) * 8,
                   reader->usesFloatingPointData };
    }

    bool readWords (juce::int64 start, int count, juce::int32* const* dest) override
    {
        return reader->read (reinterpret_cast<int* const*> (dest), channels, start, count, false);
    }

    juce::StringPairArray metadata() const override { return reader->metadataValues; }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

class WavOutput : public AudioOutput
{
public:
    WavOutput (std::unique_ptr<juce::FileOutputStream> s, const WavPlan& p) : out (std::move (s)), plan (p) {}

    bool writeWords (const juce::int32* const* words, int count) override
    {
        const int frameBytes = plan.channels * plan.format.bytes();
        const auto size = static_cast<size_t> (count) * static_cast<size_t> (frameBytes);
        bytes.ensureSize (size);
        auto* data = static_cast<char*> (bytes.getData());
        for (int c = 0; c < plan.channels; ++c)
            encodeWords (words[c], plan.format, data + c * plan.format.bytes(), frameBytes, count);
        return out->write (data, size);
    }

    std::optional<juce::String> finish() override
    {
        auto error = writeWavTail (*out, plan);
        out->flush();
        if (!error && out->getStatus().failed())
            error = out->getStatus().getErrorMessage();
        out.reset();
        return error;
    }

private:
    std::unique_ptr<juce::FileOutputStream> out;
    WavPlan plan;
    juce::MemoryBlock bytes;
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

    WavLayout layout;
    const auto wavError = readWavLayout (*stream, layout);
    if (!wavError)
        return std::make_unique<WavInput> (std::move (stream), std::move (layout));

    // Not a WAV we decode ourselves: JUCE reads AIFF and the rarer WAV encodings.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader != nullptr)
        return std::make_unique<JuceInput> (std::move (reader));
    error = *wavError == "is not a WAV file" ? juce::String ("not a readable WAV or AIFF file") : *wavError;
    return nullptr;
}

std::unique_ptr<AudioOutput> createWavOutput (const juce::File& file, const WavPlan& plan, juce::String& error)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 16);
    if (stream->failedToOpen())
    {
        error = "cannot write";
        return nullptr;
    }
    if (auto headError = writeWavHead (*stream, plan))
    {
        error = *headError;
        return nullptr;
    }
    return std::make_unique<WavOutput> (std::move (stream), plan);
}

std::unique_ptr<AudioOutput>
    createAiffOutput (const juce::File& file, const AudioInput& input, SampleFormat format, juce::String& error)
{
    if (format.isFloat)
    {
        error = "cannot keep an AIFF file in floating point: render it without --float, or convert it to WAV";
        return nullptr;
    }
    auto stream = std::make_unique<juce::FileOutputStream> (file, 1 << 16);
    if (stream->failedToOpen())
    {
        error = "cannot write";
        return nullptr;
    }
    juce::AiffAudioFormat aiff;
    std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(),
                                                                           input.rate,
                                                                           static_cast<unsigned int> (input.channels),
                                                                           format.bits,
                                                                           input.metadata(),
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
