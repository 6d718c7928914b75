#include "WavFile.h"

namespace tv::render
{
namespace
{
constexpr juce::uint32 kUnknownSize = 0xffffffffu;
constexpr juce::uint16 kPcm = 1, kFloat = 3, kExtensible = 0xfffe;
// No disk holds a file this large: a ds64 size past it is damage, not a long recording.
constexpr juce::uint64 kLargestFile = juce::uint64 (1) << 48;
// The chunks that describe the samples are a few bytes per channel; a larger one is copied as
// it is instead of being read.
constexpr juce::uint64 kLargestDescription = 65536;

juce::String damaged (const char* chunk) { return juce::String ("has a damaged ") + chunk + " chunk"; }

juce::uint16 get16 (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianShort (static_cast<const char*> (b.getData()) + at);
}

std::optional<juce::String> parseFormat (const juce::MemoryBlock& fmt, WavLayout& layout)
{
    if (fmt.getSize() < 16)
        return damaged ("format");
    auto tag = get16 (fmt, 0);
    const int channels = get16 (fmt, 2);
    const auto rate = juce::ByteOrder::littleEndianInt (static_cast<const char*> (fmt.getData()) + 4);
    const int blockAlign = get16 (fmt, 12);
    const int bits = get16 (fmt, 14);
    int valid = bits;
    if (tag == kExtensible && fmt.getSize() >= 40)
    {
        tag = get16 (fmt, 24);
        if (get16 (fmt, 18) != 0)
            valid = get16 (fmt, 18);
    }
    if (channels < 1 || rate == 0 || blockAlign == 0 || blockAlign % channels != 0)
        return damaged ("format");
    if (channels > kMaxChannels)
        return "claims " + juce::String (channels) + " channels, more than any recording has (at most "
               + juce::String (kMaxChannels) + ")";

    // The container is what a frame holds per channel; the bits field may give fewer valid bits
    // (20 in 24, 12 in 16), which sit at the top of the container.
    const int container = 8 * (blockAlign / channels);
    const bool known = (tag == kPcm && container <= 32) || (tag == kFloat && container == 32 && valid == 32);
    if (!known)
        return "holds an unsupported sample encoding (format " + juce::String (tag) + ", " + juce::String (bits)
               + " bits)";
    if (valid < 1 || valid > container || bits > container)
        return damaged ("format");

    layout.channels = channels;
    layout.rate = double (rate);
    layout.format = { container, tag == kFloat, valid };
    layout.fmt = fmt;
    return std::nullopt;
}

struct Header
{
    ChunkId id {};
    juce::uint32 size = 0;
};

// Walks a stream of chunks with every size checked against the file's real length, in unsigned
// arithmetic that cannot overflow (a position never exceeds the file's length).
class ChunkReader
{
public:
    ChunkReader (juce::InputStream& s, bool isRf64) : in (s), fileEnd (juce::uint64 (s.getTotalLength())), rf64 (isRf64)
    {
    }

    juce::InputStream& in;
    const juce::uint64 fileEnd;
    const bool rf64;

    std::optional<Header> headerAt (juce::uint64 pos)
    {
        if (pos > fileEnd || fileEnd - pos < 8 || !in.setPosition (juce::int64 (pos)))
            return std::nullopt;
        Header h;
        if (in.read (h.id.data(), 4) != 4)
            return std::nullopt;
        h.size = static_cast<juce::uint32> (in.readInt());
        return h;
    }

    // A header that a writer could have meant: four printable characters and a payload that ends
    // inside the file (the samples of an interrupted recording and RF64's deferred sizes aside).
    bool believable (juce::uint64 pos)
    {
        const auto h = headerAt (pos);
        if (!h || !std::all_of (h->id.begin(), h->id.end(), [] (char c) { return c >= 0x20 && c <= 0x7e; }))
            return false;
        return isChunk (h->id, "data") || (rf64 && h->size == kUnknownSize) || h->size <= fileEnd - pos - 8;
    }

    // Where the chunk after one ending at end begins: after the pad byte of an odd-sized payload,
    // or right at the end where a known writer bug left the pad byte out.
    juce::uint64 next (juce::uint64 end, juce::uint64 size)
    {
        if ((size & 1) == 0 || end >= fileEnd || believable (end + 1) || !believable (end))
            return end + (size & 1);
        return end;
    }

