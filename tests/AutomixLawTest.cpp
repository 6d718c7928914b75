#include "AutomixScene.h"
#include "TalkerSignals.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using tv::AutomixLaw;
using tv::test::AutomixScene;

struct RateCase
{
    double sampleRate;
    int blockSize;
};

class AutomixTurns : public ::testing::TestWithParam<RateCase>
{
};

// Four talkers take turns of 1.5 s. Once a turn has settled, its talker's microphone has almost
// all the weight and the others almost none; a new turn is followed within a few of the law's
// time constants (level release, then weight fall), whatever the rate and block size.
TEST_P (AutomixTurns, TheSpeakerTakesTheWeightWithinTheLawsTimeConstants)
{
    const auto c = GetParam();
    tv::test::Talkers talkers;
    talkers.sampleRate = c.sampleRate;
    talkers.turnSamples = int (1.5 * c.sampleRate);
    const int length = talkers.turnSamples * 6;
    AutomixScene scene (4, c.sampleRate);
    const auto weights = scene.run (talkers.render (length), c.blockSize);

    const double follow = 3.0 * (AutomixLaw::kLevelReleaseSeconds + AutomixLaw::kFallSeconds);
    ASSERT_LT (follow, 0.6);
    for (size_t b = 0; b < weights[0].size(); ++b)
    {
        const int sample = int (b + 1) * c.blockSize; // end of block b
        const int turnStart = (sample / talkers.turnSamples) * talkers.turnSamples;
        if (sample - turnStart < int (follow * c.sampleRate) || turnStart == 0)
            continue;
        const int speaker = talkers.speakerAt (sample - 1);
        for (int m = 0; m < 4; ++m)
        {
            const float w = weights[size_t (m)][b];
            if (m == speaker)
                ASSERT_GT (w, 0.85f) << "mic " << m << " speaking at " << sample / c.sampleRate << " s, fs "
                                     << c.sampleRate << " block " << c.blockSize;
            else
                ASSERT_LT (w, 0.1f) << "mic " << m << " silent at " << sample / c.sampleRate << " s, speaker "
                                    << speaker << ", fs " << c.sampleRate << " block " << c.blockSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          AutomixTurns,
                          ::testing::Values (RateCase { 44100.0, 512 },
                                             RateCase { 48000.0, 480 },
                                             RateCase { 48000.0, 64 },
                                             RateCase { 96000.0, 1024 }));

// The law counts time in samples: blocks of 64 and of 512 give the same weights, but for the few
// blocks at a turn where a 512-sample block takes the weight's 10 ms rise in one step.
TEST (AutomixLaw, TheBlockSizeDoesNotChangeTheWeights)
{
    tv::test::Talkers talkers;
    const auto tracks = talkers.render (talkers.turnSamples * 3);
    AutomixScene small (4, 48000.0), large (4, 48000.0);
    const auto a = small.run (tracks, 64);
    const auto b = large.run (tracks, 512);
    int apart = 0, blocks = 0;
    for (size_t m = 0; m < 4; ++m)
        for (size_t i = 0; i * 8 + 7 < a[m].size(); ++i, ++blocks)
        {
            const float d = std::abs (a[m][i * 8 + 7] - b[m][i]);
            ASSERT_LT (d, 0.12f) << "mic " << m << " at block " << i;
            apart += d > 0.03f ? 1 : 0;
        }
    EXPECT_LT (apart, blocks / 50) << "blocks whose weights differ by more than 0.03";
}

TEST (AutomixLaw, AGroupOfOneAlwaysHasFullWeight)
{
    AutomixScene scene (1, 48000.0);
    const std::vector<std::vector<float>> signals { tv::test::sine (200.0, 48000.0, 24000, 0.5f),
                                                    std::vector<float> (24000, 0.0f),
                                                    tv::test::whiteNoise (24000, 0.001f) };
    for (const auto& s : signals)
    {
        const auto weights = scene.run ({ s }, 480);
        for (float w : weights[0])
            ASSERT_EQ (w, 1.0f);
    }
}

// The last open microphone stays open through a pause; then nobody is favoured.
TEST (AutomixLaw, APauseHoldsTheLastSpeakerThenSplitsEvenly)
{
    const double fs = 48000.0;
    tv::test::Talkers talkers;
    auto tracks = talkers.render (int (3.5 * fs));
    for (size_t m = 0; m < 4; ++m) // mic 0 speaks for a second, then the scene is quiet
    {
        const auto noise = tv::test::whiteNoise (int (tracks[m].size()), 0.0012f, unsigned (m + 1));
        std::copy (noise.begin() + int (fs), noise.end(), tracks[m].begin() + int (fs));
    }
    AutomixScene scene (4, fs);
    const auto w = scene.run (tracks, 480);

    const auto at = [&] (double seconds) { return size_t (seconds * fs / 480.0); };
    for (size_t b = at (1.0); b < at (1.0 + AutomixLaw::kHoldSeconds * 0.8); ++b)
        ASSERT_GT (w[0][b], 0.85f) << "held at " << double (b) * 480.0 / fs << " s";
    for (int m = 0; m < 4; ++m)
        EXPECT_NEAR (w[size_t (m)].back(), 0.25f, 0.02f) << "mic " << m << " after the pause";
}

TEST (AutomixLaw, ADigitallySilentMicrophoneLosesItsWeightAndWritesPrintZero)
{
    const double fs = 48000.0;
    tv::test::Talkers talkers;
    auto tracks = talkers.render (int (fs));
    std::fill (tracks[3].begin(), tracks[3].end(), 0.0f);
    AutomixScene scene (4, fs);
    const auto w = scene.run (tracks, 480);
    EXPECT_LT (w[3].back(), 0.01f);
    EXPECT_EQ (scene.table.micPrint[scene.mics[3]->shownSlot.load()], 0u);
}

TEST (AutomixLaw, NonFiniteSamplesGiveAWeightInRange)
{
    AutomixScene scene (2, 48000.0);
    std::vector<float> bad (480, std::numeric_limits<float>::quiet_NaN());
    bad[7] = std::numeric_limits<float>::infinity();
    bad[9] = std::numeric_limits<float>::max();
    const auto loud = tv::test::sine (300.0, 48000.0, 480, 0.5f);
    for (int b = 0; b < 50; ++b)
    {
        scene.block ({ bad.data(), loud.data() }, 480);
        for (const auto& mic : scene.mics)
        {
            const float w = mic->shownWeight.load();
            ASSERT_TRUE (w >= 0.0f && w <= 1.0f) << w;
            ASSERT_LE (scene.table.micGain[mic->shownSlot.load()], 65535u);
        }
    }
    EXPECT_GT (scene.mics[1]->shownWeight.load(), 0.9f) << "the finite microphone speaks";
}
} // namespace
