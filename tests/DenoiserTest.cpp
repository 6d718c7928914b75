#include "dsp/Denoiser.h"
#include "PlainDenoiser.h"
#include "StageSignals.h"
#include "TalkerSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

TEST (Denoiser, FrameConstantsFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int fftSize, hop, learnFrames, riseFrames;
    };
    for (const auto& c : { Case { 44100.0, 1024, 256, 68, 258 },
                           Case { 48000.0, 1024, 256, 75, 281 },
                           Case { 96000.0, 2048, 512, 75, 281 } })
    {
        Denoiser d;
        d.prepare (c.rate);
        EXPECT_EQ (d.fftSize, c.fftSize) << c.rate;
        EXPECT_EQ (d.hop, c.hop) << c.rate;
        EXPECT_EQ (d.learnFrames, c.learnFrames) << c.rate;
        EXPECT_EQ (d.riseFrames, c.riseFrames) << c.rate;
        EXPECT_NEAR (d.riseFactor, std::pow (10.0, c.hop / c.rate * 0.15), 1e-6) << c.rate;
    }
}

// What both noise laws share: the frame, the floor and the silence.
class DenoiserLaws : public ::testing::TestWithParam<Denoiser::Law>
{
protected:
    // Prepares the denoiser at rate with the law of the case.
    void start (Denoiser& d, double rate) const
    {
        d.prepare (rate);
        d.jumpToLaw (GetParam());
    }

    // The gains the law applied to the last frame.
    const std::vector<float>& applied (const Denoiser& d) const
    {
        return GetParam() == Denoiser::Law::voice ? d.voiceGain : d.classicGain;
    }
};

TEST_P (DenoiserLaws, WithoutReductionTheOutputIsTheInputDelayedByOneFrame)
{
    for (double rate : { 48000.0, 96000.0 })
    {
        Denoiser d;
        start (d, rate);
        const auto input = tv::test::whiteNoise (20000, 0.8f, 7);
        float worst = 0.0f;
        for (size_t i = 0; i < input.size(); ++i)
        {
            const float y = d.process (input[i], 1.0f);
            const float expected = i >= size_t (d.fftSize) ? input[i - size_t (d.fftSize)] : 0.0f;
            worst = std::max (worst, std::abs (y - expected));
        }
        EXPECT_LT (worst, 1.0e-5f) << rate; // transform rounding only
    }
}

TEST_P (DenoiserLaws, ReductionNeverExceedsTheFloorGain)
{
    // Steady noise is learnt as the floor, so it is pushed to the floor gain and no further.
    Denoiser d;
    start (d, 48000.0);
    const float floorGain = std::pow (10.0f, -24.0f / 20.0f);
    const auto input = tv::test::whiteNoise (48000 * 4, 0.3f, 11);
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
    {
        out[i] = d.process (input[i], floorGain);
        if (d.hopCount != 0 || i < 4800)
            continue;
        for (int k = 0; k <= d.fftSize / 2; ++k)
            ASSERT_TRUE (applied (d)[size_t (k)] >= floorGain && applied (d)[size_t (k)] <= 1.0f)
                << "bin " << k << " at " << i;
    }

    const double inLevel = tv::test::rms (input, 48000 * 2, 48000 * 3);
    const double outLevel = tv::test::rms (out, 48000 * 2 + 1024, 48000 * 3 + 1024);
    const double reductionDb = tv::test::toDb (inLevel / outLevel);
    EXPECT_GT (reductionDb, 20.0);
    EXPECT_LE (reductionDb, 24.05);
}

TEST_P (DenoiserLaws, SpeechLikeBurstsPassWhileTheFloorIsReduced)
{
    Denoiser d;
    start (d, 48000.0);
    const float floorGain = std::pow (10.0f, -18.0f / 20.0f);
    auto input = tv::test::whiteNoise (48000 * 3, 0.01f, 5);
    const auto tone = tv::test::sine (700.0, 48000.0, 48000, 0.5f);
    for (int i = 0; i < 24000; ++i) // a loud tone in the last second but half
        input[size_t (48000 * 2 + i)] += tone[size_t (i)];
    std::vector<float> out (input.size());
    for (size_t i = 0; i < input.size(); ++i)
        out[i] = d.process (input[i], floorGain);

    const double toneIn = tv::test::amplitudeAt (input, 700.0, 48000.0, 48000 * 2 + 4000, 48000 * 2 + 20000);
    const double toneOut = tv::test::amplitudeAt (out, 700.0, 48000.0, 48000 * 2 + 5024, 48000 * 2 + 21024);
    EXPECT_NEAR (tv::test::toDb (toneOut / toneIn), 0.0, 1.0);
}