    juce::uint64 read64() { return static_cast<juce::uint64> (in.readInt64()); }
};

// The sizes an RF64 file keeps in its ds64 chunk.
struct Ds64
{
    std::optional<juce::uint64> data;
    std::vector<std::pair<ChunkId, juce::uint64>> table;
};

std::optional<juce::String> readDs64 (ChunkReader& reader, juce::uint64 size, Ds64& ds64)
{
    if (!reader.rf64 || size < 28 || ds64.data)
        return damaged ("ds64");
    reader.read64(); // the RIFF size: the walk goes by the file's real length
    const auto data = reader.read64();
    reader.read64(); // the sample count: the data size and format say the same
    const auto entries = static_cast<juce::uint32> (reader.in.readInt());
    if (data >= kLargestFile || entries > (size - 28) / 12)
        return damaged ("ds64");
    ds64.data = data;
    for (juce::uint32 i = 0; i < entries; ++i)
    {
        ChunkId id {};
        reader.in.read (id.data(), 4);
        const auto entry = reader.read64();
        if (entry >= kLargestFile)
            return damaged ("ds64");
        ds64.table.emplace_back (id, entry);
    }
    return std::nullopt;
}

std::optional<juce::uint64> resolveSize (const Header& h, bool rf64, const Ds64& ds64)
{
    if (h.size != kUnknownSize || !rf64 || isChunk (h.id, "ds64"))
        return h.size;
    if (isChunk (h.id, "data") && ds64.data)
        return *ds64.data;
    const auto found =
        std::find_if (ds64.table.begin(), ds64.table.end(), [&] (const auto& e) { return e.first == h.id; });
    if (found != ds64.table.end())
        return found->second;
    return std::nullopt;
}
} // namespace

std::optional<juce::String> readWavLayout (juce::InputStream& in, WavLayout& layout)
{
    layout = {};
    const auto notWav = juce::String ("is not a WAV file");
    if (in.getTotalLength() < 12 || !in.setPosition (0))
        return notWav;
    ChunkId container {}, wave {};
    in.read (container.data(), 4);
    in.readInt(); // the RIFF size: stale or zero after an interrupted recording, so the walk goes by the file
    in.read (wave.data(), 4);
    layout.rf64 = isChunk (container, "RF64") || isChunk (container, "BW64");
    if (!(isChunk (container, "RIFF") || layout.rf64) || !isChunk (wave, "WAVE"))
        return notWav;

    ChunkReader reader (in, layout.rf64);
    Ds64 ds64;
    bool haveData = false;
    juce::uint64 pos = 12;
    while (pos < reader.fileEnd)
    {
        if (!reader.believable (pos))
        {
            layout.strayOffset = juce::int64 (pos);
            layout.strayBytes = juce::int64 (reader.fileEnd - pos);
            break;
        }
        const auto h = *reader.headerAt (pos);
        const auto size = resolveSize (h, layout.rf64, ds64);
        if (!size)
            return "has a " + juce::String (h.id.data(), 4).trim() + " chunk of unknown size";
        const auto payload = pos + 8;
        const auto room = reader.fileEnd - payload;

        if (isChunk (h.id, "data"))
        {
            if (haveData)
                return juce::String ("has two data chunks");
            haveData = true;
            layout.dataOffset = juce::int64 (payload);
            layout.dataSize = juce::int64 (std::min (*size, room)); // an interrupted recording
            if (*size >= room)
                break;
        }
        else if (*size > room)
        {
            // A chunk cut off by the end of the file: nothing whole left to keep.
            layout.strayOffset = juce::int64 (pos);
            layout.strayBytes = juce::int64 (reader.fileEnd - pos);
            break;
        }
        else if (isChunk (h.id, "ds64"))
        {
            if (auto error = readDs64 (reader, *size, ds64))
                return error;
        }
        else
        {
            WavChunk chunk { h.id, juce::int64 (payload), juce::int64 (*size), {} };
            const bool format = isChunk (h.id, "fmt ");
            if (format || isChunk (h.id, "fact") || isChunk (h.id, "PEAK"))
            {
                if (format && (layout.channels != 0 || *size > 4096))
                    return damaged ("format");
                if (*size <= kLargestDescription)
                    in.readIntoMemoryBlock (chunk.payload, static_cast<ssize_t> (*size));
                if (format)
                    if (auto error = parseFormat (chunk.payload, layout))
                        return error;
            }
            (haveData ? layout.afterData : layout.beforeData).push_back (std::move (chunk));
        }
        pos = reader.next (payload + *size, *size);
    }

    if (layout.channels == 0)
        return juce::String ("has no format chunk");
    if (!haveData)
        return juce::String ("has no data chunk");
    layout.frames = layout.dataSize / (layout.channels * layout.format.bytes());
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
