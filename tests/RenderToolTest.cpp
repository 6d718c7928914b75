// Runs the orellin-render command on real files, as a user would.
#include "Processor/OrellinProcessor.h"
#include "TestSignals.h"
#include "ToolFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <charconv>

namespace
{
// Runs the render tool as a separate process on files made in the test folder, then checks its
// exit code, its printed text and the files it leaves. A test writes its input first, calls
// runRender, and reads the audio or state back from disk, so nothing is shared with the tool
// except files. Saved states are also loaded into an OrellinProcessor inside the test, which ties
// the tool's parameter ids, ranges and state format to those of the processor.
tv::test::ToolRun runRender (const juce::StringArray& args)
{
    return tv::test::runTool (ORELLIN_RENDER_PATH, args, 60000);
}

// A failed assertion returns only from this helper: the failure is recorded, but the calling test
// goes on.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    ASSERT_TRUE (tv::test::writeWav (file, audio, rate, bits));
}

using tv::test::readWav;

juce::AudioBuffer<float> noise (int channels, int length)
{
    return tv::test::noiseChannels (channels, length, 0.5f, 17);
}

using RenderTool = tv::test::ToolFolderTest;
} // namespace

// Each parameter is a sample rate and a channel count; three rates by two counts give six runs of
// the test.
class RenderToolBypass : public RenderTool, public ::testing::WithParamInterface<std::tuple<double, int>>
{
};

TEST_P (RenderToolBypass, ReproducesTheInputAlignedOrDelayedBitForBit)
{
    const auto [rate, channels] = GetParam();
    // The delay in samples doubles above 50 kHz: 44100 and 48000 give 1024, 96000 gives 2048.
    // These numbers have to follow the processor's latency.
    const int latency = rate > 50000.0 ? 2048 : 1024;
    const auto input = noise (channels, int (rate * 0.75));
    writeWav (file ("in.wav"), input, rate, 24);
    // The reference is the file read back, not the noise itself, because writing 24 bits rounds
    // the samples. A 24-bit value fits a float exactly, so the comparison can demand equality.
    const auto source = readWav (file ("in.wav"));

    for (const bool keep : { false, true })
    {
        // The noise reduction is set as well, to show that bypass overrules it. Blocks of 333
        // leave a short last block at every rate here: at 48000 there are 36000 samples, which is
        // 108 blocks and 36 samples over.
        juce::StringArray args { "--set", "bypass=Bypass", "--set", "nr=18", "--block", "333" };
        if (keep)
            args.add ("--keep-latency");
        args.addArray ({ file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        const auto out = readWav (file ("out.wav"));
        ASSERT_EQ (out.buffer.getNumChannels(), channels);
        // The length stays the same in both modes, so a kept delay pushes the end of the input out
        // of the file.
        ASSERT_EQ (out.buffer.getNumSamples(), source.buffer.getNumSamples());
        EXPECT_EQ (out.rate, rate);
        EXPECT_EQ (out.bits, 32);
        const int shift = keep ? latency : 0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < out.buffer.getNumSamples(); ++i)
            {
                // With the delay kept at 48000, samples 0 to 1023 must be zero and sample 1024
                // must equal input sample 0. Without it the shift is 0 and the first branch is not
                // taken.
                const float expected = i < shift ? 0.0f : source.buffer.getSample (c, i - shift);
                ASSERT_EQ (out.buffer.getSample (c, i), expected)
                    << "keep=" << keep << " channel " << c << " sample " << i;
            }
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndChannels,
                          RenderToolBypass,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 2)));

