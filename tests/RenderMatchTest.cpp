// orellin-render --match and --match-channel on real files, as a user would run them.
#include "TalkerSignals.h"
#include "ToneMeasure.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using RenderMatch = tv::test::ToolFolderTest;

constexpr double kRate = 48000.0;
// Six seconds at 48 kHz, 288000 samples. Every voice and every track in this file has this length.
constexpr int kLength = 6 * 48000;

tv::test::ToolRun render (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_RENDER_PATH, args, 120000);
}

// Puts each vector on its own channel, in order. copyFrom reads kLength samples from every one, so
// none may be shorter.
juce::AudioBuffer<float> tracks (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b (int (channels.size()), kLength);
    for (size_t c = 0; c < channels.size(); ++c)
        b.copyFrom (int (c), 0, channels[c].data(), kLength);
    return b;
}

// The level in each third-octave band from 150 Hz to 10 kHz. All comparisons use this same range,
// so two results have the same bands and can be subtracted one by one.
std::vector<double> tone (const juce::AudioBuffer<float>& b, int channel)
{
    return tv::test::thirdOctaveLevels (b.getReadPointer (channel), b.getNumSamples(), kRate, 150.0, 10000.0);
}

// The voice through a bright microphone and through a dull one.
const auto kBright = tv::test::voiceLoop (kLength, 2500.0, 4.0, 3);
// These voices are made once, before the first test runs, and are only read afterwards, so the
// tests can share them.
const auto kDull = tv::test::voiceLoop (kLength, 2500.0, -9.0, 5);
// Differs from kDull in each argument, so that in a poly file the two dull channels need different
// corrections.
const auto kDuller = tv::test::voiceLoop (kLength, 1500.0, -7.0, 7);

