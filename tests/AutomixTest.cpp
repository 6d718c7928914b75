#include "ProcessorFixture.h"
#include "ShareFixture.h"
#include "TestSignals.h"

namespace
{
constexpr int kBlock = 480;

// One instance with "Automix Sync" on and a companion's mic table that the test writes.
class Automix : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tv::test::clearSharedTables();
        table = tv::micTable().get();
        harness.prepare (48000.0, 2, kBlock);
        harness.set ("amx", 0.0f); // "On"

        juce::Random random (3);
        block.resize (kBlock);
        for (auto& x : block)
            x = (random.nextFloat() - 0.5f) * 0.2f;
        other = block;
        other[0] += 0.1f;
    }

    // The companion refreshes a slot as it analyses the instance's current block.
    void companion (int slot, const std::vector<float>& audio, uint32_t gain = 32768, int32_t key = 0)
    {
        table->micPrint[slot] = tv::audioFingerprint (audio.data(), int (audio.size()));
        table->micGain[slot] = gain;
        table->micDelay[slot] = 960;
        table->channelKey[slot] = key;
        table->micTime[slot] = tv::nowMs();
    }

    int run (const std::vector<float>& audio)
    {
        harness.run (audio, 2, kBlock);
        return processor().automixStatus.load();
    }

    OrellinProcessor& processor() { return *harness.processor; }

    tv::MicTable* table = nullptr;
    tv::test::ProcessorHarness harness;
    std::vector<float> block, other;
};

