// The renderer's RIFF/RF64 chunk reader and writer on headers and samples built byte by byte.
#include "WavFile.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using tv::render::SampleFormat;

namespace
{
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
    const auto fmt = tv::test::formatChunk (2, 48000, 24, false, false);
    juce::MemoryOutputStream head;
    head.write ("RF64", 4);
    head.writeInt (-1);
    head.write ("WAVE", 4);
    head.write ("ds64", 4);
    head.writeInt (28);
    const juce::int64 dataOffset = 12 + 36 + 8 + juce::int64 (fmt.getSize()) + 8;
    const std::string ixml = "<BWFXML/>";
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
    EXPECT_EQ (layout.afterData[0].offset, dataOffset + dataBytes + 8);
    EXPECT_EQ (layout.afterData[0].size, juce::int64 (ixml.size()));
}

TEST (WavFile, WritesRf64ExactlyWhenAPlainWavCannotHoldTheFile)
{
    EXPECT_FALSE (tv::render::needsRf64 (8 + 0xfffffffell));
    EXPECT_TRUE (tv::render::needsRf64 (8 + 0xffffffffll));

    for (const juce::int64 frames : { juce::int64 (48000), juce::int64 (3600) * 48000 * 4 })
    {
        const tv::render::WavPlan plan { { 24, false }, 8, 48000.0, frames, false, nullptr, nullptr };
        juce::MemoryOutputStream out;
        ASSERT_FALSE (tv::render::writeWavHead (out, plan));
        const auto* bytes = static_cast<const char*> (out.getData());
        const bool big = frames > 48000;
        EXPECT_EQ (std::string (bytes, 4), big ? "RF64" : "RIFF") << frames;
        const auto dataSize = juce::ByteOrder::littleEndianInt (bytes + out.getDataSize() - 4);
        EXPECT_EQ (std::string (bytes + out.getDataSize() - 8, 4), "data");
        if (big)
        {
            EXPECT_EQ (std::string (bytes + 12, 4), "ds64");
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
    const int dataSizeAt = 12 + 8 + int (fmt.getSize()) + 4;
    bytes.copyFrom ("\xff\xff\xff\x7f", dataSizeAt, 4);
    std::optional<juce::String> error;
    const auto layout = layoutOf (bytes, error);
    ASSERT_FALSE (error) << *error;
    EXPECT_EQ (layout.frames, 100);
}

TEST (WavFile, RefusesWhatItCannotDecode)
{
    struct Case
    {
        juce::MemoryBlock bytes;
        const char* message;
    };
    const Case cases[] = {
        { tv::test::bytesOf ("RIFF\x04\0\0\0AIFF"), "is not a WAV file" },
        { tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (1, 48000, 64, true, false) } }, {}, {}),
          "unsupported sample encoding" },
        { tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (1, 48000, 20, false, false) } }, {}, {}),
          "unsupported sample encoding" },
        { tv::test::buildWav ({}, juce::MemoryBlock (8, true), {}), "has no format chunk" },
        { tv::test::buildWav ({ { "fmt ", tv::test::bytesOf ("short") } }, {}, {}), "damaged format chunk" },
    };
    for (const auto& c : cases)
    {
        std::optional<juce::String> error;
        layoutOf (c.bytes, error);
        ASSERT_TRUE (error) << c.message;
        EXPECT_TRUE (error->contains (c.message)) << *error;
    }
}

TEST (WavFile, SampleWordsRoundTripEveryFormatBitForBit)
{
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
        tv::render::decodeWords (maxima + 4 - bits / 8, bits / 8, { bits, false }, &word, 1);
        EXPECT_EQ (word >> (32 - bits), (1 << (bits - 1)) - 1) << bits;
        EXPECT_EQ (word >> 16, 0x7fff) << bits;
    }
}