TEST_F (RenderTool, ProcessesTheShippedExample)
{
    const juce::File example (ORELLIN_EXAMPLE_WAV);
    const auto r = runRender (
        { "--set", "nr=14", "--set", "hpf=90", example.getFullPathName(), file ("clean.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto in = readWav (example);
    const auto out = readWav (file ("clean.wav"));
    ASSERT_EQ (out.buffer.getNumSamples(), in.buffer.getNumSamples());
    for (int i = 0; i < out.buffer.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.buffer.getSample (0, i)));
    // The noise reducer lowers the level of the pauses: the quietest tenth of a second gets quieter.
    auto quietest = [] (const juce::AudioBuffer<float>& b)
    {
        // Starts at full scale, so a clip too short for even one window gives 1.0.
        double lowest = 1.0;
        // The first 48000 samples are skipped, and the windows of 4800 do not overlap. The input
        // and the output have equal lengths, so both are searched over the same windows.
        for (int start = 48000; start + 4800 < b.getNumSamples(); start += 4800)
            lowest = std::min (lowest, double (b.getRMSLevel (0, start, 4800)));
        return lowest;
    };
    EXPECT_LT (tv::test::toDb (quietest (out.buffer) / quietest (in.buffer)), -6.0);
}

TEST_F (RenderTool, SavedStateLoadsBack)
{
    writeWav (file ("in.wav"), noise (1, 4800), 48000.0, 16);
    auto r = runRender ({ "--set",
                          "gain=6.5",
                          "--set",
                          "enhs=High",
                          "--save-state",
                          file ("voice.state").getFullPathName(),
                          file ("in.wav").getFullPathName(),
                          file ("a.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;

    juce::MemoryBlock block;
    ASSERT_TRUE (file ("voice.state").loadFileAsData (block));
    // A fresh processor starts from its defaults, so the two values checked below can only come
    // from the saved block.
    OrellinProcessor p;
    p.setStateInformation (block.getData(), int (block.getSize()));
    EXPECT_FLOAT_EQ (p.state.getRawParameterValue ("gain")->load(), 6.5f);
    // The choice was given by its name, but the parameter holds its index, which is 2 for High.
    EXPECT_FLOAT_EQ (p.state.getRawParameterValue ("enhs")->load(), 2.0f);

    // No --set this time: the state is loaded and saved again, and equal text shows that the round
    // trip neither loses nor changes a value.
    r = runRender ({ "--state",
                     file ("voice.state").getFullPathName(),
                     "--save-state",
                     file ("again.state").getFullPathName(),
                     file ("in.wav").getFullPathName(),
                     file ("b.wav").getFullPathName() });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    EXPECT_EQ (file ("again.state").loadFileAsString(), file ("voice.state").loadFileAsString());
}

// Every parameter takes both ends of its range as a user types them (the shortest text of the float
// end, "0.1" for 0.1f), and the saved state holds them exactly.
TEST_F (RenderTool, EveryParameterTakesBothEndsOfItsRange)
{
    writeWav (file ("in.wav"), noise (1, 4800), 48000.0, 16);
    // Only asked for its parameters and their ranges, so a newly added parameter is covered
    // without a change here.
    OrellinProcessor reference;
    for (const bool atEnd : { false, true })
    {
        juce::StringArray args;
        for (auto* p : reference.getParameters())
        {
            const auto* param = dynamic_cast<juce::RangedAudioParameter*> (p);
            const float value = atEnd ? param->getNormalisableRange().end : param->getNormalisableRange().start;
            char text[32];
            // Without a format or precision, to_chars writes the shortest text that reads back as
            // the same float. It adds no terminating zero, so the length is taken from the
            // returned pointer.
            const auto written = std::to_chars (text, text + sizeof (text), value);
            args.add ("--set");
            args.add (param->getParameterID() + "=" + juce::String (text, size_t (written.ptr - text)));
        }
        args.addArray ({ "--save-state",
                         file ("ends.state").getFullPathName(),
                         file ("in.wav").getFullPathName(),
                         file ("out.wav").getFullPathName() });
        const auto r = runRender (args);
        ASSERT_EQ (r.exitCode, 0) << r.output;

        juce::MemoryBlock block;
        ASSERT_TRUE (file ("ends.state").loadFileAsData (block));
        OrellinProcessor p;
        p.setStateInformation (block.getData(), int (block.getSize()));
        // getValue() is normalised, so the start of any range reads 0 and its end reads 1. The
        // exact comparison catches a value that was rounded on its way through the text or the
        // state.
        for (auto* param : p.getParameters())
            EXPECT_EQ (param->getValue(), atEnd ? 1.0f : 0.0f) << param->getName (100);
    }
}

TEST_F (RenderTool, ListsEveryParameter)
{
    const auto r = runRender ({ "--list-params" });
    ASSERT_EQ (r.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (r.output.trim());
    // The 139 released lines and one added since. The count has to be raised with each new
    // parameter, which belongs at the end.
    ASSERT_EQ (lines.size(), 140);
    // The fields are parted by tabs and begin with the index, which counts from 0, so the last of
    // 140 lines is 139.
    EXPECT_EQ (lines[139], "139\tnrmode\tNoise Mode\t0=Classic, 1=Voice\tdefault 0");

    // Stored sessions and automation rely on the released lines: they stay, word for word, in
    // front of any parameter added since.
    const auto released =
        juce::StringArray::fromLines (juce::File (ORELLIN_RELEASED_PARAMETERS).loadFileAsString().trim());
    ASSERT_EQ (released.size(), 139);
    for (int i = 0; i < released.size(); ++i)
        EXPECT_EQ (lines[i], released[i]) << "line " << i;
}

TEST_F (RenderTool, ErrorsAreOneClearLineAndLeaveNoOutput)
{
    writeWav (file ("in.wav"), noise (1, 4800), 48000.0, 16);
    // Named like audio so that the refusal has to come from the contents, not from the extension.
    file ("text.wav").replaceWithText ("this is not audio");
    const auto in = file ("in.wav").getFullPathName();
    const auto out = file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        juce::String message;
    };
    // Each case has one fault only, so the message can be tied to it; the texts are parts of the
    // printed line.
    const Case cases[] = {
        { { file ("missing.wav").getFullPathName(), out }, "no such file" },
        { { file ("text.wav").getFullPathName(), out }, "not a readable WAV or AIFF file" },
        { { in, file ("no/such/dir/out.wav").getFullPathName() },
          "cannot write '" + file ("no/such/dir/out.wav").getFullPathName() + "': No such file or directory" },
        { { "--set", "loudness=3", in, out }, "unknown parameter 'loudness'" },
        { { "--set", "gain=loud", in, out }, "'loud' is not a number for gain" },
        { { "--set", "gain=99", in, out }, "gain takes 0 to 36, not 99" },
        { { "--set", "bodyv=Child", in, out }, "'Child' is not a choice of bodyv" },
        { { "--set", "gain", in, out }, "--set takes ID=VALUE" },
        { { "--block", "0", in, out }, "--block takes a whole number" },
        { { "--state", file ("in.wav").getFullPathName(), in, out }, "is not a TV Orellin state block" },
        { { "--frobnicate", in, out }, "unknown option '--frobnicate'" },
        { { in }, "expected INPUT and OUTPUT" },
    };
    for (const auto& c : cases)
    {
        const auto r = runRender (c.args);
        EXPECT_NE (r.exitCode, 0) << c.args.joinIntoString (" ");
        EXPECT_TRUE (r.output.contains ("orellin-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (c.message)) << c.message << " / " << r.output;
        EXPECT_FALSE (file ("out.wav").exists()) << c.args.joinIntoString (" ");
        // The two files are in.wav and text.wav, so a third one, whatever its name, is a leftover.
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFiles), 2) << "a temporary file was left behind";
    }
}

TEST_F (RenderTool, FailedRenderKeepsAnEarlierOutput)
{
    writeWav (file ("in.wav"), noise (1, 4800), 48000.0, 16);
    // Text rather than audio, so any rewriting of the file shows in the comparison at the end.
    file ("out.wav").replaceWithText ("yesterday's render");
    const auto r =
        runRender ({ "--set", "nr=lots", file ("in.wav").getFullPathName(), file ("out.wav").getFullPathName() });
    EXPECT_NE (r.exitCode, 0);
    // The bad value must be refused without the existing file being emptied, replaced or removed
    // first.
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "yesterday's render");
}
