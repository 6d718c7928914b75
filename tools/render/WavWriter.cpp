/*
 * Writes all of a WAV file but its samples, from a plan that may name an input to keep chunks
 * from. The layout is worked out once per call from the plan alone, so the plan and its source
 * must stay the same from head to tail. The caller writes the head, then the samples, then the
 * tail. The tail checks the final length and seeks back to fill in peak values, so the output must
 * be seekable and start at position 0.
 */
#include "WavWriter.h"

namespace tv::render
{
namespace
{
constexpr juce::uint32 kUnknownSize = 0xffffffffu;
constexpr juce::uint16 kPcm = 1, kFloat = 3, kExtensible = 0xfffe;

juce::uint16 get16 (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at);
}

// Overwrites bytes in place and does not grow the block, so the caller sizes it first.
void put16 (juce::MemoryBlock& b, size_t at, int value)
{
    const auto v = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint16> (value));
    b.copyFrom (&v, static_cast<int> (at), 2);
}

void put32 (juce::MemoryBlock& b, size_t at, juce::uint32 value)
{
    const auto v = juce::ByteOrder::swapIfBigEndian (value);
    b.copyFrom (&v, static_cast<int> (at), 4);
}

// Saturates at 0xffffffff, so a count too long for the field does not wrap to a small one.
juce::uint32 clamp32 (juce::int64 value)
{
    return static_cast<juce::uint32> (std::min<juce::int64> (value, kUnknownSize));
}

// The format chunk of the output: the input's own when the format is unchanged, else the input's
// patched (keeping an extensible header's channel mask) or a plain one.
juce::MemoryBlock formatChunk (const WavPlan& plan)
{
    const auto* source = plan.source;
    if (source != nullptr && source->format == plan.format && source->channels == plan.channels)
        return source->fmt;

    const int blockAlign = plan.channels * plan.format.bytes();
    const auto rate = static_cast<juce::uint32> (juce::roundToInt (plan.rate));
    // Offset 24, patched below, exists only from 40 bytes on. The channel mask fits one channel
    // count, so a changed count falls back to a plain header.
    const bool extensible = source != nullptr && source->fmt.getSize() >= 40 && get16 (source->fmt, 0) == kExtensible
                            && source->channels == plan.channels;
    juce::MemoryBlock fmt;
    if (extensible)
        fmt = source->fmt;
    else
        fmt.setSize (plan.format.isFloat ? 18 : 16, true);

    put16 (fmt, 0, extensible ? kExtensible : (plan.format.isFloat ? kFloat : kPcm));
    put16 (fmt, 2, plan.channels);
    put32 (fmt, 4, rate);
    put32 (fmt, 8, rate * static_cast<juce::uint32> (blockAlign));
    put16 (fmt, 12, blockAlign);
    // A plain header has one bits field, so it takes the valid bits and the container follows from
    // the block align: 20 in 24 stereo gives align 6 and bits 20, read back as 8 * (6 / 2) = 24.
    put16 (fmt, 14, extensible ? plan.format.bits : plan.format.precision());
    if (extensible)
    {
        put16 (fmt, 18, plan.format.precision());
        // Just the first two bytes of the subformat change; the rest stays as the input had it.
        put16 (fmt, 24, plan.format.isFloat ? kFloat : kPcm);
    }
    return fmt;
}

// The input's "fact" with the output's sample count; one it could not read is copied.
juce::MemoryBlock factChunk (const juce::MemoryBlock& source, juce::int64 frames)
{
    auto fact = source;
    if (fact.getSize() >= 4)
        put32 (fact, 0, clamp32 (frames));
    return fact;
}

// The input's "PEAK" (version, time stamp, then value and frame per channel) with the output's
// values. The time stamp stays, so that a render is the same file every time.
juce::MemoryBlock peakChunk (const juce::MemoryBlock& source, const std::vector<ChannelPeak>& peaks)
{
    auto chunk = source;
    // The size test keeps the unsigned subtraction from wrapping. A 24-byte chunk has (24 - 8) / 8
    // = 2 entries; channel 1 has its value at 16 and its frame at 20.
    const size_t entries = source.getSize() >= 8 ? (source.getSize() - 8) / 8 : 0;
    for (size_t c = 0; c < std::min (entries, peaks.size()); ++c)
    {
        const auto value = juce::ByteOrder::swapIfBigEndian (std::bit_cast<juce::uint32> (peaks[c].value));
        chunk.copyFrom (&value, static_cast<int> (8 + 8 * c), 4);
        put32 (chunk, 12 + 8 * c, clamp32 (peaks[c].frame));
    }
    return chunk;
}

