// orellin-render against damaged and hostile files, stop signals and folders it cannot write:
// one clear line, a prompt exit and nothing left behind.
#include "TestSignals.h"
#include "ToolFiles.h"
#include "WavFixture.h"

#include <gtest/gtest.h>

namespace
{
// Builds AIFF, WAV and RF64 inputs in memory, writes them into the test folder and runs the render
// tool on them as a separate process. The AIFF helpers nest: comm, sound and emptyList fill a
// payload, bigEndianChunk frames it, and aiff joins the framed chunks inside one FORM. The tests
// then judge the tool from outside, by its exit code, its printed text and the names of the files
// in the output folder. Inputs have to be in place before the tool starts, and the output folder
// is listed once it has ended, or, for the stop signals, while it is still writing.
constexpr int kRate = 48000;
// Far longer than any of these runs takes: a run still going then is taken to hang.
constexpr int kHangMs = 60000;

// The id must hold at least four characters, as exactly four bytes are copied from it.
juce::MemoryBlock bigEndianChunk (const std::string& id, const juce::MemoryBlock& data)
{
    juce::MemoryOutputStream out;
    out.write (id.data(), 4);
    out.writeIntBigEndian (int (data.getSize()));
    out << data;
    // IFF chunks start at even offsets. The pad byte is not counted in the size field: 5 bytes of
    // data store the size 5 and take 4 + 4 + 5 + 1 = 14 bytes.
    if ((data.getSize() & 1) != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

// An AIFF common chunk at 48 kHz (the rate as an 80-bit extended float); an AIFF-C one when it
// names a compression type.
juce::MemoryBlock comm (int channels, juce::uint32 frames, int bits, const char* compression = nullptr)
{
    juce::MemoryOutputStream out;
    out.writeShortBigEndian (short (channels));
    // The cast keeps the bit pattern, so 0xffffffff goes out as four 0xff bytes and is a count of
    // 4294967295 when read as unsigned.
    out.writeIntBigEndian (int (frames));
    out.writeShortBigEndian (short (bits));
    // The exponent is stored with a bias of 16383. It is 15 here because 48000 lies between 2^15 =
    // 32768 and 2^16 = 65536, so another rate may need another exponent.
    out.writeShortBigEndian (16383 + 15);
    // The extended format stores its leading 1 bit explicitly, so the rate is shifted until that
    // bit is the top one: 48000 is 0xBB80, and 48 places to the left it becomes
    // 0xBB80000000000000.
    out.writeInt64BigEndian (juce::int64 (kRate) << (63 - 15));
    if (compression != nullptr)
    {
        out.write (compression, 4);
        out.writeShort (0); // an empty name, padded
    }
    return bigEndianChunk ("COMM", out.getMemoryBlock());
}

// Silent sound data. The 8 extra bytes are the offset and block size fields ahead of the samples,
// both zero. The default of 2 bytes per frame fits mono 16 bit: 4800 frames give a payload of 9608
// bytes.
juce::MemoryBlock sound (int frames, int bytesPerFrame = 2)
{
    juce::MemoryBlock payload (size_t (8 + bytesPerFrame * frames), true);
    return bigEndianChunk ("SSND", payload);
}

// A count of markers or comments with nothing after it.
juce::MemoryBlock emptyList (const std::string& id)
{
    // The count is the whole payload: it reads as 65535 entries while the chunk ends right behind
    // it.
    return bigEndianChunk (id, tv::test::bytesOf (std::string ("\xff\xff", 2)));
}

// Chunks are written in the order given, which lets a case put the sound ahead of the common
// chunk. The type has to be AIFC when comm was given a compression type.
juce::MemoryBlock aiff (const std::vector<juce::MemoryBlock>& chunks, const char* type = "AIFF")
{
    juce::MemoryOutputStream body;
    body.write (type, 4);
    for (const auto& c : chunks)
        body << c;
    juce::MemoryOutputStream out;
    out.write ("FORM", 4);
    // The FORM size covers the four type bytes and the chunks, but not the 8 bytes of the FORM
    // header itself. No padding is needed, since bigEndianChunk makes each chunk even.
    out.writeIntBigEndian (int (body.getDataSize()));
    out << body.getMemoryBlock();
    return out.getMemoryBlock();
}

juce::MemoryBlock wavOf (int channels, int bits, int frames)
{
    // The sample data is zeroed and matches the header in size, so 65535 channels of 8 bits over 2
    // frames take 131070 bytes. Only the channel count is out of the ordinary there.
    return tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (channels, kRate, bits, false, false) } },
                               juce::MemoryBlock (size_t (channels * bits / 8 * frames), true),
                               {});
}

