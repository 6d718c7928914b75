#pragma once

// WAV files built and taken apart byte by byte in the tests, independently of the renderer's own
// chunk code, as a location recorder writes them.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

namespace tv::test
{
struct RawChunk
{
    std::string id;
    juce::MemoryBlock data;
};

inline juce::MemoryBlock bytesOf (const std::string& text) { return { text.data(), text.size() }; }

inline void appendChunk (juce::MemoryOutputStream& out, const std::string& id, const void* data, size_t size)
{
    out.write (id.data(), 4);
    out.writeInt (static_cast<int> (size));
    out.write (data, size);
    if ((size & 1) != 0)
        out.writeByte (0);
}

// The format chunk: plain, or WAVE_FORMAT_EXTENSIBLE with a channel mask. bits is the container;
// validBits, when given, the bits that count (a plain chunk's bits field, an extensible one's
// valid bits).
inline juce::MemoryBlock
    formatChunk (int channels, int rate, int bits, bool isFloat, bool extensible, int validBits = 0)
{
    const int valid = validBits > 0 ? validBits : bits;
    juce::MemoryOutputStream f;
    f.writeShort (static_cast<short> (extensible ? 0xfffe : (isFloat ? 3 : 1)));
    f.writeShort (static_cast<short> (channels));
    f.writeInt (rate);
    f.writeInt (rate * channels * bits / 8);
    f.writeShort (static_cast<short> (channels * bits / 8));
    f.writeShort (static_cast<short> (extensible ? bits : valid));
    if (extensible)
    {
        const unsigned char guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };
        f.writeShort (22);
        f.writeShort (static_cast<short> (valid));
        f.writeInt (0); // no speaker positions: isolated microphones
        f.writeShort (static_cast<short> (isFloat ? 3 : 1));
        f.write (guidTail, sizeof (guidTail));
    }
    return f.getMemoryBlock();
}

// Interleaved little-endian samples, scaled by 2^(valid-1), clipped and placed at the top of a
// container of bits (valid = bits unless given).
inline juce::MemoryBlock sampleData (const juce::AudioBuffer<float>& audio, int bits, bool isFloat, int validBits = 0)
{
    juce::MemoryOutputStream d;
    const int valid = validBits > 0 ? validBits : bits;
    const double scale = std::ldexp (1.0, valid - 1);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const float x = audio.getSample (c, i);
            if (isFloat)
            {
                d.writeFloat (x);
                continue;
            }
            auto v = static_cast<juce::int64> (std::clamp (std::nearbyint (x * scale), -scale, scale - 1.0))
                     * (juce::int64 (1) << (bits - valid));
            if (bits == 8)
                v += 128; // 8-bit WAV samples are unsigned
            for (int b = 0; b < bits / 8; ++b)
                d.writeByte (static_cast<char> ((v >> (8 * b)) & 0xff));
        }
    return d.getMemoryBlock();
}

// Mistakes writers make that lose nothing: an odd-sized data chunk without its pad byte, and a
// RIFF size that ends before the chunks after the samples.
struct WriterSlips
{
    bool unpaddedData = false;
    bool afterPastRiffEnd = false;
};

inline juce::MemoryBlock buildWav (const std::vector<RawChunk>& before,
                                   const juce::MemoryBlock& data,
                                   const std::vector<RawChunk>& after,
                                   WriterSlips slips = {})
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);
    for (const auto& c : before)
        appendChunk (body, c.id, c.data.getData(), c.data.getSize());
    if (slips.unpaddedData)
    {
        body.write ("data", 4);
        body.writeInt (static_cast<int> (data.getSize()));
        body << data;
    }
    else
        appendChunk (body, "data", data.getData(), data.getSize());
    const auto riffSize = body.getDataSize();
    for (const auto& c : after)
        appendChunk (body, c.id, c.data.getData(), c.data.getSize());
    juce::MemoryOutputStream file;
    file.write ("RIFF", 4);
    file.writeInt (static_cast<int> (slips.afterPastRiffEnd ? riffSize : body.getDataSize()));
    file << body.getMemoryBlock();
    return file.getMemoryBlock();
}

// An RF64 file of a few samples whose ds64 chunk holds the given sizes: the data size, and a
// table of other chunks' sizes that claims entries of them.
inline juce::MemoryBlock rf64WithSizes (juce::uint64 dataSize,
                                        const std::vector<std::pair<std::string, juce::uint64>>& table,
                                        juce::uint32 entries)
{
    const auto fmt = formatChunk (1, 48000, 16, false, false);
    juce::MemoryOutputStream ds64;
    ds64.writeInt64 (0); // the RIFF size, which the reader does not need
    ds64.writeInt64 (juce::int64 (dataSize));
    ds64.writeInt64 (100);
    ds64.writeInt (int (entries));
    for (const auto& [id, size] : table)
    {
        ds64.write (id.data(), 4);
        ds64.writeInt64 (juce::int64 (size));
    }
    juce::MemoryOutputStream file;
    file.write ("RF64", 4);
    file.writeInt (-1);
    file.write ("WAVE", 4);
    appendChunk (file, "ds64", ds64.getData(), ds64.getDataSize());
    appendChunk (file, "fmt ", fmt.getData(), fmt.getSize());
    for (const auto& entry : table)
    {
        file.write (entry.first.data(), 4);
        file.writeInt (-1);
        file.writeInt64 (0);
    }
    file.write ("data", 4);
    file.writeInt (-1);
    file << juce::MemoryBlock (200, true);
    return file.getMemoryBlock();
}

struct ParsedWav
{
    std::string container;
    std::vector<RawChunk> chunks; // every top-level chunk in order, "data" with an empty payload
    juce::int64 dataOffset = 0, dataSize = 0;
};

// Walks the top-level chunks; RF64 sizes come from ds64.
inline ParsedWav parseWav (const juce::File& file)
{
    ParsedWav p;
    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return p;
    char id[5] = {};
    in.read (id, 4);
    p.container = id;
    in.readInt();
    in.read (id, 4);
    juce::int64 dataSize64 = -1;
    while (in.getPosition() + 8 <= in.getTotalLength())
    {
        in.read (id, 4);
        juce::int64 size = static_cast<juce::uint32> (in.readInt());
        const auto payload = in.getPosition();
        if (std::string (id) == "data")
        {
            p.dataOffset = payload;
            p.dataSize = size == 0xffffffff ? dataSize64 : size;
            size = p.dataSize;
            p.chunks.push_back ({ id, {} });
        }
        else
        {
            RawChunk c { id, {} };
            in.readIntoMemoryBlock (c.data, static_cast<ssize_t> (size));
            if (c.id == "ds64")
                dataSize64 = static_cast<juce::int64> (
                    juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (c.data.getData()) + 8));
            p.chunks.push_back (std::move (c));
        }
        in.setPosition (payload + size + (size & 1));
    }
    return p;
}

// A broadcast-wave "bext" chunk with a time reference (samples since midnight) and no coding history.
inline juce::MemoryBlock bextChunk (juce::uint64 timeReference, const std::string& description)
{
    juce::MemoryBlock b (602, true);
    std::memcpy (b.getData(), description.data(), std::min<size_t> (description.size(), 256));
    auto* bytes = static_cast<char*> (b.getData());
    for (int i = 0; i < 8; ++i)
        bytes[338 + i] = static_cast<char> ((timeReference >> (8 * i)) & 0xff);
    bytes[346] = 1; // version
    return b;
}
} // namespace tv::test