// One chunk of the output before or after the samples: copied from the input, or made here.
struct Piece
{
    ChunkId id {};
    juce::MemoryBlock made;
    // Points into the plan's source, which must outlive the piece; the payload stays in the input
    // stream until it is written.
    const WavChunk* copied = nullptr;
    bool peak = false;

    juce::int64 size() const { return copied != nullptr ? copied->size : juce::int64 (made.getSize()); }
    // The size on disk, with header and pad byte: a payload of 5 takes 8 + 5 + 1 = 14.
    juce::int64 bytes() const { return 8 + size() + (size() & 1); }
};

struct Pieces
{
    std::vector<Piece> head, tail;
    // headStart is the offset of the first head piece, total the length of the whole file.
    juce::int64 headStart = 12, total = 0, dataBytes = 0;
    bool rf64 = false;
};

Pieces arrange (const WavPlan& plan)
{
    Pieces p;
    p.dataBytes = plan.frames * plan.channels * plan.format.bytes();

    bool haveFormat = false, haveFact = false;
    auto add = [&] (std::vector<Piece>& list, const WavChunk& c)
    {
        // False for a chunk left unread for its size: its payload is empty, so it is copied from
        // the stream.
        const bool read = c.payload.getSize() == size_t (c.size);
        if (isChunk (c.id, "fmt "))
        {
            // Before the samples, where readers look for it.
            if (&list == &p.head)
                list.push_back ({ c.id, formatChunk (plan), nullptr });
            // A format chunk after the samples is dropped and leaves this false, so one is put in
            // front below.
            haveFormat = haveFormat || &list == &p.head;
        }
        else if (isChunk (c.id, "fact") && read)
        {
            list.push_back ({ c.id, factChunk (c.payload, plan.frames), nullptr });
            haveFact = true;
        }
        else if (isChunk (c.id, "PEAK") && read)
            list.push_back ({ c.id, c.payload, nullptr, true });
        else
            list.push_back ({ c.id, {}, &c });
    };
    if (plan.source != nullptr)
    {
        for (const auto& c : plan.source->beforeData)
            add (p.head, c);
        for (const auto& c : plan.source->afterData)
            add (p.tail, c);
    }
    if (!haveFormat)
        p.head.insert (p.head.begin(), { { 'f', 'm', 't', ' ' }, formatChunk (plan), nullptr });
    if (plan.format.isFloat && !haveFact)
    {
        // Float samples need a sample count.
        auto at = std::find_if (p.head.begin(), p.head.end(), [] (const Piece& x) { return isChunk (x.id, "fmt "); });
        // The step above guarantees a format chunk in the head, so at is never the end.
        p.head.insert (at + 1,
                       { { 'f', 'a', 'c', 't' }, factChunk (juce::MemoryBlock (4, true), plan.frames), nullptr });
    }

    // Three mono 24-bit frames are 9 bytes, padded to 10: 12 + 8 + 10 = 30 before other chunks.
    p.total = 12 + 8 + p.dataBytes + (p.dataBytes & 1);
    for (const auto* list : { &p.head, &p.tail })
        for (const auto& piece : *list)
            p.total += piece.bytes();
    // The 36 bytes are the ds64 chunk, 8 of header and 28 of payload, which also moves the head
    // pieces back.
    p.rf64 = plan.forceRf64 || needsRf64 (p.total + 36);
    if (p.rf64)
    {
        p.total += 36;
        p.headStart += 36;
    }
    return p;
}

bool writeId (juce::OutputStream& out, const char* id) { return out.write (id, 4); }

