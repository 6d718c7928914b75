// orellin-render --automate: parameter changes at exact samples, from a text file.
#include "ProcessorFixture.h"
#include "TestSignals.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class AutomateTool : public tv::test::ToolFolderTest
{
protected:
    tv::test::ToolRun render (const juce::String& automation, const juce::StringArray& settings = {})
    {
        file ("scene.txt").replaceWithText (automation);
        juce::StringArray args (settings);
        args.addArray ({ "--automate",
                         file ("scene.txt").getFullPathName(),
                         file ("in.wav").getFullPathName(),
                         file ("out.wav").getFullPathName() });
        return tv::test::runTool (ORELLIN_RENDER_PATH, args, 60000);
    }

    void writeInput (const std::vector<float>& samples, double rate)
    {
        juce::AudioBuffer<float> b (1, int (samples.size()));
        b.copyFrom (0, 0, samples.data(), int (samples.size()));
        ASSERT_TRUE (tv::test::writeWav (file ("in.wav"), b, rate, 32));
    }
};
} // namespace

// The renderer ends its host block where a change is due, as a sample-accurate host does: the
// result equals a processor driven in-process with the blocks split at the same samples. The lines
// come out of order, with comments and blanks.
TEST_F (AutomateTool, ChangesLandOnTheirExactSamples)
{
    constexpr double rate = 48000.0;
    const auto input = tv::test::whiteNoise (int (rate), 0.3f, 5);
    writeInput (input, rate);
    const auto r = render ("# a ride through the scene\n"
                           "0.5 gain 12\n"
                           "\n"
                           "0.25\tthrbyp  Bypass   # the leveller out first\n"
                           "0.5 fq1t High Pass\n",
                           { "--set", "fq1on=On", "--block", "512" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto out = tv::test::readWav (file ("out.wav"));

    tv::test::ProcessorHarness h;
    h.set ("fq1on", 1.0f);
    h.prepare (rate, 1, 512);
    const int latency = h.processor->getLatencySamples();
    std::vector<float> padded (input);
    padded.resize (input.size() + size_t (latency), 0.0f);
    std::vector<float> processed;
    const int changes[] = { 12000, 24000, int (padded.size()) };
    int done = 0;
    for (const int until : changes)
    {
        if (done == 12000)
            h.set ("thrbyp", 1.0f);
        if (done == 24000)
        {
            h.set ("gain", 12.0f);
            h.set ("fq1t", 3.0f);
        }
        // Blocks of 512 from where the last change split them.
        const std::vector<float> part (padded.begin() + done, padded.begin() + until);
        const auto y = h.run (part, 1, 512);
        processed.insert (processed.end(), y.begin(), y.end());
        done = until;
    }

    ASSERT_EQ (out.buffer.getNumSamples(), int (input.size()));
    for (int i = 0; i < out.buffer.getNumSamples(); ++i)
        ASSERT_EQ (out.buffer.getSample (0, i), processed[size_t (i + latency)]) << "sample " << i;
}

TEST_F (AutomateTool, ABadLineIsOneErrorNamingIt)
{
    writeInput (tv::test::whiteNoise (4800, 0.3f), 48000.0);
    const std::pair<const char*, const char*> cases[] = {
        { "0 gain 3\n0.1 loudness 3\n", "line 2: unknown parameter 'loudness'" },
        { "soon gain 3\n", "line 1: 'soon' is not a time in seconds" },
        { "-1 gain 3\n", "line 1: '-1' is not a time in seconds" },
        { "# ride\n0.2 gain loud\n", "line 2: 'loud' is not a number for gain" },
        { "0.2 gain 99\n", "line 1: gain takes 0 to 36, not 99" },
        { "0.2 fq1t Notch\n", "line 1: 'Notch' is not a choice of fq1t" },
        { "\n\n0.2 gain\n", "line 3: expected SECONDS ID VALUE" },
    };
    for (const auto& [text, message] : cases)
    {
        const auto r = render (text);
        EXPECT_NE (r.exitCode, 0) << text;
        EXPECT_TRUE (r.output.contains ("orellin-render: ")) << r.output;
        EXPECT_TRUE (r.output.contains (message)) << message << " / " << r.output;
        EXPECT_EQ (r.output.trim().indexOf ("\norellin"), -1) << "one line: " << r.output;
        EXPECT_FALSE (file ("out.wav").exists()) << text;
    }

    const auto r = tv::test::runTool (ORELLIN_RENDER_PATH,
                                      { "--automate",
                                        file ("none.txt").getFullPathName(),
                                        file ("in.wav").getFullPathName(),
                                        file ("out.wav").getFullPathName() });
    EXPECT_NE (r.exitCode, 0);
    EXPECT_TRUE (r.output.contains ("cannot read automation file")) << r.output;
}

// Clicks measured from outside: a band lifting a tone changes shape and comes back, with the
// master bypass switched in between; no step exceeds the steady tone's own curvature by half.
TEST_F (AutomateTool, ASceneOfSwitchesRendersWithoutAStep)
{
    constexpr double rate = 48000.0, freq = 220.0;
    writeInput (tv::test::sine (freq, rate, int (1.6 * rate), 0.25f), rate);
    const auto r = render ("0.5 fq1t High Pass\n0.8 bypass Bypass\n1.1 fq1t Bell\n1.3 bypass Active\n",
                           { "--set", "fq1on=On", "--set", "fq1f=220", "--set", "fq1g=6" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    const auto out = tv::test::readWav (file ("out.wav"));
    const float* y = out.buffer.getReadPointer (0);
    auto largestStep = [&] (int from, int to)
    {
        float m = 0.0f;
        for (int i = std::max (from, 2); i < to; ++i)
            m = std::max (m, std::abs (y[i] - 2.0f * y[i - 1] + y[i - 2]));
        return m;
    };
    // The steady part plays the tone lifted by 6 dB, the loudest it gets in the scene.
    const float steady = largestStep (int (0.2 * rate), int (0.5 * rate));
    EXPECT_LE (largestStep (int (0.5 * rate), out.buffer.getNumSamples()), 1.5f * steady);
}
