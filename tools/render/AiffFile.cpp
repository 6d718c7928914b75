#include "AiffFile.h"

namespace tv::render
{
namespace
{
juce::String damaged (const ChunkId& id) { return "has a damaged " + juce::String (id.data(), 4).trim() + " chunk"; }

// A chunk's payload, read only where its size was checked against the file.
class Payload
{
public:
    explicit Payload (juce::MemoryBlock b) : bytes (std::move (b)) {}

    bool has (size_t count) const { return at <= bytes.getSize() && bytes.getSize() - at >= count; }
    juce::uint32 u8() { return has (1) ? juce::uint8 (data()[at++]) : 0; }
    juce::uint32 u16()
    {
        const auto high = u8();
        return (high << 8) | u8();
    }
    juce::uint32 u32()
    {
        const auto high = u16();
        return (high << 16) | u16();
    }
    bool skip (size_t count)
    {
        if (!has (count))
            return false;
        at += count;
        return true;
    }

private:
    juce::MemoryBlock bytes;
    size_t at = 0;

    const char* data() const { return static_cast<const char*> (bytes.getData()); }
};

// Markers: an id, a position and a name as a Pascal string padded to an even length.
bool marksFit (Payload p)
{
    if (!p.has (2))
        return false;
    for (auto count = p.u16(); count > 0; --count)
        if (!p.skip (6) || !p.has (1) || !p.skip (size_t (p.u8() | 1)))
            return false;
    return true;
}

// Comments: a time stamp, a marker id and a counted text padded to an even length.
bool commentsFit (Payload p)
{
    if (!p.has (2))
        return false;
    for (auto count = p.u16(); count > 0; --count)
    {
        if (!p.skip (6) || !p.has (2))
            return false;
        const auto length = p.u16();
        if (!p.skip (size_t (length + (length & 1))))
            return false;
    }
    return true;
}

struct Comm
{
    int channels = 0, bits = 0;
    juce::uint32 frames = 0;
    bool isFloat = false;
};

std::optional<juce::String> parseComm (Payload p, const ChunkId& id, Comm& comm)
{
    // The reader takes a compression type from any chunk longer than the plain 18 bytes.
    if (!p.has (18) || (p.has (19) && !p.has (22)))
        return damaged (id);
    comm.channels = int (p.u16());
    comm.frames = p.u32();
    comm.bits = int (p.u16());
    p.skip (10); // the rate, which the reader checks itself
    if (p.has (4))
    {
        const auto type = p.u32();
        const auto is = [type] (const char* name) { return type == juce::ByteOrder::bigEndianInt (name); };
        comm.isFloat = is ("fl32") || is ("FL32");
        if (!(comm.isFloat || is ("NONE") || is ("twos") || is ("sowt")))
            return juce::String ("holds an unsupported AIFF-C compression");
    }
    if (comm.channels < 1)
        return damaged (id);
    if (comm.channels > kMaxChannels)
        return "claims " + juce::String (comm.channels) + " channels, more than any recording has (at most "
               + juce::String (kMaxChannels) + ")";
    if (comm.isFloat ? comm.bits != 32 : (comm.bits % 8 != 0 || comm.bits < 8 || comm.bits > 32))
        return "holds an unsupported sample encoding (" + juce::String (comm.bits) + " bits)";
    return std::nullopt;
}

// The chunks the reader parses itself (it skips the rest): the ones with counts and versions we
// check, and ones it reads as they come.
constexpr const char* kChecked[] = { "COMM", "MARK", "COMT", "FVER" };
constexpr const char* kReadAsTheyCome[] = { "INST", "basc", "cate" };

template <size_t n>
bool isOneOf (const ChunkId& id, const char* const (&names)[n])
{
    return std::any_of (std::begin (names), std::end (names), [&id] (const char* name) { return isChunk (id, name); });
}

std::optional<juce::String> checkChunk (const ChunkId& id, Payload p, std::optional<Comm>& comm)
{
    if (isChunk (id, "COMM"))
    {
        if (comm)
            return damaged (id);
        comm.emplace();
        return parseComm (p, id, *comm);
    }
    if (isChunk (id, "FVER"))
    {
        // The reader stops at a version it does not know, before the chunks after it.
        const auto version = p.has (4) ? p.u32() : 1;
        return version == 0 || version == 0xa2805140u ? std::nullopt : std::optional<juce::String> (damaged (id));
    }
    if (isChunk (id, "MARK") && !marksFit (p))
        return damaged (id);
    if (isChunk (id, "COMT") && !commentsFit (p))
        return damaged (id);
    return std::nullopt;
}
} // namespace

std::optional<juce::String> readAiffLayout (juce::InputStream& in, AiffLayout& layout)
{
    layout = {};
    const auto total = in.getTotalLength();
    if (total < 12 || !in.setPosition (0))
        return juce::String ("is not an AIFF file");
    const auto fileEnd = juce::uint64 (total);
    ChunkId form {}, type {};
    in.read (form.data(), 4);
    const auto formSize = static_cast<juce::uint32> (in.readIntBigEndian());
    in.read (type.data(), 4);
    if (!isChunk (form, "FORM") || !(isChunk (type, "AIFF") || isChunk (type, "AIFC")))
        return juce::String ("is not an AIFF file");
    // The reader walks no further than the form's declared end, which it takes as a signed size.
    if (formSize < 4 || formSize > 0x7fffffffu)
        return damaged (form);
    const auto end = std::min (fileEnd, 8 + juce::uint64 (formSize));

    std::optional<Comm> comm;
    std::optional<juce::uint64> soundBytes, soundRoom; // as declared, and as far as the file goes
    juce::uint64 pos = 12;
    while (pos < end && end - pos >= 8)
    {
        in.setPosition (juce::int64 (pos));
        ChunkId id {};
        in.read (id.data(), 4);
        const juce::uint64 size = static_cast<juce::uint32> (in.readIntBigEndian());
        const auto payload = pos + 8;
        const auto room = fileEnd - payload;
        const bool sound = isChunk (id, "SSND");
        const bool checked = isOneOf (id, kChecked);
        if (size > room && !sound)
        {
            // Cut off by the end of the file. The reader seeks past a chunk it does not know and
            // stops there too, but reads one it knows as if it were whole.
            if (checked || isOneOf (id, kReadAsTheyCome))
                return damaged (id);
            pos = end;
            break;
        }

        if (sound)
        {
            // An offset to the first frame, a block size, then the frames; an interrupted
            // recording ends early.
            if (soundBytes || size < 8 || room < 8)
                return damaged (id);
            const auto offset = static_cast<juce::uint32> (in.readIntBigEndian());
            if (offset > size - 8 || offset > room - 8)
                return damaged (id);
            soundBytes = size - 8 - offset;
            soundRoom = std::min (size, room) - 8 - offset;
            if (size > room)
            {
                pos = end;
                break;
            }
        }
        else if (checked)
        {
            juce::MemoryBlock bytes;
            in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (size));
            if (auto error = checkChunk (id, Payload (std::move (bytes)), comm))
                return error;
        }
        pos = payload + size + (size & 1);
    }
    // A few bytes short of a header inside the form: the reader would take them, and what follows
    // them, for one.
    if (pos < end)
        return damaged (form);

    if (!comm)
        return juce::String ("has no COMM chunk");
    if (!soundBytes)
        return juce::String ("has no SSND chunk");
    const auto frameBytes = juce::uint64 (comm->channels) * juce::uint64 (comm->bits / 8);
    if (comm->frames > *soundBytes / frameBytes)
        return "claims " + juce::String (comm->frames) + " frames, more than its sound chunk holds ("
               + juce::String (*soundBytes / frameBytes) + ")";
    layout.channels = comm->channels;
    layout.format = { comm->bits, comm->isFloat };
    layout.frames = juce::int64 (std::min<juce::uint64> (comm->frames, *soundRoom / frameBytes));
    return std::nullopt;
}
} // namespace tv::render
