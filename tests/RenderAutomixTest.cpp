// orellin-render --automix: a poly recording of talkers in turns gets the automix of a host.
#include "TalkerSignals.h"
#include "TestSignals.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kRate = 48000;

// SetUp writes one four-channel scene of talkers in turns, and render() runs the tool on it into a
// folder of its own for each name, so a test can compare runs that differ only in their extra
// arguments.
class RenderAutomix : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File dir;
    tv::test::Talkers talkers;
    juce::File input;

    void SetUp() override
    {
        dir = folder.getFile();
        ASSERT_TRUE (dir.getChildFile ("in").createDirectory());
        // 1.5 s is 72000 samples; the four turns make 288000, or 6 s, so the last turn measured by
        // the test ends exactly where the file does.
        talkers.turnSamples = int (1.5 * kRate);
        const auto tracks = talkers.render (talkers.turnSamples * 4);
        juce::AudioBuffer<float> audio (4, int (tracks[0].size()));
        for (int m = 0; m < 4; ++m)
            audio.copyFrom (m, 0, tracks[size_t (m)].data(), audio.getNumSamples());
        input = dir.getChildFile ("in/scene.wav");
        ASSERT_TRUE (tv::test::writeWav (input, audio, kRate, 24));
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File render (const juce::String& name, const juce::StringArray& extra)
    {
        juce::StringArray args { "--set", "thr=-30", "--learn", "none" };
        args.addArray (extra);
        args.addArray ({ input.getFullPathName(), "--out-dir", dir.getChildFile (name).getFullPathName() });
        const auto r = tv::test::runTool (ORELLIN_RENDER_PATH, args, 300000);
        // A function that returns a value can't use gtest's ASSERT macros, so a failed run is
        // recorded here and the caller goes on.
        EXPECT_EQ (r.exitCode, 0) << r.output;
        return dir.getChildFile (name).getChildFile ("scene.wav");
    }
};

// With the automix the talker's microphone keeps its make-up gain and the others lose it, as in
// a host; the same file gives the same bytes on one thread or two.
TEST_F (RenderAutomix, TheTalkersMicrophoneKeepsItsLevellingAndTheOthersDrop)
{
    const auto plain = tv::test::readWav (render ("plain", {})).buffer;
    const auto mixedFile = render ("one", { "--automix", "-j", "1" });
    const auto mixed = tv::test::readWav (mixedFile).buffer;
    ASSERT_EQ (mixed.getNumChannels(), 4);
    ASSERT_EQ (mixed.getNumSamples(), plain.getNumSamples());

    const auto channel = [] (const juce::AudioBuffer<float>& b, int c)
    { return std::vector<float> (b.getReadPointer (c), b.getReadPointer (c) + b.getNumSamples()); };
    for (int turn = 1; turn < 4; ++turn)
    {
        // The first 0.6 s of a turn is left out so that the change of talker is not measured: turn
        // 1 covers samples 100800 to 144000. Turn 0 is not measured at all.
        const int from = turn * talkers.turnSamples + int (0.6 * kRate), to = (turn + 1) * talkers.turnSamples;
        const int speaker = talkers.speakerAt (from);
        for (int m = 0; m < 4; ++m)
        {
            // The ratio to the run without automix cancels the level of the signal itself and
            // leaves what the automix did; -8 dB is about 0.4 times the amplitude.
            const double change = tv::test::toDb (tv::test::rms (channel (mixed, m), from, to)
                                                  / tv::test::rms (channel (plain, m), from, to));
            if (m == speaker)
                EXPECT_NEAR (change, 0.0, 1.5) << "turn " << turn << " speaker " << m;
            else
                EXPECT_LT (change, -8.0) << "turn " << turn << " listener " << m;
        }
    }

    juce::MemoryBlock one, two;
    ASSERT_TRUE (mixedFile.loadFileAsData (one));
    ASSERT_TRUE (render ("two", { "--automix", "-j", "2" }).loadFileAsData (two));
    EXPECT_TRUE (one == two) << "the automix does not depend on the threads";
}
} // namespace
