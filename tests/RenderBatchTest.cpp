// orellin-render on folders of production recordings: poly broadcast WAVs with their metadata.
#include "TestSignals.h"
#include "ToolFiles.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

namespace
{
using tv::test::RawChunk;

constexpr int kRate = 48000;
constexpr juce::uint64 kTimeReference = 0x123456789ull; // past 2^32: both words of the field count

tv::test::ToolRun runRender (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_RENDER_PATH, args, 300000);
}

// Each microphone its own voice: noise at a different level and seed per channel, with a tone.
juce::AudioBuffer<float> recording (int channels, int length, unsigned seed = 5)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
    {
        // With the default seed, six channels take seeds 5 to 10, noise levels 0.02 to 0.12 and
        // tones from 150 to 900 Hz, so swapped or mixed channels can't pass for one another.
        const auto noise = tv::test::whiteNoise (length, 0.02f * float (c + 1), seed + unsigned (c));
        const auto tone = tv::test::sine (150.0 * (c + 1), kRate, length, 0.2f);
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, noise[size_t (i)] + tone[size_t (i)]);
    }
    return b;
}

// The chunks that go ahead of the samples. The format chunk is fixed at six channels of 24 bits
// and stands third, behind bext and JUNK, so a reader has to search for it. Audio stored with this
// list must have six channels.
std::vector<RawChunk> metadataBefore()
{
    // writeInt stores little-endian words, as RIFF wants them. The count and the one 24-byte cue
    // point make a chunk of 28 bytes.
    juce::MemoryOutputStream cue;
    cue.writeInt (1);      // one cue point
    cue.writeInt (1);      // its id
    cue.writeInt (4800);   // position
    cue.write ("data", 4); // chunk
    cue.writeInt (0);      // chunk start
    cue.writeInt (0);      // block start
    cue.writeInt (4800);   // sample offset
    return { { "bext", tv::test::bextChunk (kTimeReference, "sSCENE=12A sTAKE=3") },
             { "JUNK", juce::MemoryBlock (28, true) },
             { "fmt ", tv::test::formatChunk (6, kRate, 24, false, true) },
             { "iXML",
               tv::test::bytesOf ("<BWFXML><TRACK_LIST><TRACK><NAME>BOOM</NAME></TRACK></TRACK_LIST></BWFXML>") },
             { "cue ", cue.getMemoryBlock() } };
}

std::vector<RawChunk> metadataAfter()
{
    // The explicit length of 18 keeps the zero bytes, at which a plain C string would end: 4 for
    // INFO, 4 for ISFT, 4 for the size and 6 for the text with its terminator, which is the 6 in
    // the size field.
    return { { "LIST", tv::test::bytesOf (std::string ("INFOISFT\x06\0\0\0rec 1\0", 18)) },
             { "zyxw", tv::test::bytesOf ("odd") } }; // unknown to anyone, odd-sized
}

// The tests write inputs into the fixture's folder, run the tool on them as a separate process and
// judge it by its exit code, its printed text and the files it leaves. Chunks and samples are
// mostly compared as stored, not as decoded audio, so that a changed bit shows.
class RenderBatch : public tv::test::ToolFolderTest
{
protected:
    // A six-channel 24-bit poly file as a location recorder writes it.
    juce::File writePoly (const juce::String& name, const juce::AudioBuffer<float>& audio)
    {
        // The audio must have six channels, because the format chunk from metadataBefore() says so
        // whatever the buffer holds. The parent folder is made first, so names such as
        // "card/sub/B.wav" work.
        auto f = file (name);
        f.getParentDirectory().createDirectory();
        const auto bytes =
            tv::test::buildWav (metadataBefore(), tv::test::sampleData (audio, 24, false), metadataAfter());
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }
};

void expectSameChunks (const juce::File& input, const juce::File& output)
{
    const auto in = tv::test::parseWav (input);
    const auto out = tv::test::parseWav (output);
    // The loop below indexes both lists by the input's size, so unequal counts must stop here.
    // ASSERT leaves only this helper; the calling test runs on with the failure recorded.
    ASSERT_EQ (in.chunks.size(), out.chunks.size()) << output.getFullPathName();
    for (size_t i = 0; i < in.chunks.size(); ++i)
    {
        EXPECT_EQ (in.chunks[i].id, out.chunks[i].id) << "chunk " << i;
        EXPECT_TRUE (in.chunks[i].data == out.chunks[i].data) << "chunk " << in.chunks[i].id << " changed";
    }
}

