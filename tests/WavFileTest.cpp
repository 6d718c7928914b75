// The renderer's RIFF/RF64 chunk reader and writer on headers and samples built byte by byte.
#include "WavFile.h"
#include "AudioFiles.h"
#include "WavFixture.h"
#include "WavWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using tv::render::SampleFormat;

namespace
{
// Parses a WAV held in memory and hands back the layout together with the reader's error, where an
// empty optional means success. The layout is returned after a failure too, so callers check error
// before they use a field. The stream reads the block in place instead of copying it, which works
// because the stream ends with the call.
tv::render::WavLayout layoutOf (const juce::MemoryBlock& bytes, std::optional<juce::String>& error)
{
    juce::MemoryInputStream in (bytes, false);
    tv::render::WavLayout layout;
    error = tv::render::readWavLayout (in, layout);
    return layout;
}
} // namespace

TEST (WavFile, ReadsAnRf64FileLargerThanFourGigabytes)
{
    // A sparse file: the header of a six-gigabyte take, a hole for the samples and an iXML chunk
    // after them, as a recorder leaves it.
    constexpr juce::int64 frames = 1000000000, dataBytes = frames * 6;
    // Two 24-bit channels make 6 bytes a frame, the factor in dataBytes above; the two have to
    // change together.
    const auto fmt = tv::test::formatChunk (2, 48000, 24, false, false);
    juce::MemoryOutputStream head;
    head.write ("RF64", 4);
    // Written as -1, the 32-bit size becomes 0xffffffff, the RF64 mark for a size that stands in
    // the ds64 chunk. The data chunk's size below uses the same mark.
    head.writeInt (-1);
    head.write ("WAVE", 4);
    head.write ("ds64", 4);
    // Three 64-bit numbers and a 32-bit table count: 3 * 8 + 4 = 28, with no table entries behind
    // them.
    head.writeInt (28);
    // The terms follow the file: 12 bytes of file header, 36 of ds64 with its own header, 8 + 16
    // of format chunk and 8 of data header, so the samples start at 80.
    const juce::int64 dataOffset = 12 + 36 + 8 + juce::int64 (fmt.getSize()) + 8;
    const std::string ixml = "<BWFXML/>";
    // The iXML text has 9 bytes, so appendChunk adds a pad byte, the final 1 here: 80 + 6000000000
    // + 8 + 9 + 1 = 6000000098.
    const juce::int64 total = dataOffset + dataBytes + 8 + juce::int64 (ixml.size()) + 1;
    head.writeInt64 (total - 8);
    head.writeInt64 (dataBytes);
    head.writeInt64 (frames);
    head.writeInt (0);
    tv::test::appendChunk (head, "fmt ", fmt.getData(), fmt.getSize());
    head.write ("data", 4);
    head.writeInt (-1);

    juce::TemporaryFile temp (".wav");
    {
        std::ofstream out (temp.getFile().getFullPathName().toStdString(), std::ios::binary);
        out.write (static_cast<const char*> (head.getData()), std::streamsize (head.getDataSize()));
        // Writing after a seek past the end leaves a gap that reads as zeros, so the samples need
        // not be written. The enclosing braces close the stream, which flushes it before the
        // file's size is checked.
        out.seekp (dataOffset + dataBytes);
        juce::MemoryOutputStream tail;
        tv::test::appendChunk (tail, "iXML", ixml.data(), ixml.size());
        out.write (static_cast<const char*> (tail.getData()), std::streamsize (tail.getDataSize()));
    }
    ASSERT_EQ (temp.getFile().getSize(), total);

    juce::FileInputStream in (temp.getFile());
    tv::render::WavLayout layout;
    const auto error = tv::render::readWavLayout (in, layout);
    ASSERT_FALSE (error) << *error;
    EXPECT_TRUE (layout.rf64);
    EXPECT_EQ (layout.frames, frames);
    EXPECT_EQ (layout.dataOffset, dataOffset);
    ASSERT_EQ (layout.afterData.size(), 1u);
    EXPECT_EQ (std::string (layout.afterData[0].id.data(), 4), "iXML");
    // A chunk's offset points at its payload, behind the 8-byte header, and its size leaves out
    // the pad byte.
    EXPECT_EQ (layout.afterData[0].offset, dataOffset + dataBytes + 8);
    EXPECT_EQ (layout.afterData[0].size, juce::int64 (ixml.size()));
}