// The reference is mono and the file stereo, so one reference tone has to serve both channels.
TEST_F (RenderMatch, GivesAFileTheToneOfAReferenceRecording)
{
    ASSERT_TRUE (tv::test::writeWav (file ("boom.wav"), tracks ({ kBright }), kRate, 24));
    ASSERT_TRUE (tv::test::writeWav (file ("lav.wav"), tracks ({ kDull, kDull }), kRate, 24));
    const auto run = render ({ "--match",
                               file ("boom.wav").getFullPathName(),
                               file ("lav.wav").getFullPathName(),
                               file ("out.wav").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reference = tv::test::readWav (file ("boom.wav")).buffer;
    const auto out = tv::test::readWav (file ("out.wav")).buffer;
    // The distance before matching. It must be more than 5 dB, or ending below 1.5 dB would prove
    // little.
    const double before = tv::test::rmsDifferenceDb (tone (reference, 0), tone (tracks ({ kDull }), 0));
    EXPECT_GT (before, 5.0);
    for (int c = 0; c < 2; ++c)
        EXPECT_LT (tv::test::rmsDifferenceDb (tone (reference, 0), tone (out, c)), 1.5)
            << "channel " << c + 1 << ", from " << before << " dB RMS";
}

// Renders the take twice, with and without matching. The plain run shows what the render does by
// itself, so the difference between the two is due to --match-channel alone.
TEST_F (RenderMatch, MatchesEveryChannelOfAPolyFileToOneOfThemAndLeavesThatOneAlone)
{
    ASSERT_TRUE (file ("in").createDirectory());
    ASSERT_TRUE (tv::test::writeWav (file ("in/take.wav"), tracks ({ kDull, kBright, kDuller }), kRate, 24));
    const auto in = file ("in/take.wav").getFullPathName();
    // The option counts channels from 1 and the buffers from 0: channel 2 is index 1, the bright
    // voice.
    auto run = render ({ "--match-channel", "2", in, "--out-dir", file ("matched").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    run = render ({ in, "--out-dir", file ("plain").getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto matched = tv::test::readWav (file ("matched/take.wav")).buffer;
    const auto plain = tv::test::readWav (file ("plain/take.wav")).buffer;
    ASSERT_EQ (matched.getNumChannels(), 3);
    // The two channels that are not the reference. Each is compared with index 1 of the same run.
    for (const int c : { 0, 2 })
    {
        EXPECT_GT (tv::test::rmsDifferenceDb (tone (plain, 1), tone (plain, c)), 5.0) << "channel " << c + 1;
        EXPECT_LT (tv::test::rmsDifferenceDb (tone (matched, 1), tone (matched, c)), 1.5) << "channel " << c + 1;
    }
    // Bit for bit, not within a tolerance: the reference channel must get no correction at all,
    // not even a small one.
    EXPECT_EQ (std::memcmp (matched.getReadPointer (1), plain.getReadPointer (1), sizeof (float) * size_t (kLength)), 0)
        << "the reference channel renders as without --match";
}

// With all eight bands taken there is none left for a correction, so --match has to give the same
// result as a run without it.
TEST_F (RenderMatch, UsesOnlyTheBandsTheSettingsLeaveUnused)
{
    ASSERT_TRUE (tv::test::writeWav (file ("boom.wav"), tracks ({ kBright }), kRate, 24));
    ASSERT_TRUE (tv::test::writeWav (file ("lav.wav"), tracks ({ kDull }), kRate, 24));
    // Every band in use (and bypassed, so that they do not change the sound themselves).
    juce::StringArray busy;
    // Each band adds four arguments; the first gives --set fq1on=1 --set fq1byp=1. A ninth band in
    // the tool would be free for matching, and this loop would then have to cover it too.
    for (int b = 1; b <= 8; ++b)
        busy.addArray ({ "--set", "fq" + juce::String (b) + "on=1", "--set", "fq" + juce::String (b) + "byp=1" });

    auto args = busy;
    args.addArray ({ "--match",
                     file ("boom.wav").getFullPathName(),
                     file ("lav.wav").getFullPathName(),
                     file ("matched.wav").getFullPathName() });
    ASSERT_EQ (render (args).exitCode, 0);
    // Starts again from the shared settings, so that the second run differs from the first only in
    // the missing --match and the output name.
    args = busy;
    args.addArray ({ file ("lav.wav").getFullPathName(), file ("plain.wav").getFullPathName() });
    ASSERT_EQ (render (args).exitCode, 0);
    EXPECT_EQ (file ("matched.wav").loadFileAsString(), file ("plain.wav").loadFileAsString());
}

// A command line that must fail, with the exit code and the part of the message that the user
// should see.
struct BadCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    std::vector<const char*> args; // IN (mono), POLY (three channels), STEREO, SILENT, OUT and DIR stand for files
    // In the cases below, 2 marks a command line that is wrong in itself, and 1 a problem that
    // shows only once the files are looked at, such as a channel that the file does not have.
    int exitCode;
    const char* message;
};

// Joins the folder fixture with the parameter, so that each case runs as a test of its own.
class RenderMatchErrors : public RenderMatch, public ::testing::WithParamInterface<BadCase>
{
};

// Writes all the inputs for every case, whether it uses them or not, so a case needs nothing but
// its arguments.
TEST_P (RenderMatchErrors, ExplainWhatIsWrong)
{
    const auto& c = GetParam();
    ASSERT_TRUE (tv::test::writeWav (file ("in.wav"), tracks ({ kDull }), kRate, 24));
    ASSERT_TRUE (tv::test::writeWav (file ("poly.wav"), tracks ({ kDull, kBright, kDuller }), kRate, 24));
    ASSERT_TRUE (tv::test::writeWav (file ("stereo.wav"), tracks ({ kDull, kBright }), kRate, 24));
    juce::AudioBuffer<float> silence (1, 48000);
    silence.clear();
    ASSERT_TRUE (tv::test::writeWav (file ("silent.wav"), silence, kRate, 24));
    juce::StringArray args;
    // Turning each argument into a juce::String makes the comparisons below compare text; with the
    // plain pointers they would compare addresses. Only a whole word is replaced, so options and
    // numbers pass through unchanged.
    for (const juce::String a : c.args)
        args.add (a == "IN"       ? file ("in.wav").getFullPathName()
                  : a == "POLY"   ? file ("poly.wav").getFullPathName()
                  : a == "STEREO" ? file ("stereo.wav").getFullPathName()
                  : a == "SILENT" ? file ("silent.wav").getFullPathName()
                  : a == "OUT"    ? file ("out.wav").getFullPathName()
                  : a == "DIR"    ? file ("dir").getFullPathName()
                                  : a);
    const auto run = render (args);
    EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
    EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    // A refused run must leave no output behind. The simple form would write out.wav, the batch
    // form a file in dir named after its input.
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_FALSE (file ("dir/poly.wav").exists() || file ("dir/stereo.wav").exists()
                  || file ("dir/silent.wav").exists());
}

// The function at the end names each test after its case, so a failure shows as "ChannelZero"
// rather than as a number.
INSTANTIATE_TEST_SUITE_P (
    CommandLines,
    RenderMatchErrors,
    ::testing::Values (
        BadCase { "MissingReference",
                  { "--match", "/nonexistent/ref.wav", "IN", "OUT" },
                  1,
                  "cannot read the --match reference" },
        BadCase { "SilentReference", { "--match", "SILENT", "IN", "OUT" }, 1, "holds no sound to match" },
        BadCase { "BothKinds",
                  { "--match", "IN", "--match-channel", "1", "POLY", "--out-dir", "DIR" },
                  2,
                  "cannot be combined" },
        BadCase { "ChannelWithoutBatch", { "--match-channel", "1", "IN", "OUT" }, 2, "goes with --out-dir" },
        BadCase { "ChannelZero", { "--match-channel", "0", "POLY", "--out-dir", "DIR" }, 2, "channel number from 1" },
        BadCase { "NoSuchChannel", { "--match-channel", "5", "POLY", "--out-dir", "DIR" }, 1, "has no channel 5" },
        BadCase { "OneStereoInstance", { "--match-channel", "1", "STEREO", "--out-dir", "DIR" }, 1, "--split" },
        BadCase { "SilentReferenceChannel",
                  { "--match-channel", "1", "SILENT", "--out-dir", "DIR" },
                  1,
                  "channel 1 holds no sound" }),
    [] (const ::testing::TestParamInfo<BadCase>& c) { return std::string (c.param.name); });
} // namespace
