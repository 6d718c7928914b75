#include "WavFile.h"

#include <cstring>

namespace tv::render
{
namespace
{
constexpr juce::uint32 kUnknownSize = 0xffffffffu;
constexpr juce::uint16 kPcm = 1, kFloat = 3, kExtensible = 0xfffe;

bool is (const ChunkId& id, const char* name) { return std::memcmp (id.data(), name, 4) == 0; }

ChunkId readId (juce::InputStream& in)
{
    ChunkId id {};
    if (in.read (id.data(), 4) != 4)
        id = {};
    return id;
}

juce::uint16 get16 (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at);
}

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

std::optional<juce::String> parseFormat (const juce::MemoryBlock& fmt, WavLayout& layout)
{
    if (fmt.getSize() < 16)
        return juce::String ("has a damaged format chunk");
    auto tag = get16 (fmt, 0);
    const int channels = get16 (fmt, 2);
    const auto rate = juce::ByteOrder::littleEndianInt (static_cast<const char*> (fmt.getData()) + 4);
    const int blockAlign = get16 (fmt, 12);
    const int bits = get16 (fmt, 14);
    if (tag == kExtensible && fmt.getSize() >= 40)
        tag = get16 (fmt, 24);

    const bool known =
        (tag == kPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (tag == kFloat && bits == 32);
    if (!known)
        return "holds an unsupported sample encoding (format " + juce::String (tag) + ", " + juce::String (bits)
               + " bits)";
    if (channels < 1 || rate == 0 || blockAlign != channels * bits / 8)
        return juce::String ("has a damaged format chunk");

    layout.channels = channels;
    layout.rate = double (rate);
    layout.format = { bits, tag == kFloat };
    layout.fmt = fmt;
    return std::nullopt;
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
    put16 (fmt, 14, plan.format.bits);
    if (extensible)
    {
        put16 (fmt, 18, plan.format.bits);
        put16 (fmt, 24, plan.format.isFloat ? kFloat : kPcm);
    }
    return fmt;
}

// One chunk of the output before or after the samples: copied from the input, or made here.
struct Piece
{
    ChunkId id {};
    juce::MemoryBlock made;
    const WavChunk* copied = nullptr;

    juce::int64 size() const { return copied != nullptr ? copied->size : juce::int64 (made.getSize()); }
    juce::int64 bytes() const { return 8 + size() + (size() & 1); }
};

struct Pieces
{
    std::vector<Piece> head, tail;
    juce::int64 total = 0, dataBytes = 0;
    bool rf64 = false;
};

Pieces arrange (const WavPlan& plan)
{
    Pieces p;
    p.dataBytes = plan.frames * plan.channels * plan.format.bytes();

    juce::MemoryBlock fact (4, true);
    const bool factFits = plan.frames < kUnknownSize;
    put32 (fact, 0, factFits ? static_cast<juce::uint32> (plan.frames) : kUnknownSize);

    bool haveFormat = false, haveFact = false;
    auto add = [&] (std::vector<Piece>& list, const WavChunk& c)
    {
        if (is (c.id, "fmt ") || is (c.id, "fact"))
        {
            const bool format = is (c.id, "fmt ");
            if (&list != &p.head || (format ? haveFormat : haveFact || !plan.format.isFloat))
                return;
            list.push_back ({ c.id, format ? formatChunk (plan) : fact, nullptr });
            (format ? haveFormat : haveFact) = true;
            return;
        }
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
        auto at = std::find_if (p.head.begin(), p.head.end(), [] (const Piece& x) { return is (x.id, "fmt "); });
        p.head.insert (at + 1, { { 'f', 'a', 'c', 't' }, fact, nullptr });
    }

    p.total = 12 + 8 + p.dataBytes + (p.dataBytes & 1);
    for (const auto* list : { &p.head, &p.tail })
        for (const auto& piece : *list)
            p.total += piece.bytes();
    p.rf64 = plan.forceRf64 || needsRf64 (p.total + 36);
    if (p.rf64)
        p.total += 36;
    return p;
}

bool writeId (juce::OutputStream& out, const char* id) { return out.write (id, 4); }

std::optional<juce::String> writePieces (juce::OutputStream& out, const std::vector<Piece>& pieces, const WavPlan& plan)
{
    for (const auto& piece : pieces)
    {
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

bool needsRf64 (juce::int64 fileBytes) { return fileBytes - 8 > juce::int64 (kUnknownSize) - 1; }

std::optional<juce::String> readWavLayout (juce::InputStream& in, WavLayout& layout)
{
    layout = {};
    const juce::int64 fileEnd = in.getTotalLength();
    if (!in.setPosition (0))
        return juce::String ("is not a WAV file");
    const auto container = readId (in);
    const auto riffSize = static_cast<juce::uint32> (in.readInt());
    const auto wave = readId (in);
    layout.rf64 = is (container, "RF64") || is (container, "BW64");
    if (!(is (container, "RIFF") || layout.rf64) || !is (wave, "WAVE"))
        return juce::String ("is not a WAV file");

    // Recorders that stop abruptly leave a zero or stale container size: trust it only when sane.
    juce::int64 end = fileEnd;
    if (!layout.rf64 && riffSize >= 4 && juce::int64 (riffSize) + 8 <= fileEnd)
        end = juce::int64 (riffSize) + 8;

    juce::int64 dataSize64 = -1;
    std::vector<std::pair<ChunkId, juce::int64>> sizeTable;
    bool haveData = false;
    juce::int64 pos = 12;
    while (pos + 8 <= end)
    {
        in.setPosition (pos);
        const auto id = readId (in);
        const auto size32 = static_cast<juce::uint32> (in.readInt());
        juce::int64 size = size32;
        const juce::int64 payload = pos + 8;

        if (is (id, "ds64"))
        {
            if (!layout.rf64 || size < 28)
                return juce::String ("has a damaged ds64 chunk");
            const auto riff64 = in.readInt64();
            dataSize64 = in.readInt64();
            in.readInt64(); // sample count: the data size and format say the same
            const auto entries = static_cast<juce::uint32> (in.readInt());
            for (juce::uint32 i = 0; i < entries && in.getPosition() + 12 <= payload + size; ++i)
            {
                const auto tableId = readId (in);
                sizeTable.emplace_back (tableId, in.readInt64());
            }
            if (riff64 >= 4 && riff64 + 8 <= fileEnd)
                end = riff64 + 8;
        }
        else if (size32 == kUnknownSize && layout.rf64)
        {
            auto found = std::find_if (sizeTable.begin(),
                                       sizeTable.end(),
                                       [&] (const auto& entry) { return entry.first == id; });
            if (is (id, "data") && dataSize64 >= 0)
                size = dataSize64;
            else if (found != sizeTable.end())
                size = found->second;
            else
                return "has a " + juce::String (id.data(), 4).trim() + " chunk of unknown size";
        }

        if (is (id, "data"))
        {
            if (haveData)
                return juce::String ("has two data chunks");
            haveData = true;
            layout.dataOffset = payload;
            layout.dataSize = std::min (size, fileEnd - payload); // an interrupted recording
        }
        else if (!is (id, "ds64"))
        {
            if (payload + size > fileEnd)
                break; // a chunk cut off by the end of the file: nothing whole left to keep
            if (is (id, "fmt "))
            {
                if (layout.channels != 0 || size > 4096)
                    return juce::String ("has a damaged format chunk");
                juce::MemoryBlock fmt;
                in.readIntoMemoryBlock (fmt, static_cast<ssize_t> (size));
                if (auto error = parseFormat (fmt, layout))
                    return error;
            }
            (haveData ? layout.afterData : layout.beforeData).push_back ({ id, payload, size });
        }
        pos = payload + size + (size & 1);
    }

    if (layout.channels == 0)
        return juce::String ("has no format chunk");
    if (!haveData)
        return juce::String ("has no data chunk");
    layout.frames = layout.dataSize / (layout.channels * layout.format.bytes());
    return std::nullopt;
}

std::optional<juce::String> writeWavHead (juce::OutputStream& out, const WavPlan& plan)
{
    const auto p = arrange (plan);
    bool ok = writeId (out, p.rf64 ? "RF64" : "RIFF")
              && out.writeInt (p.rf64 ? -1 : static_cast<int> (static_cast<juce::uint32> (p.total - 8)))
              && writeId (out, "WAVE");
    if (p.rf64)
        ok = ok && writeId (out, "ds64") && out.writeInt (28) && out.writeInt64 (p.total - 8)
             && out.writeInt64 (p.dataBytes) && out.writeInt64 (plan.frames) && out.writeInt (0);
    if (!ok)
        return juce::String ("cannot write");
    if (auto error = writePieces (out, p.head, plan))
        return error;
    if (!writeId (out, "data") || !out.writeInt (p.rf64 ? -1 : static_cast<int> (p.dataBytes)))
        return juce::String ("cannot write");
    return std::nullopt;
}

std::optional<juce::String> writeWavTail (juce::OutputStream& out, const WavPlan& plan)
{
    const auto p = arrange (plan);
    if ((p.dataBytes & 1) != 0 && !out.writeByte (0))
        return juce::String ("cannot write");
    if (auto error = writePieces (out, p.tail, plan))
        return error;
    if (out.getPosition() != p.total)
        return juce::String ("wrote a file of the wrong length");
    return std::nullopt;
}

void decodeWords (const char* src, int frameBytes, SampleFormat format, juce::int32* dest, int count) noexcept
{
    const auto* s = reinterpret_cast<const juce::uint8*> (src);
    for (int i = 0; i < count; ++i, s += frameBytes)
    {
        juce::uint32 w = 0;
        switch (format.bytes())
        {
            case 1:
                w = juce::uint32 (s[0] ^ 0x80u) << 24;
                break; // 8-bit WAV is unsigned
            case 2:
                w = (juce::uint32 (s[0]) << 16) | (juce::uint32 (s[1]) << 24);
                break;
            case 3:
                w = (juce::uint32 (s[0]) << 8) | (juce::uint32 (s[1]) << 16) | (juce::uint32 (s[2]) << 24);
                break;
            default:
                w = juce::uint32 (s[0]) | (juce::uint32 (s[1]) << 8) | (juce::uint32 (s[2]) << 16)
                    | (juce::uint32 (s[3]) << 24);
        }
        dest[i] = static_cast<juce::int32> (w);
    }
}

void encodeWords (const juce::int32* src, SampleFormat format, char* dest, int frameBytes, int count) noexcept
{
    const int bytes = format.bytes();
    auto* d = reinterpret_cast<juce::uint8*> (dest);
    for (int i = 0; i < count; ++i, d += frameBytes)
    {
        const auto w = static_cast<juce::uint32> (src[i]);
        for (int b = 0; b < bytes; ++b)
            d[b] = static_cast<juce::uint8> (w >> (8 * (4 - bytes + b)));
        if (bytes == 1)
            d[0] ^= 0x80u;
    }
}
} // namespace tv::render
