#include "AutomixScene.h"
#include "ProcessorFixture.h"
#include "ShareFixture.h"
#include "TalkerSignals.h"
#include "TestSignals.h"

namespace
{
using tv::AutomixCompanion;

// A companion directly before an instance, as on a host's track: the companion sees each block
// first, then the instance processes the same block.
struct Track
{
    AutomixCompanion companion;
    tv::test::ProcessorHarness harness;

    Track (tv::AutomixGroup& group, double sampleRate, int blockSize, bool automix) :
        companion (group, tv::MicSlotClaims::process(), tv::micTable().get())
    {
        companion.prepare (sampleRate);
        harness.prepare (sampleRate, 1, blockSize);
        harness.set ("amx", automix ? 0.0f : 1.0f);
        harness.set ("thr", -30.0f);
    }

    OrellinProcessor& processor() { return *harness.processor; }
};

struct SceneRun
{
    std::vector<std::vector<float>> out;      // per track
    std::vector<std::vector<int>> status;     // per track, per block
    std::vector<std::vector<float>> slotGain; // per track, per block
};

SceneRun playScene (const std::vector<std::vector<float>>& tracks, int blockSize, bool automix)
{
    tv::test::clearSharedTables();
    tv::AutomixGroup group;
    std::vector<std::unique_ptr<Track>> rack;
    for (size_t m = 0; m < tracks.size(); ++m)
        rack.push_back (std::make_unique<Track> (group, 48000.0, blockSize, automix));

    SceneRun run;
    run.out.assign (tracks.size(), {});
    run.status.assign (tracks.size(), {});
    run.slotGain.assign (tracks.size(), {});
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos + size_t (blockSize) <= tracks[0].size(); pos += size_t (blockSize))
        for (size_t m = 0; m < tracks.size(); ++m)
        {
            buffer.copyFrom (0, 0, tracks[m].data() + pos, blockSize);
            auto& t = *rack[m];
            t.companion.process (buffer.getArrayOfReadPointers(), 1, blockSize);
            t.processor().processBlock (buffer, midi);
            run.out[m].insert (run.out[m].end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            run.status[m].push_back (t.processor().automixStatus.load());
            run.slotGain[m].push_back (t.processor().slotGain);
        }
    return run;
}

// Four lavaliers in turns, each with a companion before its instance: every instance syncs within
// three blocks, the talker's instance gets its levelling and the others drop their make-up gain.
TEST (AutomixPair, TurnsSteerEachInstancesCompressor)
{
    const int block = 480;
    const double fs = 48000.0;
    tv::test::Talkers talkers;
    talkers.turnSamples = int (1.5 * fs);
    const auto tracks = talkers.render (talkers.turnSamples * 5);
    const auto on = playScene (tracks, block, true);
    const auto off = playScene (tracks, block, false);

    for (size_t m = 0; m < 4; ++m)
    {
        EXPECT_EQ (on.status[m][1], 3) << "track " << m << ": a slot is confirmed on the third block";
        for (size_t b = 2; b < on.status[m].size(); ++b)
            ASSERT_EQ (on.status[m][b], 2) << "track " << m << " block " << b;
    }

    const int settle = int (0.6 * fs);
    const int latency = AutomixCompanion::weightDelayFor (fs); // one noise-reducer frame
    for (int turn = 1; turn < 5; ++turn)
    {
        const int from = turn * talkers.turnSamples + settle, to = (turn + 1) * talkers.turnSamples;
        const int speaker = talkers.speakerAt (from);
        for (int m = 0; m < 4; ++m)
        {
            const float g = on.slotGain[size_t (m)][size_t (from / block)];
            if (m == speaker)
                EXPECT_GT (g, 0.85f) << "turn " << turn << " speaker " << m;
            else
                EXPECT_LT (g, 0.1f) << "turn " << turn << " listener " << m;

            // The difference automix makes to the output of the same track: the make-up gain of
            // +10 dB (at a threshold of -30 dB) is scaled by the weight.
            const double change = tv::test::toDb (tv::test::rms (on.out[size_t (m)], from + latency, to)
                                                  / tv::test::rms (off.out[size_t (m)], from + latency, to));
            if (m == speaker)
                EXPECT_NEAR (change, 0.0, 1.5) << "turn " << turn << " speaker " << m;
            else
                EXPECT_LT (change, -8.0) << "turn " << turn << " listener " << m;
        }
    }
}

class AutomixAlignment : public ::testing::TestWithParam<double>
{
};

// The weight of a block reaches the compressor 3 ms before that block's audio does: the companion
// writes one noise-reducer frame as its delay and the instance applies 3 ms less.
TEST_P (AutomixAlignment, TheWeightArrivesThreeMillisecondsBeforeItsBlock)
{
    const double fs = GetParam();
    const int block = 480, stepBlock = 20, blocks = 40;
    const auto tone = tv::test::sine (1000.0, fs, block * blocks, 0.01f); // far below the threshold

    const auto play = [&] (bool step)
    {
        tv::test::clearSharedTables();
        tv::AutomixGroup group;
        Track track (group, fs, block, true);
        juce::AudioBuffer<float> buffer (1, block);
        juce::MidiBuffer midi;
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b)
        {
            buffer.copyFrom (0, 0, tone.data() + b * block, block);
            const float weight = step && b >= stepBlock ? 1.0f : 0.0f;
            track.companion.writeSlot (buffer.getReadPointer (0), block, weight, tv::nowMs());
            track.processor().processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        EXPECT_EQ (track.processor().automixStatus.load(), 2);
        EXPECT_EQ (track.processor().getLatencySamples(), AutomixCompanion::weightDelayFor (fs));
        return out;
    };

    const auto still = play (false), stepped = play (true);
    size_t first = 0;
    while (first < still.size() && still[first] == stepped[first])
        ++first;
    const int expected = stepBlock * block + AutomixCompanion::weightDelayFor (fs) - int (0.003 * fs);
    EXPECT_EQ (int (first), expected) << "fs " << fs;
}

INSTANTIATE_TEST_SUITE_P (Rates, AutomixAlignment, ::testing::Values (44100.0, 48000.0, 96000.0));
} // namespace