TEST (WavFile, WritesRf64ExactlyWhenAPlainWavCannotHoldTheFile)
{
    // The RIFF size counts the file without its first 8 bytes. Since 0xffffffff is taken as the
    // RF64 mark, 0xfffffffe is the largest size a plain WAV can state.
    EXPECT_FALSE (tv::render::needsRf64 (8 + 0xfffffffell));
    EXPECT_TRUE (tv::render::needsRf64 (8 + 0xffffffffll));

    // Eight 24-bit channels take 24 bytes a frame. One second is 1152000 bytes and fits a plain
    // WAV; four hours are 16588800000 bytes, more than 32 bits can count.
    for (const juce::int64 frames : { juce::int64 (48000), juce::int64 (3600) * 48000 * 4 })
    {
        const tv::render::WavPlan plan { { 24, false }, 8, 48000.0, frames, false, nullptr, nullptr };
        juce::MemoryOutputStream out;
        ASSERT_FALSE (tv::render::writeWavHead (out, plan));
        const auto* bytes = static_cast<const char*> (out.getData());
        const bool big = frames > 48000;
        EXPECT_EQ (std::string (bytes, 4), big ? "RF64" : "RIFF") << frames;
        // The head ends with the data chunk's header, so counting back from the end finds the size
        // in the last 4 bytes and the id in the 4 before, however long the rest of the head is.
        const auto dataSize = juce::ByteOrder::littleEndianInt (bytes + out.getDataSize() - 4);
        EXPECT_EQ (std::string (bytes + out.getDataSize() - 8, 4), "data");
        if (big)
        {
            EXPECT_EQ (std::string (bytes + 12, 4), "ds64");
            // The file header takes 12 bytes and the ds64 header 8, so the RIFF size stands at 20,
            // the data size at 28 and the frame count at 36.
            EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + 28), frames * 24); // data bytes
            EXPECT_EQ (juce::ByteOrder::littleEndianInt64 (bytes + 36), frames);
            EXPECT_EQ (dataSize, 0xffffffffu);
        }
        else
            EXPECT_EQ (dataSize, juce::uint32 (frames * 24));
    }
}

TEST (WavFile, AnInterruptedRecordingReadsWhatIsThere)
{
    const auto fmt = tv::test::formatChunk (2, 48000, 24, false, false);
    auto bytes = tv::test::buildWav ({ { "fmt ", fmt } }, juce::MemoryBlock (600, true), {});
    // The recorder never came back to write the sizes.
    bytes.copyFrom ("\0\0\0\0", 4, 4);
    // Skips the 12-byte file header, the format chunk with its 8-byte header and the four letters
    // of the data id: 12 + 8 + 16 + 4 = 40.
    const int dataSizeAt = 12 + 8 + int (fmt.getSize()) + 4;
    // The little-endian bytes claim 0x7fffffff bytes of samples where only 600 follow. The reader
    // has to cut the claim at the end of the file: 600 / 6 = 100 frames.
    bytes.copyFrom ("\xff\xff\xff\x7f", dataSizeAt, 4);
    std::optional<juce::String> error;
    const auto layout = layoutOf (bytes, error);
    ASSERT_FALSE (error) << *error;
    EXPECT_EQ (layout.frames, 100);
}