TEST_F (Automix, OffMeansUnityWeightsWhateverTheTableHolds)
{
    harness.set ("amx", 1.0f);
    companion (0, block, 0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (run (block), 0);
    EXPECT_EQ (processor().slotGain, 1.0f);
    EXPECT_EQ (processor().automixWeight, 1.0f);
    EXPECT_EQ (processor().slotDelay, 0);
    EXPECT_EQ (table->micSeen[0], 0u) << "an instance with sync off uses no slot";
}

TEST_F (Automix, AMatchingSlotIsTakenOnTheThirdConsecutiveBlock)
{
    EXPECT_EQ (run (block), 3) << "no companion yet";
    companion (9, block);
    EXPECT_EQ (run (block), 3);
    EXPECT_EQ (run (block), 3);
    EXPECT_EQ (processor().slotGain, 1.0f) << "not taken before the third block";
    EXPECT_EQ (table->micSeen[9], 0u);

    EXPECT_EQ (run (block), 2);
    EXPECT_FLOAT_EQ (processor().slotGain, 32768.0f / 65535.0f);
    EXPECT_FLOAT_EQ (processor().automixWeight, processor().slotGain);
    EXPECT_EQ (processor().slotDelay, 960);
    EXPECT_NE (table->micSeen[9], 0u);

    // A silent block keeps the lock while the slot stays fresh.
    EXPECT_EQ (run (std::vector<float> (kBlock, 0.0f)), 2);
}

TEST_F (Automix, AnInterruptedSearchStartsCountingAgain)
{
    companion (4, block);
    run (block);
    run (block);
    EXPECT_EQ (run (other), 3) << "no slot matches this block";
    EXPECT_EQ (run (block), 3);
    EXPECT_EQ (run (block), 3);
    EXPECT_EQ (run (block), 2);
}

TEST_F (Automix, ALockRidesOutFortyMismatchesAndDropsOnTheFortyFirst)
{
    companion (2, block);
    for (int i = 0; i < 3; ++i)
        run (block);
    ASSERT_EQ (run (block), 2);

    for (int i = 1; i <= 40; ++i)
    {
        table->micTime[2] = tv::nowMs();
        ASSERT_EQ (run (other), 2) << "mismatch " << i;
        ASSERT_FLOAT_EQ (processor().slotGain, 32768.0f / 65535.0f);
    }
    table->micTime[2] = tv::nowMs();
    EXPECT_EQ (run (other), 3);
    EXPECT_EQ (processor().slotGain, 1.0f);

    // A match resets the grace: forty more mismatches are ridden out after it.
    for (int i = 0; i < 3; ++i)
        run (block);
    ASSERT_EQ (run (block), 2);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ (run (other), 2);
}

TEST_F (Automix, StaleSlotsAreNeverUsedAndALockOnOneIsDroppedAtOnce)
{
    companion (1, block);
    table->micTime[1] = tv::nowMs() - 400;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (run (block), 3);

    companion (1, block);
    for (int i = 0; i < 3; ++i)
        run (block);
    ASSERT_EQ (run (block), 2);
    table->micTime[1] = tv::nowMs() - 1000;
    EXPECT_EQ (run (block), 3);
    EXPECT_EQ (processor().slotGain, 1.0f);
}

TEST_F (Automix, ASlotStampedJustAfterTheBlockReadItsClockIsFresh)
{
    // The companion runs in another process and may stamp a slot between the instance's clock
    // reading and its load of the stamp: such a stamp is new, not 49 days old.
    companion (2, block);
    for (int i = 0; i < 3; ++i)
        run (block);
    ASSERT_EQ (run (block), 2);
    table->micTime[2] = tv::nowMs() + 300;
    EXPECT_EQ (run (block), 2) << "the lock holds";
    EXPECT_FLOAT_EQ (processor().slotGain, 32768.0f / 65535.0f);
}

TEST_F (Automix, TheChannelKeyFindsItsSlotAtOnce)
{
    processor().grInfo.channelKey.store (96354);
    companion (6, other, 16384, 96354); // the key wins even though the audio does not match
    companion (3, block, 65535, 11);
    EXPECT_EQ (run (block), 1);
    EXPECT_FLOAT_EQ (processor().slotGain, 16384.0f / 65535.0f);
    EXPECT_NE (table->micSeen[6], 0u);

    table->micTime[6] = tv::nowMs() - 400; // a stale keyed slot falls back to the fingerprint
    EXPECT_EQ (run (block), 3);
}

struct WeightCase
{
    uint32_t micGain;
    float compBypass;
    float slotGain, weight;
};

class AutomixWeight : public Automix, public ::testing::WithParamInterface<WeightCase>
{
};

TEST_P (AutomixWeight, TheSlotGainSteersTheCompressorUnlessItIsBypassed)
{
    const auto c = GetParam();
    harness.set ("thrbyp", c.compBypass);
    processor().grInfo.channelKey.store (5);
    companion (0, block, c.micGain, 5);
    ASSERT_EQ (run (block), 1);
    EXPECT_FLOAT_EQ (processor().slotGain, c.slotGain) << "micGain " << c.micGain;
    EXPECT_FLOAT_EQ (processor().automixWeight, c.weight) << "micGain " << c.micGain << " thrbyp " << c.compBypass;
}

INSTANTIATE_TEST_SUITE_P (Weights,
                          AutomixWeight,
                          ::testing::Values (WeightCase { 0, 0.0f, 0.0f, 0.0f },
                                             WeightCase { 32768, 0.0f, 32768.0f / 65535.0f, 32768.0f / 65535.0f },
                                             WeightCase { 65535, 0.0f, 1.0f, 1.0f },
                                             // More than full scale from a companion never amplifies.
                                             WeightCase { 0xFFFFFFFFu, 0.0f, 1.0f, 1.0f },
                                             // Bypassed compressor: the body mode still sees the gain.
                                             WeightCase { 32768, 1.0f, 32768.0f / 65535.0f, 1.0f }));

class AutomixLevelling : public Automix, public ::testing::WithParamInterface<uint32_t>
{
};

// End to end: the companion's weight scales the compressor's whole gain change. A full-scale square
// wave against a -30 dB threshold gets 20 dB of reduction and 10 dB of make-up: -10 dB at full
// weight, half of it at half weight, nothing at weight 0.
TEST_P (AutomixLevelling, TheWeightScalesReductionAndMakeUp)
{
    const uint32_t micGain = GetParam();
    const double weight = double (micGain) / 65535.0;
    harness.set ("thr", -30.0f);
    processor().grInfo.channelKey.store (21);

    std::vector<float> square (kBlock), out;
    for (int i = 0; i < kBlock; ++i)
        square[size_t (i)] = (i / 24) % 2 == 0 ? 1.0f : -1.0f; // 1 kHz at 48 kHz
    for (int b = 0; b < 200; ++b) // two seconds, the companion refreshing its slot as it goes
    {
        companion (0, square, micGain, 21);
        const auto chunk = harness.run (square, 2, kBlock);
        out.insert (out.end(), chunk.begin(), chunk.end());
    }
    ASSERT_EQ (processor().automixStatus.load(), 1);

    std::vector<float> in;
    for (int b = 0; b < 200; ++b)
        in.insert (in.end(), square.begin(), square.end());
    ASSERT_EQ (out.size(), size_t (96000));
    const int from = 48000 + 1024, to = 96000;
    const double gainDb = tv::test::toDb (tv::test::amplitudeAt (out, 1000.0, 48000.0, from, to)
                                          / tv::test::amplitudeAt (in, 1000.0, 48000.0, from - 1024, to - 1024));
    // The high-pass's ringing on the square's edges lifts its peak by up to about 1 dB, and the
    // reduction with it; the net gain is the weighted make-up less the metered reduction.
    const double reduction = processor().compReductionDb.load();
    EXPECT_NEAR (reduction, 20.0 * weight, 1.0 * weight + 1e-6) << "micGain " << micGain;
    EXPECT_NEAR (gainDb, 10.0 * weight - reduction, 0.1) << "micGain " << micGain;
}

INSTANTIATE_TEST_SUITE_P (Weights, AutomixLevelling, ::testing::Values (0u, 32768u, 65535u));

TEST_F (Automix, HostileSlotContentsKeepTheOutputFinite)
{
    processor().grInfo.channelKey.store (8);
    companion (0, block, 0xFFFFFFFFu, 8);
    table->micDelay[0] = std::numeric_limits<int32_t>::min();
    const auto out = harness.run (block, 2, kBlock);
    EXPECT_EQ (processor().slotDelay, 0);
    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
}
} // namespace