// The samples of one channel as stored, one word per sample.
std::vector<juce::int32> channelWords (const juce::File& f, int channel)
{
    const auto p = tv::test::parseWav (f);
    juce::MemoryBlock all;
    f.loadFileAsData (all);
    const auto* bytes = static_cast<const unsigned char*> (all.getData()) + p.dataOffset;
    // The layout is taken for granted and not read from the file: this works for what writePoly()
    // writes and for renders that keep its six channels of 24 bits.
    const int channels = 6, width = 3;
    std::vector<juce::int32> words;
    // The offset counts bytes and steps a whole frame of 18: channel 2 is read at 6, 24, 42 and so
    // on. The three bytes go to the top of the word so that the sign bit lands in its place; FF FF
    // FF, the value -1, becomes -256.
    for (juce::int64 at = channel * width; at < p.dataSize; at += channels * width)
        words.push_back (juce::int32 (juce::uint32 (bytes[at]) << 8 | juce::uint32 (bytes[at + 1]) << 16
                                      | juce::uint32 (bytes[at + 2]) << 24));
    return words;
}
} // namespace

// The noise reduction and threshold are set so that the samples really go through the processing,
// while everything around them has to come back unchanged. The length check also shows that the
// processing delay adds no samples to the file.
TEST_F (RenderBatch, PolyFileKeepsItsChunksFormatAndLength)
{
    const auto input = writePoly ("day1/A001.WAV", recording (6, kRate));
    const auto r = runRender ({ "--set",
                                "nr=12",
                                "--set",
                                "thr=-20",
                                file ("day1").getFullPathName(),
                                "--out-dir",
                                file ("out").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // One instance for each of the six channels, not one for the file.
    EXPECT_TRUE (r.output.contains ("6 instance(s)")) << r.output;

    const auto output = file ("out/A001.WAV");
    expectSameChunks (input, output); // bext with its time reference, JUNK, fmt, iXML, cue, LIST, unknown
    const auto out = tv::test::readWav (output);
    EXPECT_EQ (out.buffer.getNumChannels(), 6);
    EXPECT_EQ (out.buffer.getNumSamples(), kRate);
    EXPECT_EQ (out.bits, 24);
    EXPECT_EQ (out.rate, double (kRate));
}

// Two takes differ in channel 1 only. If the channels shared any state, such as a detector or a
// noise estimate, the burst would leave a trace in the other five renders.
TEST_F (RenderBatch, EachChannelIsItsOwnInstance)
{
    auto quiet = recording (6, kRate);
    auto loud = quiet;
    // The burst runs from sample 12000 to 24000 and flips its sign at each sample, far above the
    // threshold of -30.
    for (int i = kRate / 4; i < kRate / 2; ++i)
        loud.setSample (0, i, i % 2 == 0 ? 0.9f : -0.9f);
    writePoly ("quiet/A.wav", quiet);
    writePoly ("loud/A.wav", loud);
    for (const char* take : { "quiet", "loud" })
    {
        const auto r = runRender ({ "--set",
                                    "thr=-30",
                                    "--set",
                                    "nr=10",
                                    file (take).getFullPathName(),
                                    "--out-dir",
                                    file (juce::String ("out-") + take).getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }
    // Channel 1 has to differ first: if the burst changed nothing even there, the equal channels
    // below would prove nothing.
    EXPECT_NE (channelWords (file ("out-quiet/A.wav"), 0), channelWords (file ("out-loud/A.wav"), 0));
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ (channelWords (file ("out-quiet/A.wav"), c), channelWords (file ("out-loud/A.wav"), c))
            << "channel " << c + 1 << " heard the burst on channel 1";
}

// Each case renders some channels and compares all six with the source as stored. Channels that
// were not picked must match bit for bit, with the same delay as the rendered ones, or the tracks
// of one file would drift apart.
TEST_F (RenderBatch, UnpickedChannelsPassThroughBitExactAndAligned)
{
    const auto input = writePoly ("in/A.wav", recording (6, kRate));
    struct Case
    {
        const char* channels;
        std::vector<int> processed; // 0-based
        bool keepLatency;
    };
    // The option counts channels from 1 and includes both ends of a range, while the list counts
    // from 0: "3-6" stands for 2, 3, 4 and 5.
    const Case cases[] = { { "3-6", { 2, 3, 4, 5 }, false }, { "1,4", { 0, 3 }, false }, { "2", { 1 }, true } };
    for (const auto& c : cases)
    {
        const auto out = file (juce::String ("out-") + c.channels + (c.keepLatency ? "-keep" : ""));
        juce::StringArray args {
            "--set", "nr=14", "--channels", c.channels, input.getFullPathName(), "--out-dir", out.getFullPathName()
        };
        if (c.keepLatency)
            args.add ("--keep-latency");
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // With --keep-latency the test expects the whole file 1024 samples late; without it the
        // delay has been taken out and the samples line up with the source.
        const int shift = c.keepLatency ? 1024 : 0;
        for (int ch = 0; ch < 6; ++ch)
        {
            const auto source = channelWords (input, ch);
            const auto rendered = channelWords (out.getChildFile ("A.wav"), ch);
            ASSERT_EQ (rendered.size(), source.size());
            const bool processed = std::find (c.processed.begin(), c.processed.end(), ch) != c.processed.end();
            // The expected channel keeps the source's length: with a shift of 1024, the 48000
            // samples are 1024 zeros followed by the first 46976 source samples, and the last 1024
            // fall off the end.
            std::vector<juce::int32> expected (size_t (shift), 0);
            expected.insert (expected.end(), source.begin(), source.end() - shift);
            // A rendered channel is held against the delayed source too, so a mere delay does not
            // count as processing.
            if (processed)
                EXPECT_NE (rendered, expected) << c.channels << ": channel " << ch + 1 << " was not rendered";
            else
                EXPECT_EQ (rendered, expected) << c.channels << ": channel " << ch + 1 << " changed";
        }
    }
}

TEST_F (RenderBatch, BypassedRenderIsTheInputInEveryFormat)
{
    // Same samples back, whatever the format, the learning pass and the block size.
    struct Case
    {
        int channels, bits;
        bool isFloat, extensible;
    };
    const Case cases[] = { { 1, 16, false, false },
                           { 2, 24, false, true },
                           { 3, 32, false, false },
                           { 2, 32, true, false },
                           { 4, 8, false, false } };
    for (const auto& c : cases)
    {
        // The name carries the format, which keeps the inputs apart in one folder. The "f" is also
        // how the comparison below knows the float file, so no other name may contain that letter.
        const auto name = juce::String (c.channels) + "-" + juce::String (c.bits) + (c.isFloat ? "f" : "") + ".wav";
        const auto bytes = tv::test::buildWav (
            { { "fmt ", tv::test::formatChunk (c.channels, kRate, c.bits, c.isFloat, c.extensible) } },
            tv::test::sampleData (recording (c.channels, kRate / 2 + 77), c.bits, c.isFloat),
            {});
        // create() also makes the missing parent folder, which the write that follows needs.
        ASSERT_TRUE (file ("in").getChildFile (name).create().wasOk());
        ASSERT_TRUE (file ("in").getChildFile (name).replaceWithData (bytes.getData(), bytes.getSize()));
    }
    const auto r = runRender ({ "--set",
                                "bypass=Bypass",
                                "--block",
                                "300",
                                file ("in").getFullPathName(),
                                "--out-dir",
                                file ("out").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    for (const auto& entry : juce::RangedDirectoryIterator (file ("in"), false, "*.wav"))
    {
        juce::MemoryBlock in, out;
        entry.getFile().loadFileAsData (in);
        file ("out").getChildFile (entry.getFile().getFileName()).loadFileAsData (out);
        const bool isFloat = entry.getFile().getFileName().contains ("f");
        // Integer files are compared whole, header included. The float file is longer by 12 bytes,
        // an 8-byte chunk header and a 4-byte count, so its end is compared instead: the last
        // 192000 bytes lie within the 192616 bytes of samples. The size is checked first.
        if (!isFloat)
            EXPECT_TRUE (in == out) << entry.getFile().getFileName();
        else // the float file gains a fact chunk; its samples are the same
            EXPECT_TRUE (in.getSize() + 12 == out.getSize()
                         && std::memcmp (static_cast<char*> (in.getData()) + in.getSize() - kRate * 4,
                                         static_cast<char*> (out.getData()) + out.getSize() - kRate * 4,
                                         kRate * 4)
                                == 0)
                << entry.getFile().getFileName();
    }
}

// The file is far too small to need 64-bit sizes, so it is RF64 only because the option asks for
// it. That lets the test cover writing and reading the format without a file of several gigabytes.
TEST_F (RenderBatch, Rf64IsWrittenAndReadBack)
{
    const auto input = writePoly ("in/A.wav", recording (6, kRate / 2));
    auto r = runRender (
        { "--rf64", "--set", "bypass=Bypass", input.getFullPathName(), "--out-dir", file ("rf64").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto rf64 = tv::test::parseWav (file ("rf64/A.wav"));
    EXPECT_EQ (rf64.container, "RF64");
    ASSERT_FALSE (rf64.chunks.empty());
    // RF64 keeps its real sizes in ds64, which has to be the first chunk.
    EXPECT_EQ (rf64.chunks[0].id, "ds64");
    // 24000 frames of six 3-byte samples make 432000 bytes.
    EXPECT_EQ (rf64.dataSize, juce::int64 (kRate / 2) * 6 * 3);

    // Read back as an input, it renders to the same samples and chunks in a plain WAV.
    r = runRender ({ "--set",
                     "bypass=Bypass",
                     file ("rf64/A.wav").getFullPathName(),
                     "--out-dir",
                     file ("riff").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::MemoryBlock original, again;
    input.loadFileAsData (original);
    file ("riff/A.wav").loadFileAsData (again);
    // Equal bytes mean that the second run dropped ds64, went back to a plain RIFF header and kept
    // the chunks that the first run had carried along.
    EXPECT_TRUE (original == again);
}

// The same loud and faint pair is rendered twice with the same output setting, first to 16 bits
// and then to float. Only the integer format has limits to run into, so only the first run may
// report clipping.
TEST_F (RenderBatch, ClippingIsReportedPerChannelAndFloatKeepsTheOvershoot)
{
    juce::AudioBuffer<float> audio (2, kRate);
    const auto tone = tv::test::sine (440.0, kRate, kRate, 0.7f);
    audio.copyFrom (0, 0, tone.data(), kRate);
    // Channel 2 is the same tone at a hundredth of the level, a peak of 0.007, so it stays clear
    // of the limits and must not be named in the report.
    audio.copyFrom (1, 0, tone.data(), kRate, 0.01f);
    const auto bytes = tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (2, kRate, 16, false, false) } },
                                           tv::test::sampleData (audio, 16, false),
                                           {});
    ASSERT_TRUE (file ("in/loud.wav").create().wasOk());
    ASSERT_TRUE (file ("in/loud.wav").replaceWithData (bytes.getData(), bytes.getSize()));

    auto r = runRender (
        { "--split", "--set", "out=12", file ("in").getFullPathName(), "--out-dir", file ("int").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The message counts channels from 1, so its channel 1 is channel 0 of the buffer read back
    // below.
    EXPECT_TRUE (r.output.contains ("clipped '" + file ("int/loud.wav").getFullPathName() + "' channel 1: "))
        << r.output;
    EXPECT_FALSE (r.output.contains ("' channel 2: ")) << r.output; // no clipping line for channel 2
    const auto clipped = tv::test::readWav (file ("int/loud.wav"));
    EXPECT_EQ (clipped.bits, 16);
    const auto range = clipped.buffer.findMinMax (0, 0, kRate);
    // 16-bit samples reach from -32768 to 32767, so the negative limit is exactly -1 and the
    // positive one is a step short of 1. Reaching both shows that the overshoot was held at the
    // limits and did not wrap round to the other sign.
    EXPECT_EQ (range.getStart(), -1.0f); // the integer format's limits
    EXPECT_EQ (range.getEnd(), 32767.0f / 32768.0f);

    r = runRender ({ "--split",
                     "--float",
                     "--set",
                     "out=12",
                     file ("in").getFullPathName(),
                     "--out-dir",
                     file ("float").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_FALSE (r.output.contains ("clipped")) << r.output;
    const auto open = tv::test::readWav (file ("float/loud.wav"));
    EXPECT_EQ (open.bits, 32);
    // A peak above 1 shows that the float file holds what the 16-bit one had to cut off.
    EXPECT_GT (open.buffer.getMagnitude (0, 0, kRate), 1.0f);
}

TEST_F (RenderBatch, OutputIsTheSameOnOneThreadOrTwo)
{
    writePoly ("in/A.wav", recording (6, kRate, 1));
    // The second file has 16000 frames against 48000 and its own seed, so two threads have unequal
    // work, and an exchange of state or output between the files would show.
    writePoly ("in/B.wav", recording (6, kRate / 3, 2));
    for (const char* jobs : { "1", "2" })
    {
        const auto r = runRender ({ "-j",
                                    jobs,
                                    "--set",
                                    "nr=12",
                                    "--set",
                                    "thr=-25",
                                    "--set",
                                    "enh=50",
                                    file ("in").getFullPathName(),
                                    "--out-dir",
                                    file (juce::String ("out") + jobs).getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
    }
    for (const char* name : { "A.wav", "B.wav" })
    {
        juce::MemoryBlock one, two;
        ASSERT_TRUE (file ("out1").getChildFile (name).loadFileAsData (one));
        ASSERT_TRUE (file ("out2").getChildFile (name).loadFileAsData (two));
        // The files are compared whole, so the chunks and the header must not depend on the
        // threads either.
        EXPECT_TRUE (one == two) << name;
    }
}

// The same folder is rendered flat and then recursively, each time into a new output folder, so
// the second count is not disturbed by the first run.
TEST_F (RenderBatch, FoldersGiveTheirAudioFilesAndRecursiveKeepsSubfolders)
{
    writePoly ("card/A.wav", recording (6, 4800));
    writePoly ("card/sub/B.wav", recording (6, 4800));
    writePoly ("card/._A.wav", recording (6, 4800)); // a copying tool's shadow file
    file ("card/notes.txt").replaceWithText ("scene 12");
    for (const bool recursive : { false, true })
    {
        const auto out = file (recursive ? "deep" : "flat");
        juce::StringArray args { file ("card").getFullPathName(), "--out-dir", out.getFullPathName() };
        if (recursive)
            args.add ("--recursive");
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        EXPECT_TRUE (out.getChildFile ("A.wav").existsAsFile());
        EXPECT_EQ (out.getChildFile ("sub/B.wav").existsAsFile(), recursive);
        // The count takes in the files directly in the folder, hidden ones too, and no subfolders.
        // It is 1 in both runs because only A.wav belongs there; a render of the shadow file would
        // make it 2.
        EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 1) << r.output;
        // The totals show that the shadow file and the text file are not taken as inputs at all,
        // rather than being tried and counted as failures.
        EXPECT_TRUE (r.output.contains (recursive ? "2 of 2 files rendered" : "1 of 1 files rendered")) << r.output;
    }
}

// One run meets four kinds of failure beside one good file. The later runs use the files it
// leaves: good.wav as the input to protect, and kept.wav as the output that --overwrite may
// replace.
TEST_F (RenderBatch, FailuresAreReportedPerFileAndTheOthersStillRender)
{
    const auto good = writePoly ("in/good.wav", recording (6, 4800));
    writePoly ("other/good.wav", recording (6, 4800));
    file ("in/bad.wav").replaceWithText ("not audio");
    const auto out = file ("out");
    out.createDirectory();
    out.getChildFile ("kept.wav").replaceWithText ("yesterday's render");
    writePoly ("in/kept.wav", recording (6, 4800));

    // There are five inputs: the folder gives good.wav, bad.wav and kept.wav, and two more are
    // named. other/good.wav fails because its output would have the same path as that of
    // in/good.wav, and missing.wav because it does not exist.
    const auto r = runRender ({ file ("in").getFullPathName(),
                                file ("other/good.wav").getFullPathName(),
                                file ("missing.wav").getFullPathName(),
                                "--out-dir",
                                out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("bad.wav': not a readable WAV or AIFF file")) << r.output;
    EXPECT_TRUE (r.output.contains ("kept.wav': it exists (--overwrite replaces it)")) << r.output;
    EXPECT_TRUE (r.output.contains ("is also that of '" + good.getFullPathName() + "'")) << r.output;
    EXPECT_TRUE (r.output.contains ("missing.wav': no such file")) << r.output;
    EXPECT_TRUE (r.output.contains ("1 of 5 files rendered, 4 failed")) << r.output;
    EXPECT_TRUE (out.getChildFile ("good.wav").existsAsFile());
    EXPECT_EQ (out.getChildFile ("kept.wav").loadFileAsString(), "yesterday's render");
    // The two are the new good.wav and the untouched kept.wav; anything more would be left over
    // from a render that failed.
    EXPECT_EQ (out.getNumberOfChildFiles (juce::File::findFiles), 2) << "a temporary file was left behind";

    // An input is never an output: not by its own path, nor through a link in DIR.
    juce::MemoryBlock before;
    good.loadFileAsData (before);
    // Into its own folder, the output path is the input path. In linkdir the path differs but the
    // link leads to the same file, which a comparison of the path texts alone would miss.
    for (const auto& target : { file ("in"), file ("linkdir") })
    {
        if (target == file ("linkdir"))
        {
            target.createDirectory();
            ASSERT_EQ (symlink (good.getFullPathName().toRawUTF8(),
                                target.getChildFile ("good.wav").getFullPathName().toRawUTF8()),
                       0);
        }
        // --overwrite is given so that an existing file is no longer a reason to refuse, and only
        // the rule about inputs can stop the run.
        const auto again = runRender ({ "--overwrite", good.getFullPathName(), "--out-dir", target.getFullPathName() });
        EXPECT_EQ (again.exitCode, 1);
        EXPECT_TRUE (again.output.contains ("will not overwrite the input")) << again.output;
        juce::MemoryBlock after;
        good.loadFileAsData (after);
        EXPECT_TRUE (before == after);
    }

    // This comes last because the checks above need yesterday's text still in kept.wav. Six
    // channels read back show that audio has taken its place.
    const auto overwritten =
        runRender ({ "--overwrite", file ("in/kept.wav").getFullPathName(), "--out-dir", out.getFullPathName() });
    EXPECT_EQ (overwritten.exitCode, 0) << overwritten.output;
    EXPECT_EQ (tv::test::readWav (out.getChildFile ("kept.wav")).buffer.getNumChannels(), 6);
}

TEST_F (RenderBatch, ArgumentErrors)
{
    // The file lasts 0.1 s and has six channels, which is what makes the stretch 30-32 and channel
    // 7 wrong; the other cases fail whatever the file holds.
    const auto in = writePoly ("in/A.wav", recording (6, 4800)).getFullPathName();
    const auto out = file ("out").getFullPathName();
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // The last two cases differ in the number of plain paths. Without --out-dir, two are an input
    // and its output, here the same file, and three can only be many inputs.
    const Case cases[] = {
        { { "--channels", "7", in, "--out-dir", out }, "has no channel 7 (it has 6) for --channels" },
        { { "--channels", "4-2", in, "--out-dir", out }, "--channels takes channel numbers" },
        { { "--channels", "0", in, "--out-dir", out }, "--channels takes channel numbers" },
        { { "--learn", "5-2", in, "--out-dir", out }, "--learn takes auto, none or START-END" },
        { { "--learn", "30-32", in, "--out-dir", out }, "the --learn stretch is past its end" },
        { { "-j", "0", in, "--out-dir", out }, "-j takes a whole number" },
        { { "--out-dir", out }, "expected INPUT files or folders" },
        { { in, in, in }, "many inputs need --out-dir" },
        { { in, in }, "will not overwrite the input" },
    };
    for (const auto& c : cases)
    {
        const auto r = runRender (c.args);
        EXPECT_NE (r.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << " / " << r.output;
        // The cases share one output folder, so the check after each run also holds for those
        // before it: a refused command line leaves no render behind.
        EXPECT_FALSE (file ("out/A.wav").exists()) << c.args.joinIntoString (" ");
    }
}

// The same words stand at the start and in the middle of one file, so their levels can be compared
// within a single render. The input is the same in both places, and a difference comes from what
// the noise reducer knew when it met them.
TEST_F (RenderBatch, AClipThatStartsOnSpeechKeepsItsFirstWordsWithLearning)
{
    // The shipped clip's words (from 0.4 s) first, then its quiet tail four times over, then the
    // same words again: in the middle of a file they meet a noise reducer that knows the floor.
    const auto example = tv::test::readWav (juce::File (ORELLIN_EXAMPLE_WAV));
    const auto& clip = example.buffer;
    ASSERT_EQ (example.rate, double (kRate));
    // The times are in tenths of a second to keep the arithmetic in whole numbers: words from 0.4
    // to 5.1 s are samples 19200 to 244800, and the quiet part from 8.8 to 9.6 s is 422400 to
    // 460800.
    const int wordsStart = kRate * 4 / 10, wordsEnd = kRate * 51 / 10;
    const int quietStart = kRate * 88 / 10, quietEnd = kRate * 96 / 10;
    const int words = wordsEnd - wordsStart, quiet = quietEnd - quietStart;
    juce::AudioBuffer<float> take (1, 2 * words + 4 * quiet);
    take.copyFrom (0, 0, clip, 0, wordsStart, words);
    for (int k = 0; k < 4; ++k)
        take.copyFrom (0, words + k * quiet, clip, 0, quietStart, quiet);
    // The second copy starts at sample 379200, or 7.9 s: 4.7 s of words and four times 0.8 s of
    // quiet. The whole take lasts 12.6 s.
    const int again = words + 4 * quiet;
    take.copyFrom (0, again, clip, 0, wordsStart, words);
    ASSERT_TRUE (file ("in").createDirectory());
    ASSERT_TRUE (tv::test::writeWav (file ("in/take.wav"), take, kRate, 24));

    // The learning pass primes whichever noise law is selected. Classic without it takes the first
    // words for noise; Voice, whose estimate follows the power only where speech is absent, keeps
    // them either way, and its learning shows in what it makes of the first half second. A tenth
    // of a second of the quiet part is less than the noise reducer learns from; it is heard over
    // again instead of running on into the words.
    const auto shortStretch = juce::String (double (words + kRate / 10) / kRate, 3) + "-"
                              + juce::String (double (words + kRate / 5) / kRate, 3);
    // The short stretch comes out as "4.800-4.900": it starts a tenth of a second after the words
    // end and lies inside the first quiet copy.
    struct Case
    {
        juce::String mode, learn;
        bool wordsKept;
    };
    std::map<juce::String, juce::AudioBuffer<float>> renders;
    for (const auto& c : { Case { "Classic", "auto", true },
                           Case { "Classic", "none", false },
                           Case { "Classic", shortStretch, true },
                           Case { "Voice", "auto", true },
                           Case { "Voice", "none", true } })
    {
        const auto name = c.mode + "-" + c.learn;
        const auto out = file ("out-" + name);
        const auto r = runRender ({ "--set",
                                    "nr=12",
                                    "--set",
                                    "nrmode=" + c.mode,
                                    "--learn",
                                    c.learn,
                                    file ("in").getFullPathName(),
                                    "--out-dir",
                                    out.getFullPathName() });
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // Both sides are true or false together, so the note has to appear for the short stretch
        // and must stay away for the other cases. A stretch of 0.1 s heard four times gives the
        // 0.4 s.
        EXPECT_EQ (r.output.contains ("lasts 0.10 s, shorter than the 0.4 s the noise reducer learns from: each "
                                      "instance hears it 4 times over"),
                   c.learn == shortStretch)
            << r.output;
        // Each render is kept under its mode and learning for the comparison after the loop. The
        // reference stays good as more are added, because a map does not move its elements.
        const auto& rendered = renders[name] = tv::test::readWav (out.getChildFile ("take.wav")).buffer;
        // Half a second catches the loss at its strongest, and 1.5 s shows whether it lasts beyond
        // the first word or so.
        for (const int length : { kRate / 2, kRate * 3 / 2 })
        {
            const double start = rendered.getRMSLevel (0, 0, length);
            const double middle = rendered.getRMSLevel (0, again, length);
            // 0 dB means that the start came out as loud as the middle. A loss of 2 dB leaves
            // about 0.79 of the amplitude.
            const double lossDb = tv::test::toDb (start / middle);
            if (c.wordsKept)
            {
                EXPECT_NEAR (lossDb, 0.0, 1.0)
                    << name << ": the first words come out as in the middle, over " << length;
            }
            else
            {
                EXPECT_LT (lossDb, -2.0) << name << ": without learning the first words are taken for noise, over "
                                         << length;
            }
        }
    }
    // The keys must match the names built in the loop, since operator[] makes an empty buffer for
    // a name it does not know.
    const auto& primed = renders["Voice-auto"];
    const auto& fresh = renders["Voice-none"];
    float apart = 0.0f;
    for (int i = 0; i < kRate / 2; ++i)
        apart = std::max (apart, std::abs (primed.getSample (0, i) - fresh.getSample (0, i)));
    // The output has 24 bits like the input, so one step is about 1.2e-7. The limit is over 800
    // steps, well beyond a difference in rounding.
    EXPECT_GT (apart, 1.0e-4f) << "Voice heard the learning pass";
}

// Renders in the output folder must not be taken as new inputs, so that folder is skipped even
// when it is named. Here nothing else is left, and the message has to give the reason, since the
// user can see that the folder holds a WAV file.
TEST_F (RenderBatch, TheOutputFolderGivenAsAnInputIsNamed)
{
    writePoly ("takes/A.wav", recording (6, 4800));
    const auto r = runRender ({ file ("takes").getFullPathName(), "--out-dir", file ("takes").getFullPathName() });
    EXPECT_EQ (r.exitCode, 1) << r.output;
    EXPECT_TRUE (r.output.contains ("no WAV or AIFF files in the inputs; the output folder '"
                                    + file ("takes").getFullPathName() + "' is skipped as an input"))
        << r.output;
}

TEST_F (RenderBatch, TheSummaryRoundsTheLengthAndNamesTheOutputsFormat)
{
    // 59.97 s: the tenths round up into the next minute.
    constexpr int rate = 8000, frames = rate * 5997 / 100;
    // Silence is enough, as only the printed line is examined: 479760 frames of 2 bytes at 8000
    // Hz. To one decimal, 59.97 s is 60.0, which has to be carried over to 1:00.0 and not printed
    // as 0:60.0.
    const auto bytes = tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (1, rate, 16, false, false) } },
                                           juce::MemoryBlock (size_t (2 * frames), true),
                                           {});
    ASSERT_TRUE (file ("in/long.wav").create().wasOk());
    ASSERT_TRUE (file ("in/long.wav").replaceWithData (bytes.getData(), bytes.getSize()));
    for (const bool asFloat : { false, true })
    {
        juce::StringArray args { "--learn",
                                 "none",
                                 file ("in").getFullPathName(),
                                 "--out-dir",
                                 file (asFloat ? "float" : "same").getFullPathName() };
        if (asFloat)
            args.add ("--float");
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;
        // The line gives the format of the output, and names the input's only where the two
        // differ. The leading ": 1 ch" ties the match to the start of the format text.
        EXPECT_TRUE (r.output.contains (asFloat ? ": 1 ch, 32-bit float (from 16-bit), 8000 Hz, 1:00.0 with"
                                                : ": 1 ch, 16-bit, 8000 Hz, 1:00.0 with"))
            << r.output;
    }
}

// JUCE's own AIFF writer makes the input and its reader examines both files, so the markers are
// compared in the form that JUCE gives them.
TEST_F (RenderBatch, AiffStaysAiffWithItsFormatAndMarkers)
{
    juce::StringPairArray markers;
    markers.set ("NumCuePoints", "2");
    markers.set ("NumCueLabels", "2");
    const char* const names[] = { "Slate", "Action" };
    for (int i = 0; i < 2; ++i)
    {
        // The keys count from 0 but the identifiers from 1, and a label belongs to the cue point
        // with the same identifier: "Action" has index 1, identifier 2 and offset 21000.
        const auto n = juce::String (i);
        markers.set ("Cue" + n + "Identifier", juce::String (i + 1));
        markers.set ("Cue" + n + "Offset", juce::String (1000 + 20000 * i));
        markers.set ("CueLabel" + n + "Identifier", juce::String (i + 1));
        markers.set ("CueLabel" + n + "Text", names[i]);
    }
    ASSERT_TRUE (file ("in").createDirectory());
    {
        // The block ends the writer's life before the tool runs. Its destructor completes the file
        // and closes the stream, without which the tool could meet an unfinished header.
        auto stream = file ("in/two.aif").createOutputStream();
        ASSERT_NE (stream, nullptr);
        juce::AiffAudioFormat aiff;
        std::unique_ptr<juce::AudioFormatWriter> writer (aiff.createWriterFor (stream.get(), kRate, 2, 24, markers, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream only once it has been made, so the pointer is given up after
        // the check; released earlier, the stream would leak if no writer came back.
        stream.release();
        const auto audio = recording (2, kRate);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
    }

    const auto r =
        runRender ({ "--set", "nr=8", file ("in").getFullPathName(), "--out-dir", file ("out").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    juce::AiffAudioFormat aiff;
    // Each reader takes over its stream, and the flag has the stream deleted as well if the file
    // can't be opened as AIFF.
    std::unique_ptr<juce::AudioFormatReader> in (
        aiff.createReaderFor (file ("in/two.aif").createInputStream().release(), true));
    std::unique_ptr<juce::AudioFormatReader> out (
        aiff.createReaderFor (file ("out/two.aif").createInputStream().release(), true));
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr) << "the output is not an AIFF file";
    EXPECT_EQ (out->bitsPerSample, 24u);
    EXPECT_EQ (out->numChannels, 2u);
    EXPECT_EQ (out->lengthInSamples, in->lengthInSamples);
    for (const auto& key : in->metadataValues.getAllKeys())
    {
        // Only the cue points and their labels have to survive, so other metadata values may
        // differ between the two files.
        if (key.startsWith ("Cue"))
        {
            EXPECT_EQ (out->metadataValues[key], in->metadataValues[key]) << key;
        }
    }
    // The loop compares only what the input's reader found and would pass with no markers at all.
    // This line demands that one label really went all the way through.
    EXPECT_EQ (out->metadataValues["CueLabel1Text"], "Action");
}