TEST (WavFile, RefusesWhatItCannotDecodeOrTrust)
{
    // Replaces only the low byte of the 16-bit format tag, which is enough because a plain chunk's
    // high byte is 0. The block is taken by value, so the change stays in the copy.
    auto withTag = [] (juce::MemoryBlock fmt, char tag)
    {
        static_cast<char*> (fmt.getData())[0] = tag;
        return fmt;
    };
    // The first is the largest signed 64-bit number, so adding even a small offset to it would
    // overflow. The second is 0xfffffffffffffffe, which reads as -2 once signed.
    constexpr auto huge = juce::uint64 (0x7fffffffffffffff), negative = ~juce::uint64 (1);
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        const char* message;
    };
    // Messages are matched in part, so a case pins only the words that matter to it. In "20 bits
    // in 16" the block size allows 2 bytes a sample while the bits field says 20. The last case
    // stores a JUNK entry but gives a count of 0: the chunk's own size is 0xffffffff, so nothing
    // valid tells where it ends.
    const Case cases[] = {
        { "an AIFF in RIFF", tv::test::bytesOf ("RIFF\x04\0\0\0AIFF"), "is not a WAV file" },
        { "64-bit float",
          tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (1, 48000, 64, true, false) } }, {}, {}),
          "unsupported sample encoding (format 3, 64 bits)" },
        { "ADPCM",
          tv::test::buildWav ({ { "fmt ", withTag (tv::test::formatChunk (1, 48000, 16, false, false), 2) } }, {}, {}),
          "unsupported sample encoding (format 2" },
        { "20 bits in 16",
          tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (1, 48000, 16, false, false, 20) } }, {}, {}),
          "damaged format chunk" },
        { "65535 channels",
          tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (65535, 48000, 8, false, false) } }, {}, {}),
          "claims 65535 channels" },
        { "no format", tv::test::buildWav ({}, juce::MemoryBlock (8, true), {}), "has no format chunk" },
        { "short format",
          tv::test::buildWav ({ { "fmt ", tv::test::bytesOf ("short") } }, {}, {}),
          "damaged format chunk" },
        { "huge ds64 data size", tv::test::rf64WithSizes (huge, {}, 0), "damaged ds64 chunk" },
        { "negative ds64 data size", tv::test::rf64WithSizes (negative, {}, 0), "damaged ds64 chunk" },
        { "huge table entry", tv::test::rf64WithSizes (200, { { "JUNK", huge } }, 1), "damaged ds64 chunk" },
        { "negative table entry", tv::test::rf64WithSizes (200, { { "JUNK", negative } }, 1), "damaged ds64 chunk" },
        { "more entries than the chunk holds", tv::test::rf64WithSizes (200, {}, 0xffffffff), "damaged ds64 chunk" },
        { "a chunk the table leaves out",
          tv::test::rf64WithSizes (200, { { "JUNK", 8 } }, 0),
          "JUNK chunk of unknown size" },
    };
    for (const auto& c : cases)
    {
        std::optional<juce::String> error;
        layoutOf (c.bytes, error);
        ASSERT_TRUE (error) << c.what;
        EXPECT_TRUE (error->contains (c.message)) << c.what << ": " << *error;
    }
    // A table entry that fits is used.
    std::optional<juce::String> error;
    // The same file with a count of 1 opens: 200 bytes of 16-bit mono are 100 frames. The JUNK
    // chunk's own size field holds only the 0xffffffff mark, so the 8 checked below must come from
    // the table.
    const auto layout = layoutOf (tv::test::rf64WithSizes (200, { { "JUNK", 8 } }, 1), error);
    ASSERT_FALSE (error) << *error;
    EXPECT_EQ (layout.frames, 100);
    ASSERT_EQ (layout.beforeData.size(), 2u);
    EXPECT_EQ (layout.beforeData[1].size, 8);
}

TEST (WavFile, ValidBitsBelowTheContainerKeepTheContainersWidth)
{
    struct Case
    {
        int channels, container, valid;
        bool extensible;
    };
    // A plain chunk stores 20 in its bits field and shows the 24-bit container only through its
    // block size, 6 bytes for two channels. An extensible chunk states both widths, so the two
    // forms take different ways to the same answer.
    for (const auto& c : { Case { 2, 24, 20, false }, Case { 2, 24, 20, true }, Case { 4, 16, 12, false } })
    {
        // The data is sized by the container: 9 frames of 2 * 24 bits are 54 bytes. A reader that
        // went by the 20 valid bits would take 5 bytes a frame and count 10.
        const auto bytes = tv::test::buildWav (
            { { "fmt ", tv::test::formatChunk (c.channels, 48000, c.container, false, c.extensible, c.valid) } },
            juce::MemoryBlock (size_t (9 * c.channels * c.container / 8), true),
            {});
        std::optional<juce::String> error;
        const auto layout = layoutOf (bytes, error);
        ASSERT_FALSE (error) << *error;
        EXPECT_EQ (layout.format.bits, c.container);
        EXPECT_EQ (layout.format.precision(), c.valid);
        EXPECT_EQ (layout.frames, 9) << c.valid << " in " << c.container;
    }
}

