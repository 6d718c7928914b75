// orellin-render --out-dir on WAV layouts found in the field: every chunk comes out byte for byte,
// and the ones that describe the samples ("fact", "PEAK") describe the rendered samples.
#include "TestSignals.h"
#include "ToolFiles.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

namespace
{
using tv::test::RawChunk;

constexpr int kRate = 48000;

// Reads four bytes, low byte first, which is the order of every number in a RIFF file. Nothing
// checks the length: the caller must know that b holds at least at + 4 bytes.
juce::uint32 u32At (const juce::MemoryBlock& b, size_t at)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (b.getData()) + at);
}

// A "PEAK" chunk: version, time stamp, then a value and a frame per channel.
juce::MemoryBlock peakChunk (int channels, float value, juce::uint32 frame)
{
    // The stream writes each number as four little-endian bytes. Two channels thus give 8 + 2 * 8
    // = 24 bytes, with the second channel's value at offset 16 and its frame at 20; the test reads
    // them back as 8 + 8 * ch and 12 + 8 * ch.
    juce::MemoryOutputStream out;
    out.writeInt (1);
    out.writeInt (1700000000);
    for (int c = 0; c < channels; ++c)
    {
        out.writeFloat (value);
        out.writeInt (int (frame));
    }
    return out.getMemoryBlock();
}

// One input file to build and render. Everything the test expects of the output is derived from
// these fields, so a new layout needs only a new entry in layouts().
struct Layout
{
    const char* what;
    // container and valid are bits per sample, with valid no larger than container. 20 in 24 means
    // three bytes per sample whose lowest four bits are zero.
    int channels, frames, container, valid;
    bool extensible;
    std::vector<RawChunk> before, after; // "fmt " is made from the fields above, first
    tv::test::WriterSlips slips;
    std::string trailing; // bytes after the last chunk that are no chunk
};

std::vector<Layout> layouts()
{
    const RawChunk bext { "bext", tv::test::bextChunk (0x123456789ull, "sSCENE=4 sTAKE=2") };
    const RawChunk ixml { "iXML", tv::test::bytesOf ("<BWFXML><NOTE>boom</NOTE></BWFXML>") };
    juce::MemoryOutputStream fact;
    fact.writeInt (999); // a stale count
    // The frame counts matter: kRate / 4 + 1 is 12001, which in 8-bit mono makes an odd number of
    // data bytes, the case where RIFF calls for a pad byte. The "PEAK" entry claims 0.25 at frame
    // 7, so a chunk copied from the input can be told from one made anew.
    return {
        { "20 bits in 24, plain", 2, kRate / 4, 24, 20, false, { bext }, { ixml }, {}, {} },
        { "20 bits in 24, extensible", 2, kRate / 4, 24, 20, true, { bext }, { ixml }, {}, {} },
        { "12 bits in 16, four channels", 4, 9, 16, 12, false, {}, { ixml }, {}, {} },
        { "odd data without its pad byte",
          1,
          kRate / 4 + 1,
          8,
          8,
          false,
          { bext },
          { ixml },
          { .unpaddedData = true },
          {} },
        { "a chunk after the RIFF end",
          1,
          kRate / 4,
          16,
          16,
          false,
          { bext },
          { ixml },
          { .afterPastRiffEnd = true },
          {} },
        { "PEAK and fact",
          2,
          kRate / 4,
          16,
          16,
          false,
          { { "fact", fact.getMemoryBlock() }, { "PEAK", peakChunk (2, 0.25f, 7) } },
          { ixml },
          {},
          {} },
        { "a tag without a chunk header",
          1,
          kRate / 4,
          16,
          16,
          false,
          {},
          { ixml },
          {},
          "ID3\x03\x00\x00\x00\x00\x00\x10tag" },
    };
}

// The peak magnitude of each channel of 16-bit samples and the first frame with it.
std::vector<std::pair<float, juce::uint32>> peaksOf16 (const juce::MemoryBlock& data, int channels)
{
    // Starting from zero at frame 0 means that a silent channel reports exactly that, since no
    // sample is then larger than the start value.
    std::vector<std::pair<float, juce::uint32>> peaks (size_t (channels), { 0.0f, 0u });
    const auto* s = static_cast<const char*> (data.getData());
    // Two bytes per sample; the division drops an incomplete frame at the end.
    const auto frames = data.getSize() / size_t (2 * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Samples are interleaved: in stereo, frame 3 of the second channel lies at byte 2 *
            // (3 * 2 + 1) = 14. The cast to a signed type brings back the sign, as the byte order
            // helper returns an unsigned value.
            const auto sample = static_cast<juce::int16> (
                juce::ByteOrder::littleEndianShort (s + 2 * (i * size_t (channels) + size_t (c))));
            // Dividing by a power of two is exact in float, so the test can compare peaks with
            // EXPECT_EQ. The lowest sample, -32768, gives 1.0.
            const auto v = std::abs (float (sample) / 32768.0f);
            // Strictly greater, so that of several equal peaks the earliest frame is kept.
            if (v > peaks[size_t (c)].first)
                peaks[size_t (c)] = { v, juce::uint32 (i) };
        }
    return peaks;
}

using RenderChunks = tv::test::ToolFolderTest;
} // namespace