struct Hostile
{
    const char* name;
    juce::MemoryBlock bytes;
    // A part of the problem line that has to be printed; the file's path is checked separately.
    const char* message;
};

// In the AIFF frame cases the header claims far more than the 4800 frames of sound that follow or
// precede it. The two orders matter because a reader meets the claim either before or after it has
// passed the sound.
std::vector<Hostile> hostileFiles()
{
    // The first value is the largest signed 64-bit number, so adding anything to it overflows. The
    // second is 0xfffffffffffffffe, which turns into -2 once it is read as signed.
    constexpr auto huge = juce::uint64 (0x7fffffffffffffff), negative = ~juce::uint64 (1);
    return {
        { "frames-after-sound.aif", aiff ({ sound (4800), comm (1, 0x7fffffff, 16) }), "claims 2147483647 frames" },
        { "frames-all-ones.aif", aiff ({ comm (1, 0xffffffff, 16), sound (4800) }), "claims 4294967295 frames" },
        { "markers.aif", aiff ({ comm (1, 4800, 16), emptyList ("MARK"), sound (4800) }), "damaged MARK chunk" },
        { "comments.aif", aiff ({ comm (1, 4800, 16), emptyList ("COMT"), sound (4800) }), "damaged COMT chunk" },
        { "channels.aif", aiff ({ comm (65535, 4800, 16), sound (4800) }), "claims 65535 channels" },
        { "channels.wav", wavOf (65535, 8, 2), "claims 65535 channels" },
        { "data-size.wav", tv::test::rf64WithSizes (huge, {}, 0), "damaged ds64 chunk" },
        { "negative-data-size.wav", tv::test::rf64WithSizes (negative, {}, 0), "damaged ds64 chunk" },
        { "table.wav", tv::test::rf64WithSizes (200, { { "JUNK", negative } }, 1), "damaged ds64 chunk" },
    };
}

class RenderSafety : public tv::test::ToolFolderTest
{
protected:
    juce::File write (const juce::String& path, const juce::MemoryBlock& bytes)
    {
        const auto f = file (path);
        // create() also makes missing parent folders such as "in", which have to exist before the
        // data is written.
        EXPECT_TRUE (f.create().wasOk());
        EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
        return f;
    }
};

// The lines the tool printed as problems.
juce::StringArray problems (const juce::String& output)
{
    juce::StringArray lines;
    // Other output lines are dropped, so a count of one means one problem reported, not one line
    // printed.
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("orellin-render: "))
            lines.add (line);
    return lines;
}
} // namespace

TEST_F (RenderSafety, HostileFilesAreRefusedInOneLineAndLeaveNothing)
{
    for (const auto& h : hostileFiles())
    {
        const auto input = write ("in/" + juce::String (h.name), h.bytes);
        const auto out = file ("out");
        out.createDirectory();
        // Both ways of naming the output are tried, a single file and a folder, as each must
        // refuse the input alike.
        const juce::StringArray forms[] = { { input.getFullPathName(), out.getChildFile ("x.wav").getFullPathName() },
                                            { input.getFullPathName(), "--out-dir", out.getFullPathName() } };
        for (const auto& args : forms)
        {
            const auto r = tv::test::runTool (ORELLIN_RENDER_PATH, args, kHangMs);
            ASSERT_FALSE (r.timedOut) << h.name << " hangs the renderer";
            EXPECT_EQ (r.exitCode, 1) << h.name << ": " << r.output;
            const auto lines = problems (r.output);
            // The count has to hold before the line itself is looked at; two reports of the same
            // fault fail here too.
            ASSERT_EQ (lines.size(), 1) << h.name << ": " << r.output;
            EXPECT_TRUE (lines[0].contains (h.message)) << lines[0];
            EXPECT_TRUE (lines[0].contains (input.getFullPathName())) << lines[0];
            // The folder is shared by all the cases, so checking it after each run ties a leftover
            // to the input that caused it.
            EXPECT_TRUE (filesUnder (out).isEmpty()) << h.name << ": " << filesUnder (out).joinIntoString (" ");
        }
    }
}

