// The render tool on real speech, as a user runs it, with every stage pushed to its extreme.
#include "TestSignals.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace
{
// Every stage at the end of its range.
const char* const kExtreme[] = { "gain=36",   "hpf=250", "body=12", "chest=12", "pres=12",  "air=24",
                                 "thr=-50",   "enh=100", "enhs=2",  "enhad=0",  "harsh=42", "harshbyp=0",
                                 "harshhi=1", "out=24",  "nr=24",   "bodyv=1" };

struct Rendered
{
    int exitCode = -1;
    juce::AudioBuffer<float> output;
};

Rendered render (const juce::File& input, const juce::File& output)
{
    juce::StringArray args;
    for (const char* setting : kExtreme)
        args.addArray ({ "--set", setting });
    args.addArray ({ input.getFullPathName(), output.getFullPathName() });

    Rendered r;
    r.exitCode = tv::test::runTool (ORELLIN_RENDER_PATH, args).exitCode;
    r.output = tv::test::readWav (output).buffer;
    return r;
}

// The compressor holds the level near its make-up point and the output gain adds 24 dB; only the
// 4 ms attack lets a transient through above that. Anything past +60 dBFS, the limit the chain puts
// on its own input, or a long-term level above +30 dBFS would mean a stage runs away.
void expectFiniteAndBounded (const juce::AudioBuffer<float>& out, const juce::String& what)
{
    ASSERT_GT (out.getNumSamples(), 0) << what;
    double sum = 0;
    float peak = 0;
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const float v = out.getSample (c, i);
            ASSERT_TRUE (std::isfinite (v)) << what << " sample " << i;
            peak = std::max (peak, std::abs (v));
            sum += double (v) * v;
        }
    const double rmsDb = 10.0 * std::log10 (sum / (double (out.getNumSamples()) * out.getNumChannels()));
    EXPECT_LT (peak, 1000.0f) << what;
    EXPECT_LT (rmsDb, 30.0) << what;
    EXPECT_GT (rmsDb, -20.0) << what; // and it is not silenced either
}
} // namespace

TEST (Render, ExtremeSettingsOnRealSpeechStayFiniteAndBounded)
{
    const juce::File input (ORELLIN_EXAMPLE_WAV);
    ASSERT_TRUE (input.existsAsFile());
    juce::TemporaryFile output (".wav");
    const auto r = render (input, output.getFile());
    ASSERT_EQ (r.exitCode, 0);
    expectFiniteAndBounded (r.output, "example");
}

TEST (Render, ExtremeSettingsOnALongStereoTakeStayFiniteAndBounded)
{
    const auto example = tv::test::readWav (juce::File (ORELLIN_EXAMPLE_WAV));
    const auto& clip = example.buffer;
    ASSERT_GT (clip.getNumSamples(), 0);

    // Ten repeats, the second channel a little quieter and a little later, as from a second mic.
    constexpr int repeats = 10;
    const int n = clip.getNumSamples();
    juce::AudioBuffer<float> take (2, n * repeats);
    for (int k = 0; k < repeats; ++k)
        for (int i = 0; i < n; ++i)
        {
            take.setSample (0, k * n + i, clip.getSample (0, i));
            take.setSample (1, k * n + i, 0.5f * clip.getSample (0, std::max (0, i - 37)));
        }
    juce::TemporaryFile input (".wav"), output (".wav");
    ASSERT_TRUE (tv::test::writeWav (input.getFile(), take, example.rate, 32));

    const auto r = render (input.getFile(), output.getFile());
    ASSERT_EQ (r.exitCode, 0);
    ASSERT_EQ (r.output.getNumSamples(), take.getNumSamples());
    expectFiniteAndBounded (r.output, "long take");
}