TEST (WavFile, FindsChunksAWriterMisplacedAndReportsWhatIsNoChunk)
{
    const auto fmt = tv::test::formatChunk (1, 48000, 8, false, false);
    const std::string ixml = "<BWFXML/>";
    // In 8-bit mono a frame is one byte, so 101 frames give an odd size, the only kind for which
    // the pad byte matters.
    const auto oddData = juce::MemoryBlock (101, true);
    const std::vector<tv::test::RawChunk> after { { "iXML", tv::test::bytesOf (ixml) } };
    const juce::int64 dataOffset = 12 + 8 + juce::int64 (fmt.getSize()) + 8;

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        juce::int64 ixmlOffset;
    };
    // The samples start at 44. Without the pad byte the iXML payload is at 44 + 101 + 8 = 153, and
    // with it at 154. Skipping a pad byte regardless would land inside the first file's iXML
    // header; stopping at the RIFF size would miss the second file's chunk.
    const Case cases[] = {
        { "no pad byte after the samples",
          tv::test::buildWav ({ { "fmt ", fmt } }, oddData, after, { .unpaddedData = true }),
          dataOffset + 101 + 8 },
        { "after the RIFF end",
          tv::test::buildWav ({ { "fmt ", fmt } }, oddData, after, { .afterPastRiffEnd = true }),
          dataOffset + 102 + 8 },
    };
    for (const auto& c : cases)
    {
        std::optional<juce::String> error;
        const auto layout = layoutOf (c.bytes, error);
        ASSERT_FALSE (error) << *error;
        EXPECT_EQ (layout.frames, 101) << c.what;
        ASSERT_EQ (layout.afterData.size(), 1u) << c.what;
        EXPECT_EQ (layout.afterData[0].offset, c.ixmlOffset) << c.what;
        EXPECT_EQ (layout.afterData[0].size, juce::int64 (ixml.size())) << c.what;
        EXPECT_EQ (layout.strayBytes, 0) << c.what;
    }

    // A tag appended without a chunk header is no chunk: its bytes are counted, not guessed at.
    auto tagged = tv::test::buildWav ({ { "fmt ", fmt } }, oddData, after);
    const auto end = juce::int64 (tagged.getSize());
    // Read as a chunk header, the first 8 bytes would be an id ending in byte 3 and a size of
    // zero, which fits the file. The size alone must therefore not be enough to accept a chunk,
    // and all 13 bytes count as stray.
    tagged.append ("ID3\x03\0\0\0\0\0\x10tag", 13);
    std::optional<juce::String> error;
    const auto layout = layoutOf (tagged, error);
    ASSERT_FALSE (error) << *error;
    EXPECT_EQ (layout.afterData.size(), 1u);
    EXPECT_EQ (layout.strayOffset, end);
    EXPECT_EQ (layout.strayBytes, 13);
}

TEST (WavFile, SampleWordsRoundTripEveryFormatBitForBit)
{
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random (7);
    for (const SampleFormat format : { SampleFormat { 8, false },
                                       SampleFormat { 16, false },
                                       SampleFormat { 24, false },
                                       SampleFormat { 32, false },
                                       SampleFormat { 32, true } })
    {
        constexpr int count = 1000, channels = 3;
        const int frameBytes = channels * format.bytes();
        std::vector<char> bytes (size_t (count * frameBytes)), again (bytes.size());
        for (auto& b : bytes)
            b = static_cast<char> (random());
        // Each channel starts at its own sample within the first frame and steps by whole frames.
        // The output begins as zeros, so a wrong offset or stride leaves gaps or overwrites a
        // neighbour, and the comparison after the loop shows it.
        for (int c = 0; c < channels; ++c)
        {
            std::vector<juce::int32> words (count);
            tv::render::decodeWords (bytes.data() + c * format.bytes(), frameBytes, format, words.data(), count);
            tv::render::encodeWords (words.data(), format, again.data() + c * format.bytes(), frameBytes, count);
        }
        EXPECT_EQ (bytes, again) << format.describe();
    }
    // The top bits hold the sample: full scale of every integer format is the same word.
    const char maxima[] = { '\xff', '\xff', '\xff', '\x7f' };
    for (const int bits : { 16, 24, 32 })
    {
        juce::int32 word = 0;
        // Starts so that the last byte read is 0x7f: for 16 bits that is ff 7f, or 32767, and for
        // 24 bits ff ff 7f. Only the top bits are checked, so the bits below a narrow sample are
        // left open.
        tv::render::decodeWords (maxima + 4 - bits / 8, bits / 8, { bits, false }, &word, 1);
        EXPECT_EQ (word >> (32 - bits), (1 << (bits - 1)) - 1) << bits;
        EXPECT_EQ (word >> 16, 0x7fff) << bits;
    }
}

// An AIFF file as JUCE writes it, with markers and comments.
juce::MemoryBlock aiffWithMarkers()
{
    juce::StringPairArray metadata;
    metadata.set ("NumCuePoints", "1");
    metadata.set ("Cue0Identifier", "1");
    metadata.set ("Cue0Offset", "100");
    metadata.set ("NumCueLabels", "1");
    metadata.set ("CueLabel0Identifier", "1");
    metadata.set ("CueLabel0Text", "Slate");
    metadata.set ("NumCueNotes", "1");
    metadata.set ("CueNote0Identifier", "1");
    metadata.set ("CueNote0TimeStamp", "0");
    metadata.set ("CueNote0Text", "boom on 2");
    // The writer takes ownership of the stream and deletes it, so the bytes are copied into the
    // result while the writer still exists.
    auto* stream = new juce::MemoryOutputStream();
    {
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream, 48000, 2, 16, metadata, 0));
        juce::AudioBuffer<float> audio (2, 480);
        audio.clear();
        writer->writeFromAudioSampleBuffer (audio, 0, 480);
        writer->flush();
        return { stream->getData(), stream->getDataSize() };
    }
}