TEST_F (RenderSafety, AStopSignalEndsTheBatchWithoutAPartialFile)
{
    // Two takes long enough to be half done when the signal comes; small host blocks slow the
    // render down so that this holds on any machine.
    const auto take = tv::test::noiseChannels (4, kRate * 20, 0.1f, 1);
    const auto bytes = tv::test::buildWav ({ { "fmt ", tv::test::formatChunk (4, kRate, 16, false, false) } },
                                           tv::test::sampleData (take, 16, false),
                                           {});
    write ("in/A.wav", bytes);
    write ("in/B.wav", bytes);

    struct Case
    {
        // The exit codes follow the shell's rule of 128 plus the signal number: SIGINT is 2 and
        // gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
        int signal, exitCode;
        const char* name;
    };
    for (const auto& c :
         { Case { SIGINT, 130, "SIGINT" }, Case { SIGTERM, 143, "SIGTERM" }, Case { SIGHUP, 129, "SIGHUP" } })
    {
        // A folder for each signal keeps the count of two files below from including those of an
        // earlier case.
        const auto out = file (juce::String ("out-") + c.name);
        tv::test::ToolProcess render;
        ASSERT_TRUE (render.start (ORELLIN_RENDER_PATH,
                                   { "--block",
                                     "16",
                                     "-j",
                                     "2",
                                     "--set",
                                     "nr=12",
                                     file ("in").getFullPathName(),
                                     "--out-dir",
                                     out.getFullPathName() }));

        // Signalled once the outputs are being written, as a user who sees the run start.
        bool writing = false;
        // Looks every 10 ms, at most 6000 times, so the wait is about a minute before the test
        // gives up.
        for (int wait = 0; wait < kHangMs / 10 && !writing; ++wait)
        {
            juce::Thread::sleep (10);
            // Two inputs with two jobs means two files at once; the signal is held back until both
            // exist, so that both have to be cleaned up.
            writing = filesUnder (out).size() == 2;
        }
        ASSERT_TRUE (writing) << "no partial outputs appeared";
        ASSERT_TRUE (filesUnder (out)[0].startsWithChar ('.') && filesUnder (out)[0].endsWith (".part"))
            << "a partial output is hidden from folder scans: " << filesUnder (out)[0];
        ::kill (render.id(), c.signal);
        const auto r = render.finish (kHangMs);

        ASSERT_FALSE (r.timedOut) << c.name;
        EXPECT_EQ (r.exitCode, c.exitCode) << c.name << ": " << r.output;
        EXPECT_TRUE (r.output.contains (juce::String ("stopped by ") + c.name)) << r.output;
        EXPECT_TRUE (filesUnder (out).isEmpty()) << c.name << ": " << filesUnder (out).joinIntoString (" ");
    }
}

TEST_F (RenderSafety, PartialFilesOfADeadRunAreRemovedAndNoOthers)
{
    // A process id that is free: a program that has ended.
    tv::test::ToolProcess ended;
    ASSERT_TRUE (ended.start ("true", {}));
    // The id is noted before finish(), and the program must have ended before the render starts,
    // since this id has to belong to no running process.
    const auto deadPid = ended.id();
    ended.finish (kHangMs);

    write ("in/A.wav", wavOf (1, 16, 4800));
    const auto out = file ("out");
    // Each name misses one condition for removal: the first carries the id of this test, which is
    // alive, the second has no process id, and the third lacks the leading dot.
    const juce::String kept[] = { ".A.wav.orellin-" + juce::String (::getpid()) + ".part", // a run still going
                                  ".notes.part",
                                  "B.wav.orellin-" + juce::String (deadPid) + ".part" };
    for (const auto& name : kept)
        write ("out/" + name, tv::test::bytesOf ("someone's"));
    // The only file that meets all the conditions, which is why the tool must report exactly one
    // removal.
    write ("out/.B.wav.orellin-" + juce::String (deadPid) + ".part", tv::test::bytesOf ("left by a killed run"));

    const auto r = tv::test::runTool (ORELLIN_RENDER_PATH,
                                      { file ("in").getFullPathName(), "--out-dir", out.getFullPathName() },
                                      kHangMs);
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("removed 1 partial file(s) of an interrupted run")) << r.output;
    auto expected = juce::StringArray (kept, 3);
    expected.add ("A.wav");
    // Sorted with case taken into account, because the comparison below is by position as well as
    // by name.
    expected.sort (false);
    EXPECT_EQ (filesUnder (out), expected);
}

