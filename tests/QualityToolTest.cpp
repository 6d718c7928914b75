// The quality benchmark's figures on takes whose answers are known, and its command line.
#include "Measures.h"
#include "Mixes.h"
#include "ToolFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>

namespace
{
using tv::quality::Signal;
constexpr double kRate = 48000.0;

// Syllables of a harmonic voice, 150 ms each with 250 ms of digital silence between, after and
// before 0.6 s of silence.
Signal syllables()
{
    const int pause = int (0.6 * kRate), on = int (0.15 * kRate), off = int (0.25 * kRate);
    Signal x (size_t (pause), 0.0f);
    for (int s = 0; s < 6; ++s)
    {
        for (int i = 0; i < on; ++i)
        {
            const double t = i / kRate, envelope = std::sin (std::numbers::pi * i / on);
            double v = 0.0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin (2.0 * std::numbers::pi * 180.0 * h * t) / h;
            x.push_back (float (0.1 * envelope * v));
        }
        x.resize (x.size() + size_t (off), 0.0f);
    }
    x.resize (x.size() + size_t (pause), 0.0f);
    return x;
}

Signal plus (const Signal& a, float ka, const Signal& b, float kb)
{
    Signal y (a.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = ka * a[i] + kb * b[i];
    return y;
}

// Tone blips of 20 ms, fifty a second, at seeded frequencies: what musical noise sounds like.
Signal blips (size_t length, float amplitude)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> hz (300.0, 8000.0);
    Signal x (length, 0.0f);
    const int blip = int (0.02 * kRate), every = int (kRate / 50);
    for (size_t start = 0; start + size_t (blip) < length; start += size_t (every))
    {
        const double f = hz (rng);
        for (int i = 0; i < blip; ++i)
            x[start + size_t (i)] += float (amplitude * std::sin (std::numbers::pi * i / blip)
                                            * std::sin (2.0 * std::numbers::pi * f * i / kRate));
    }
    return x;
}
} // namespace

TEST (QualityTool, KnownTakesGiveTheirFigures)
{
    const auto clean = syllables();
    const auto mix = tv::quality::makeMix (clean, tv::quality::whiteNoise (clean.size() + 96000, 3), 20.0, 7);
    const Signal voice (mix.clean.begin() + long (mix.leadIn), mix.clean.end());
    const Signal noisy (mix.noisy.begin() + long (mix.leadIn), mix.noisy.end());
    const auto noise = plus (noisy, 1.0f, voice, -1.0f);

    // The mix holds the voice's active level 20 dB above the noise's mean.
    double noisePower = 0.0;
    for (float v : noise)
        noisePower += double (v) * v;
    EXPECT_NEAR (10.0 * std::log10 (tv::quality::activePower (voice, kRate) / (noisePower / double (noise.size()))),
                 20.0,
                 0.01);

    // The voice's level is a projection on the clean voice, in which the noise leaves a little of
    // itself: a few hundredths of a dB over all active speech, a tenth or so over the few blocks of
    // the weakest tenth or the onsets.
    const double half = 20.0 * std::log10 (2.0);
    struct Case
    {
        const char* name;
        Signal out;
        double snrGain, pauseLowered, voiceLoss; // a negative gain or lowering: not checked
        bool peaksAdded;
    };
    const Case cases[] = {
        { "untouched", noisy, 0.0, 0.0, 0.0, false },
        { "noise halved", plus (voice, 1.0f, noise, 0.5f), half, half, 0.0, false },
        { "voice halved", plus (voice, 0.5f, noise, 1.0f), -1.0, 0.0, half, false },
        { "noise at a quarter with blips",
          plus (plus (voice, 1.0f, noise, 0.25f), 1.0f, blips (noise.size(), 0.05f), 1.0f),
          -1.0,
          -1.0,
          0.0,
          true },
    };
    for (const auto& c : cases)
    {
        const auto s = tv::quality::measure ({ voice, noisy, voice, c.out, kRate });
        if (c.snrGain >= 0.0)
        {
            EXPECT_NEAR (s.snrOut - s.snrIn, c.snrGain, 0.02) << c.name;
        }
        if (c.pauseLowered >= 0.0)
        {
            EXPECT_NEAR (s.pauseLowered, c.pauseLowered, 0.02) << c.name;
        }
        EXPECT_NEAR (s.voiceLoss, c.voiceLoss, 0.05) << c.name;
        EXPECT_NEAR (s.weakVoiceLoss, c.voiceLoss, 0.2) << c.name;
        EXPECT_NEAR (s.onsetLoss, c.voiceLoss, 0.2) << c.name;
        EXPECT_GT (s.peaksIn, 0.0) << c.name;
        if (c.peaksAdded)
        {
            EXPECT_GT (s.peaksAdded, 25.0) << c.name << ": fifty blips a second";
        }
        else
        {
            EXPECT_EQ (s.peaksAdded, 0.0) << c.name;
        }
    }
}

// A run on a folder of one clean voice: the table's header and one row per SNR, setup and law (and
// the three ideal gains'), and an error for an argument it does not know.
TEST (QualityTool, CommandLineScoresBothLawsAndRefusesBadArguments)
{
    const auto folder = juce::File::createTempFile ("quality");
    ASSERT_TRUE (folder.createDirectory());
    const auto voice = syllables();
    juce::AudioBuffer<float> audio (1, int (voice.size()));
    audio.copyFrom (0, 0, voice.data(), int (voice.size()));
    ASSERT_TRUE (tv::test::writeWav (folder.getChildFile ("voice.wav"), audio, 16000.0, 16));

    const auto run = tv::test::runTool (
        ORELLIN_QUALITY_PATH,
        { "--clean", folder.getFullPathName(), "--kinds", "white", "--snr", "5,20", "--ideal", "--lead-in", "0.5" });
    EXPECT_EQ (run.exitCode, 0) << run.output;
    const auto lines = juce::StringArray::fromLines (run.output.trim());
    ASSERT_EQ (lines.size(), 2 + 2 * 7) << run.output;
    EXPECT_TRUE (lines[0].startsWith ("| noise | SNR | setup | law |")) << lines[0];
    for (const char* row : { "| white | 5.0 | nr | Classic | mean |",
                             "| white | 20.0 | chain | Voice | mean |",
                             "| white | 20.0 | nr | Ideal | mean |",
                             "| white | 5.0 | nr | Ideal LSA | mean |",
                             "| white | 20.0 | nr | Voice, true SNR | mean |" })
        EXPECT_TRUE (run.output.contains (row)) << row;

    const std::pair<juce::StringArray, const char*> refused[] = {
        { { "--law", "Loud" }, "--law takes Classic, Voice or both, not Loud" },
        { { "--snr", "99" }, "--snr takes dB values from -20 to 60, not 99" },
        { { "--lead-in", "-1" }, "--lead-in takes seconds from 0 to 30, not -1" },
        { { "--loud" }, "unknown option --loud" },
        { { "--set", "nosuch=1" }, "unknown parameter 'nosuch'" },
    };
    for (const auto& [args, message] : refused)
    {
        auto all = args;
        all.addArray ({ "--clean", folder.getFullPathName(), "--kinds", "white", "--setup", "nr" });
        const auto bad = tv::test::runTool (ORELLIN_QUALITY_PATH, all);
        EXPECT_NE (bad.exitCode, 0) << message;
        EXPECT_TRUE (bad.output.contains (message)) << bad.output;
    }
    folder.deleteRecursively();
}