TEST_P (DenoiserLaws, DigitalSilenceLeavesTheEstimatesAlone)
{
    Denoiser d;
    start (d, 48000.0);
    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (d.process (0.0f, 0.1f), 0.0f);
    EXPECT_TRUE (d.firstFrame);
    EXPECT_EQ (d.frames, 0);
    EXPECT_TRUE (d.voice.firstFrame);
}

// A change of depth acts from the next frame: steady noise settled at 12 dB goes to the new floor
// in the very next frame's gains.
TEST_P (DenoiserLaws, ADepthChangeActsFromTheNextFrame)
{
    Denoiser d;
    start (d, 48000.0);
    const auto noise = tv::test::whiteNoise (48000 * 3, 0.1f, 17);
    const float twelve = std::pow (10.0f, -12.0f / 20.0f), twentyFour = std::pow (10.0f, -24.0f / 20.0f);
    size_t i = 0;
    for (; i < size_t (48000 * 2) || d.hopCount != 0; ++i)
        d.process (noise[i], twelve);
    for (int n = 0; n < d.hop; ++n, ++i)
        d.process (noise[i], twentyFour);

    auto gains = std::vector<float> (applied (d).begin() + 20, applied (d).begin() + d.fftSize / 2 - 20);
    std::nth_element (gains.begin(), gains.begin() + long (gains.size() / 2), gains.end());
    EXPECT_NEAR (gains[gains.size() / 2], twentyFour, 0.1f * twentyFour);
}

std::string lawName (const ::testing::TestParamInfo<Denoiser::Law>& law)
{
    return law.param == Denoiser::Law::voice ? "Voice" : "Classic";
}

INSTANTIATE_TEST_SUITE_P (BothLaws,
                          DenoiserLaws,
                          ::testing::Values (Denoiser::Law::classic, Denoiser::Law::voice),
                          lawName);

TEST (Denoiser, InstancesCanBePreparedFromSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // JUCE's transforms plan at the same time, as the editor's analyzer does on the message thread.
    threads.emplace_back (
        []
        {
            for (int k = 0; k < 40; ++k)
                juce::dsp::FFT fft (10 + k % 4);
        });
    std::vector<Denoiser> denoisers (8);
    for (size_t t = 0; t < denoisers.size(); ++t)
        threads.emplace_back (
            [&, t]
            {
                for (int k = 0; k < 20; ++k)
                    denoisers[t].prepare (k % 2 == 0 ? 48000.0 : 96000.0);
            });
    for (auto& t : threads)
        t.join();
    for (auto& d : denoisers)
        EXPECT_EQ (d.fftSize, 2048);
}

// The vectorised denoiser keeps the sound of its plain form, with either law: on speech, noise and a
// sweep, without reduction and at two depths, its level stays within 0.05 dB of the plain one in
// every 10 ms window.
class DenoiserAgainstPlain : public ::testing::TestWithParam<std::tuple<double, std::string, Denoiser::Law>>
{
};

TEST_P (DenoiserAgainstPlain, LevelMatchesIn10msWindows)
{
    const auto [fs, name, law] = GetParam();
    const auto input = tv::test::stageSignal (name, fs);
    for (float depthDb : { 0.0f, 12.0f, 24.0f })
    {
        const float floorGain = std::pow (10.0f, -depthDb / 20.0f);
        Denoiser fast;
        tv::test::PlainDenoiser plain (law);
        fast.prepare (fs);
        fast.jumpToLaw (law);
        plain.prepare (fs);
        // The two side by side, and each sample's speech presence, which must be judged alike too.
        std::vector<float> reference;
        float worstPresence = 0.0f;
        const auto y = tv::test::through (
            input,
            [&] (float x)
            {
                reference.push_back (plain.process (x, floorGain));
                const float out = fast.process (x, floorGain);
                worstPresence = std::max (worstPresence, std::abs (fast.speechPresence() - plain.speechPresence()));
                return out;
            });
        const char* lawName = law == Denoiser::Law::voice ? ", Voice" : ", Classic";
        EXPECT_LT (tv::test::worstWindowDeviationDb (reference, y, fs, fast.getFftSize()), 0.05)
            << name << " at " << fs << " Hz, depth " << depthDb << " dB" << lawName;
        EXPECT_LT (worstPresence, 1.0e-3f) << name << " at " << fs << " Hz, depth " << depthDb << " dB" << lawName;
        if (law == Denoiser::Law::classic)
        {
            EXPECT_EQ (fast.speechPresence(), 1.0f) << "Classic makes no judgement: full presence";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SignalsRatesAndLaws,
                          DenoiserAgainstPlain,
                          ::testing::Combine (::testing::ValuesIn (tv::test::kRates),
                                              ::testing::Values ("speech", "noise", "sweep"),
                                              ::testing::Values (Denoiser::Law::classic, Denoiser::Law::voice)));