// Each layout is built in memory, written, rendered with the same settings and parsed again. The
// layouts share the folders "in" and "out", which works because every name is different.
TEST_F (RenderChunks, EveryLayoutKeepsItsChunksAndRewritesWhatDescribesTheSamples)
{
    const auto cases = layouts();
    for (const auto& c : cases)
    {
        // A copy, because "fmt " goes in front of the layout's own chunks. The same list later
        // serves as the start of the expected output.
        auto before = c.before;
        before.insert (
            before.begin(),
            { "fmt ", tv::test::formatChunk (c.channels, kRate, c.container, false, c.extensible, c.valid) });
        const auto audio = tv::test::sampleData (tv::test::noiseChannels (c.channels, c.frames, 0.3f, 11),
                                                 c.container,
                                                 false,
                                                 c.valid);
        auto bytes = tv::test::buildWav (before, audio, c.after, c.slips);
        // Appended after buildWav has finished, so no size field written there can count these
        // bytes.
        bytes.append (c.trailing.data(), c.trailing.size());
        // The description becomes the file name with its spaces turned into dashes, as in
        // "PEAK-and-fact.wav".
        const auto input = file ("in").getChildFile (juce::String (c.what).replace (" ", "-") + ".wav");
        ASSERT_TRUE (input.create().wasOk());
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto out = file ("out");
        const auto r = tv::test::runTool (
            ORELLIN_RENDER_PATH,
            { "--set", "nr=10", "--set", "pres=6", input.getFullPathName(), "--out-dir", out.getFullPathName() },
            120000);
        ASSERT_EQ (r.exitCode, 0) << c.what << ": " << r.output;
        // Comparing the two conditions checks both directions: the notice must appear for trailing
        // bytes and must be absent without them.
        EXPECT_EQ (r.output.contains ("are no chunk and are not copied"), !c.trailing.empty())
            << c.what << ": " << r.output;
        if (c.valid < c.container)
        {
            EXPECT_TRUE (
                r.output.contains (", " + juce::String (c.valid) + "-bit in " + juce::String (c.container) + ","))
                << r.output;
        }

        // The chunks in their order, each byte for byte but "fact" (the frame count) and "PEAK"
        // (the rendered samples' peaks, in the input's version and time stamp).
        const auto output = out.getChildFile (input.getFileName());
        const auto parsed = tv::test::parseWav (output);
        // The input's chunk list with "data" between the two groups. Its body stays empty and is
        // compared like any other below, so parseWav has to list the chunk without its samples;
        // those are checked separately.
        std::vector<RawChunk> expected = before;
        expected.push_back ({ "data", {} });
        expected.insert (expected.end(), c.after.begin(), c.after.end());
        // Fatal on a mismatch, as the loop below uses one index for both lists.
        ASSERT_EQ (parsed.chunks.size(), expected.size()) << c.what;
        juce::MemoryBlock all;
        output.loadFileAsData (all);
        const juce::MemoryBlock samples (static_cast<const char*> (all.getData()) + parsed.dataOffset,
                                         size_t (parsed.dataSize));
        // Only the size can be compared with the input, since rendering changes the samples
        // themselves.
        EXPECT_EQ (parsed.dataSize, juce::int64 (audio.getSize())) << c.what;
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& got = parsed.chunks[i];
            const auto& want = expected[i];
            ASSERT_EQ (got.id, want.id) << c.what << ": chunk " << i;
            if (want.id == "fact")
            {
                // The count is in frames, not samples: the stereo layout expects 12000, not 24000,
                // in place of the stale 999.
                EXPECT_EQ (u32At (got.data, 0), juce::uint32 (c.frames)) << c.what;
                EXPECT_EQ (got.data.getSize(), want.data.getSize()) << c.what;
            }
            else if (want.id == "PEAK")
            {
                ASSERT_EQ (got.data.getSize(), want.data.getSize()) << c.what;
                EXPECT_EQ (std::memcmp (got.data.getData(), want.data.getData(), 8), 0) << "version and time stamp";
                const auto peaks = peaksOf16 (samples, c.channels);
                for (int ch = 0; ch < c.channels; ++ch)
                {
                    float value = 0;
                    const auto bits = u32At (got.data, size_t (8 + 8 * ch));
                    // Copying the bits turns the integer into the float it stands for without a
                    // numeric conversion.
                    std::memcpy (&value, &bits, 4);
                    EXPECT_EQ (value, peaks[size_t (ch)].first) << c.what << " channel " << ch;
                    EXPECT_EQ (u32At (got.data, size_t (12 + 8 * ch)), peaks[size_t (ch)].second) << c.what;
                    // Guards the comparison above: if the rendered peak happened to be 0.25, a
                    // chunk copied unchanged could pass for a new one.
                    EXPECT_NE (value, 0.25f) << "the input's stale peak";
                }
            }
            else
                EXPECT_TRUE (got.data == want.data) << c.what << ": " << want.id << " changed";
        }

        // The samples have the valid bits only, as the format chunk says.
        const int width = c.container / 8;
        const auto* s = static_cast<const juce::uint8*> (samples.getData());
        // For 20 bits in 24 this is (1 << 4) - 1 = 15, the four lowest bits. When every bit is
        // valid the mask is 0 and the check below holds for any sample.
        const auto lowMask = (1u << (c.container - c.valid)) - 1u;
        for (size_t at = 0; at < samples.getSize(); at += size_t (width))
        {
            juce::uint32 word = 0;
            // Puts the bytes together low byte first. The sign does not matter here, as only the
            // lowest bits are looked at.
            for (int b = 0; b < width; ++b)
                word |= juce::uint32 (s[at + size_t (b)]) << (8 * b);
            ASSERT_EQ (word & lowMask, 0u) << c.what << " at byte " << at;
        }
    }
}