std::optional<juce::String> writePieces (juce::OutputStream& out, const std::vector<Piece>& pieces, const WavPlan& plan)
{
    for (const auto& piece : pieces)
    {
        // The ds64 chunk is written with an empty table, so even in RF64 a piece has only its
        // 32-bit size field.
        if (piece.size() >= kUnknownSize)
            return juce::String ("a metadata chunk is too large to copy");
        bool ok = out.write (piece.id.data(), 4) && out.writeInt (static_cast<int> (piece.size()));
        if (piece.copied == nullptr)
            ok = ok && out.write (piece.made.getData(), piece.made.getSize());
        else
        {
            auto& in = *plan.sourceStream;
            ok = ok && in.setPosition (piece.copied->offset)
                 && out.writeFromInputStream (in, piece.copied->size) == piece.copied->size;
        }
        if (!ok)
            return juce::String ("cannot copy the " + juce::String (piece.id.data(), 4).trim() + " chunk");
        if ((piece.size() & 1) != 0 && !out.writeByte (0))
            return juce::String ("cannot write");
    }
    return std::nullopt;
}
} // namespace

// The RIFF size leaves out the first 8 bytes and must stay below the unknown-size mark: 4294967302
// bytes still fit, one more does not.
bool needsRf64 (juce::int64 fileBytes) { return fileBytes - 8 > juce::int64 (kUnknownSize) - 1; }

// True when the output has a PEAK chunk that writeWavTail can fill; one copied unread does not
// count.
bool keepsPeaks (const WavPlan& plan)
{
    const auto p = arrange (plan);
    for (const auto* list : { &p.head, &p.tail })
        if (std::any_of (list->begin(), list->end(), [] (const Piece& x) { return x.peak; }))
            return true;
    return false;
}

std::optional<juce::String> writeWavHead (juce::OutputStream& out, const WavPlan& plan)
{
    const auto p = arrange (plan);
    bool ok = writeId (out, p.rf64 ? "RF64" : "RIFF")
              && out.writeInt (p.rf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (p.total - 8)))
              && writeId (out, "WAVE");
    // The payload of 28 is three 64-bit sizes and a table count of 0.
    if (p.rf64)
        ok = ok && writeId (out, "ds64") && out.writeInt (28) && out.writeInt64 (p.total - 8)
             && out.writeInt64 (p.dataBytes) && out.writeInt64 (plan.frames) && out.writeInt (0);
    if (!ok)
        return juce::String ("cannot write");
    if (auto error = writePieces (out, p.head, plan))
        return error;
    // Without RF64 the whole file fits 32 bits, so the cast keeps every bit of the data size.
    if (!writeId (out, "data") || !out.writeInt (p.rf64 ? -1 : static_cast<int> (p.dataBytes)))
        return juce::String ("cannot write");
    return std::nullopt;
}

std::optional<juce::String>
    writeWavTail (juce::OutputStream& out, const WavPlan& plan, const std::vector<ChannelPeak>& peaks)
{
    // The new peak values keep each chunk's size, so the offsets still match the head already
    // written.
    auto p = arrange (plan);
    if (!peaks.empty())
        for (auto* list : { &p.head, &p.tail })
            for (auto& piece : *list)
                if (piece.peak)
                    piece.made = peakChunk (piece.made, peaks);

    if ((p.dataBytes & 1) != 0 && !out.writeByte (0))
        return juce::String ("cannot write");
    if (auto error = writePieces (out, p.tail, plan))
        return error;
    // Catches a caller that wrote more or fewer sample bytes than the plan's frames.
    if (out.getPosition() != p.total)
        return juce::String ("wrote a file of the wrong length");

    // A "PEAK" before the samples went out as the input's; now its values are known.
    auto at = p.headStart;
    for (const auto& piece : p.head)
    {
        if (piece.peak && !peaks.empty()
            && !(out.setPosition (at + 8) && out.write (piece.made.getData(), piece.made.getSize())))
            return juce::String ("cannot write");
        // Every piece counts, rewritten or not, so that at stays on the next header.
        at += piece.bytes();
    }
    // The rewrites moved the position back into the head; the stream is left at its end.
    if (!out.setPosition (p.total))
        return juce::String ("cannot write");
    return std::nullopt;
}
} // namespace tv::render