TEST_F (RenderSafety, AFolderThatCannotBeWrittenGivesTheSystemsReason)
{
    write ("in/A.wav", wavOf (1, 16, 4800));
    // Root writes into any folder whatever its mode; sysfs refuses new files even to root.
    auto readOnly = file ("read-only");
    if (::geteuid() == 0)
        readOnly = juce::File ("/sys");
    else
        ASSERT_TRUE (readOnly.createDirectory() && readOnly.setReadOnly (true));

    const auto r = tv::test::runTool (ORELLIN_RENDER_PATH,
                                      { file ("in").getFullPathName(), "--out-dir", readOnly.getFullPathName() },
                                      kHangMs);
    EXPECT_EQ (r.exitCode, 1) << r.output;
    // The message names the output file the tool was about to make, not just the folder it was
    // given.
    EXPECT_TRUE (r.output.contains ("cannot write '" + readOnly.getChildFile ("A.wav").getFullPathName()
                                    + "': Permission denied"))
        << r.output;
    // As root the variable names /sys, whose mode must be left alone; only the folder made by this
    // test is changed back.
    if (::geteuid() != 0)
        readOnly.setReadOnly (false);
}

TEST_F (RenderSafety, AnAiffThatCannotBeWrittenBackAsAiffSaysWhy)
{
    const auto version = bigEndianChunk ("FVER", tv::test::bytesOf (std::string ("\xa2\x80\x51\x40", 4)));
    // 32-bit float samples take 4 bytes per frame, so sound() is told so and the data matches the
    // 4800 frames in the header.
    write ("in/float.aif", aiff ({ version, comm (1, 4800, 32, "fl32"), sound (4800, 4) }, "AIFC"));
    write ("in/int.aif", aiff ({ comm (1, 4800, 16), sound (4800) }));
    // Markers without names: JUCE's AIFF writer would take minutes over thousands of them.
    juce::MemoryOutputStream marks;
    marks.writeShortBigEndian (300);
    for (int i = 0; i < 300; ++i)
    {
        // A marker is an id counted from 1, a position and an empty name, 2 + 4 + 2 = 8 bytes, so
        // the payload is 2402 bytes with its count. The markers themselves are well formed: 300 of
        // them simply exceed the limit of 256.
        marks.writeShortBigEndian (short (i + 1));
        marks.writeIntBigEndian (i);
        marks.writeShort (0);
    }
    write ("in/markers.aif",
           aiff ({ comm (1, 4800, 16), bigEndianChunk ("MARK", marks.getMemoryBlock()), sound (4800) }));
    struct Case
    {
        const char* input;
        // Adds --float to the run and also decides whether the output may mention that option.
        bool floatOption;
        const char* message;
    };
    for (const auto& c :
         { Case { "float.aif", false, "cannot write a floating-point AIFF file: convert the input to WAV" },
           Case { "int.aif", true, "render it without --float, or convert it to WAV" },
           Case { "markers.aif", false, "the input has 300 markers, more than the 256 an AIFF output can keep" } })
    {
        juce::StringArray args { file ("in").getChildFile (c.input).getFullPathName(),
                                 "--out-dir",
                                 file ("out").getFullPathName() };
        if (c.floatOption)
            args.add ("--float");
        const auto r = tv::test::runTool (ORELLIN_RENDER_PATH, args, kHangMs);
        EXPECT_EQ (r.exitCode, 1) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << r.output;
        EXPECT_EQ (r.output.contains ("--float"), c.floatOption) << "only a run with --float is told about it";
        EXPECT_TRUE (filesUnder (file ("out")).isEmpty());
    }
}