// Seeded damage to the headers and tails of a WAV, an RF64 and an AIFF file: whatever opens
// points inside the file and reads every frame.
TEST (WavFile, DamagedHeadersOpenInsideTheFileOrNotAtAll)
{
    const juce::MemoryBlock seeds[] = {
        tv::test::buildWav ({ { "bext", tv::test::bextChunk (1, "x") },
                              { "fmt ", tv::test::formatChunk (2, 48000, 24, false, true, 20) } },
                            juce::MemoryBlock (6 * 101, true),
                            { { "iXML", tv::test::bytesOf ("<BWFXML/>") } }),
        tv::test::rf64WithSizes (200, { { "JUNK", 8 } }, 1),
        aiffWithMarkers(),
    };
    // The ends of the signed and unsigned 32-bit ranges, where size arithmetic wraps or changes
    // sign; 0xffffffff is also the RF64 size mark.
    const juce::uint32 edges[] = { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe };
    std::mt19937 random (21);
    juce::TemporaryFile temp (".wav");
    int opened = 0;
    for (const auto& seed : seeds)
        for (int round = 0; round < 500; ++round)
        {
            // Each round damages a fresh copy in 1 to 4 places, so damage does not pile up from
            // round to round.
            auto bytes = seed;
            auto* b = static_cast<juce::uint8*> (bytes.getData());
            const auto size = bytes.getSize();
            for (int k = 0, damage = 1 + int (random() % 4); k < damage; ++k)
            {
                // Headers sit at the start and, after the samples, at the end.
                const auto at = random() % 2 == 0 ? random() % std::min<size_t> (size, 160)
                                                  : size - 1 - random() % std::min<size_t> (size, 64);
                // A spot in the last 3 bytes has no room for a 4-byte value and gets a single
                // random byte instead.
                if (random() % 2 == 0 || at + 4 > size)
                    b[at] = juce::uint8 (random());
                else
                {
                    const auto value = edges[random() % std::size (edges)];
                    // Byte order is drawn anew for each byte, since RIFF sizes are little-endian
                    // and AIFF sizes big-endian. The result can be a mixture: 0x7fffffff may leave
                    // 7f in the first byte, the last, both or neither.
                    for (size_t i = 0; i < 4; ++i)
                        b[at + i] = juce::uint8 (value >> (8 * (random() % 2 == 0 ? i : 3 - i)));
                }
            }
            ASSERT_TRUE (temp.getFile().replaceWithData (bytes.getData(), size));

            juce::String error;
            auto input = tv::render::openAudioInput (temp.getFile(), error);
            // Refusing a damaged file is a valid outcome; the checks below bind only the files
            // that open.
            if (input == nullptr)
                continue;
            ++opened;
            ASSERT_GE (input->channels, 1);
            ASSERT_LE (input->channels, tv::render::kMaxChannels);
            ASSERT_LE (input->frames * input->channels * input->format.bytes(), juce::int64 (size)) << round;
            if (const auto* layout = input->wavLayout())
            {
                ASSERT_LE (layout->dataOffset + layout->dataSize, juce::int64 (size));
                for (const auto* list : { &layout->beforeData, &layout->afterData })
                    for (const auto& c : *list)
                        ASSERT_LE (c.offset + c.size, juce::int64 (size));
                ASSERT_LE (layout->strayOffset + layout->strayBytes, juce::int64 (size));
            }
            // Reading starts 32 frames before the file and, up to 4032 frames, ends 32 after it:
            // 101 frames give a count of 165, covering -32 to 132. The values are not compared;
            // the call only has to cope with positions outside the samples.
            const int count = int (std::min<juce::int64> (input->frames + 64, 4096));
            std::vector<std::vector<juce::int32>> words (size_t (input->channels),
                                                         std::vector<juce::int32> (size_t (count)));
            std::vector<juce::int32*> pointers;
            for (auto& w : words)
                pointers.push_back (w.data());
            input->readWords (-32, count, pointers.data());
        }
    // Without this floor the test would pass even if each of the 1500 files were refused and
    // nothing had been checked.
    EXPECT_GT (opened, 100) << "the damage should leave many files readable";
}
