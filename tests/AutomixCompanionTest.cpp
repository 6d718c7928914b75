/*
 * Tests the automix companion from its parts up to the plug-in. The first tests drive the group
 * and the slot claims directly with made-up times; the slot tests run companions against a table
 * and read back what they wrote; the last ones check the plug-in's audio, layouts and editor.
 * Companions in a scene share one group and one set of claims, as within one process, while
 * another process is imitated by writing to the table by hand.
 */
#include "AutomixScene.h"
#include "TestSignals.h"
#include "companion/AutomixEditor.h"
#include "companion/AutomixProcessor.h"

#include <gtest/gtest.h>

namespace
{
using tv::AutomixCompanion;
using tv::AutomixGroup;
using tv::MicTable;

// The age of b is exactly kLiveMs, which pins the limit: a member that old is already out. Since c
// is not counted either, joining alone is not enough.
TEST (AutomixGroup, CountsOnlyMembersThatPublishedLately)
{
    AutomixGroup group;
    const int a = group.join(), b = group.join(), c = group.join();
    ASSERT_TRUE (a >= 0 && b >= 0 && c >= 0 && a != b && b != c);
    const uint32_t now = tv::nowMs();
    group.publish (a, 0.25f, now);
    group.publish (b, 0.5f, now - AutomixGroup::kLiveMs); // bypassed by its host for 400 ms
    // c joined but never processed a block
    auto t = group.total (now);
    EXPECT_EQ (t.members, 1);
    EXPECT_FLOAT_EQ (t.power, 0.25f);

    // With a gone the total is 0, although b and c still hold their places.
    group.leave (a);
    EXPECT_EQ (group.total (now).members, 0);
    EXPECT_EQ (group.join(), a) << "a member's place is given out again";
}

// A slot is handed out only if its time is stale and this claims object does not hold it already.
// Ages 399 and 400 sit on either side of the limit, and slot 3, with its time still 0, counts as
// stale.
TEST (MicSlotClaims, HandsOutSlotsThatNobodyHereHoldsAndNoOtherCompanionKeepsFresh)
{
    tv::MicSlotClaims claims;
    MicTable table {};
    const uint32_t now = tv::nowMs();
    table.micTime[0] = now - 10;  // another process's companion
    table.micTime[1] = now - 399; // still fresh
    table.micTime[2] = now - 400; // stale: free
    EXPECT_EQ (claims.claim (table, now), 2);
    EXPECT_EQ (claims.claim (table, now), 3) << "slot 2 is held by this group";
    // Nothing wrote to slot 2 in the table, so giving back the claim is enough to make it free
    // again.
    claims.release (2);
    EXPECT_EQ (claims.claim (table, now), 2);

    // Fresh times block the slots that are not held here, so the search must fail with -1 instead
    // of reusing one.
    for (int s = 0; s < MicTable::kSlots; ++s)
        table.micTime[s] = now;
    EXPECT_EQ (claims.claim (table, now), -1) << "every slot is in use";
}

struct DelayCase
{
    double sampleRate;
    int delay;
};

class AutomixSlot : public ::testing::TestWithParam<DelayCase>
{
};

// The slot carries exactly what an instance needs for the block it is about to receive.
TEST_P (AutomixSlot, HoldsThePrintWeightDelayAndTimeOfTheBlock)
{
    const auto c = GetParam();
    tv::test::AutomixScene scene (2, c.sampleRate);
    // Only the first microphone gets a key; the second shows that an unset key is written as 0.
    scene.mics[0]->channelKey = 77;
    const auto a = tv::test::sine (300.0, c.sampleRate, 512, 0.3f);
    const auto b = tv::test::whiteNoise (512, 0.01f);
    const uint32_t before = tv::nowMs();
    scene.block ({ a.data(), b.data() }, 512);

    for (int m = 0; m < 2; ++m)
    {
        const auto& mic = *scene.mics[size_t (m)];
        // The slot is asked of the companion, not assumed to equal its index.
        const int s = mic.shownSlot.load();
        ASSERT_GE (s, 0);
        const auto& block = m == 0 ? a : b;
        EXPECT_EQ (scene.table.micPrint[s], tv::audioFingerprint (block.data(), 512));
        EXPECT_EQ (scene.table.micDelay[s], c.delay) << "fs " << c.sampleRate;
        // The weight from 0 to 1 is stored as a 16-bit fraction: 0.25 gives 16383.75, rounded to
        // 16384.
        EXPECT_EQ (scene.table.micGain[s], uint32_t (std::lround (mic.shownWeight.load() * 65535.0f)));
        EXPECT_GE (scene.table.micTime[s] - before, 0u);
        EXPECT_LT (tv::nowMs() - scene.table.micTime[s], 400u);
        EXPECT_EQ (scene.table.channelKey[s], m == 0 ? 77 : 0);
    }
    EXPECT_NE (scene.mics[0]->shownSlot.load(), scene.mics[1]->shownSlot.load());
}

// The expected delay doubles with the rate, 1024 at 48000 and 2048 at 96000, so it lasts equally
// long at both.
INSTANTIATE_TEST_SUITE_P (Rates,
                          AutomixSlot,
                          ::testing::Values (DelayCase { 44100.0, 1024 },
                                             DelayCase { 48000.0, 1024 },
                                             DelayCase { 88200.0, 2048 },
                                             DelayCase { 96000.0, 2048 }));

TEST (AutomixSlot, ARemovedCompanionsSlotIsTakenAgainOnlyOnceItIsStale)
{
    tv::test::AutomixScene scene (2, 48000.0);
    const auto a = tv::test::whiteNoise (480, 0.1f, 1), b = tv::test::whiteNoise (480, 0.1f, 2);
    scene.block ({ a.data(), b.data() }, 480);
    const int freed = scene.mics[0]->shownSlot.load();
    const uint32_t lastWrite = scene.table.micTime[freed];
    // Destroying the companion leaves its last time in the table, so the slot looks fresh to the
    // next claim even though its holder is gone.
    scene.mics[0].reset();

    AutomixCompanion next (scene.group, scene.claims, &scene.table);
    next.prepare (48000.0);
    // The temporary vector lives until the end of the full statement, so the channel pointer stays
    // good for the whole call.
    next.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    EXPECT_NE (next.shownSlot.load(), freed) << "the removed companion's slot is still fresh";
    EXPECT_EQ (scene.table.micTime[freed], lastWrite) << "nobody refreshes a removed companion's slot";

    // The time is set back by hand to reach the 400 ms limit without waiting. The companion next
    // keeps its own slot meanwhile, so later can only get the freed one by claiming it anew.
    scene.table.micTime[freed] = tv::nowMs() - 400;
    AutomixCompanion later (scene.group, scene.claims, &scene.table);
    later.prepare (48000.0);
    later.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    EXPECT_EQ (later.shownSlot.load(), freed);
}

// Unlike plain destruction, retire() must do two things for the last check to hold: age the slot's
// time and give back the claim. Either one alone would leave the slot refused.
TEST (AutomixSlot, ARetiredSlotIsStaleAndFreeAtOnce)
{
    tv::test::AutomixScene scene (1, 48000.0);
    const auto a = tv::test::whiteNoise (480, 0.1f, 1);
    auto& mic = *scene.mics[0];
    mic.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    const int slot = mic.shownSlot.load();
    mic.retire();
    EXPECT_GE (tv::nowMs() - scene.table.micTime[slot], tv::kMicFreshMs);
    EXPECT_EQ (scene.claims.claim (scene.table, tv::nowMs()), slot);
}

// The companion has to notice the foreign print before it writes its next block. If it wrote
// first, the print 12345 would be lost and the last check would fail.
TEST (AutomixSlot, AnotherProcessWritingOurSlotMakesUsMove)
{
    tv::test::AutomixScene scene (1, 48000.0);
    const auto a = tv::test::whiteNoise (480, 0.1f, 1);
    auto& mic = *scene.mics[0];
    mic.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    const int first = mic.shownSlot.load();

    // A companion in another process found the slot stale at the same moment and wrote it too.
    scene.table.micPrint[first] = 12345u;
    scene.table.micTime[first] = tv::nowMs();
    mic.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    EXPECT_NE (mic.shownSlot.load(), first);
    EXPECT_EQ (scene.table.micPrint[first], 12345u) << "the other companion's slot is left alone";
}

// A null table costs the companion its slot, shown as -1, but not its share: as the only member of
// the group it gets the full weight of 1.
TEST (AutomixSlot, WithoutATableTheCompanionStillFollowsTheGroup)
{
    AutomixGroup group;
    tv::MicSlotClaims claims;
    AutomixCompanion mic (group, claims, nullptr);
    mic.prepare (48000.0);
    const auto a = tv::test::sine (300.0, 48000.0, 480);
    mic.process (std::vector<const float*> { a.data() }.data(), 1, 480);
    EXPECT_EQ (mic.shownSlot.load(), -1);
    EXPECT_EQ (mic.shownGroupSize.load(), 1);
    EXPECT_EQ (mic.shownWeight.load(), 1.0f);
}

struct LayoutCase
{
    int channels;
    int blockSize;
};

class AutomixPlugin : public ::testing::TestWithParam<LayoutCase>
{
};

// Runs twenty blocks through the plug-in and compares each with a copy taken just before
// processing.
TEST_P (AutomixPlugin, PassesAudioThroughBitExactWithoutLatency)
{
    const auto c = GetParam();
    tv::AutomixProcessor plugin;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (plugin.setBusesLayout (layout));
    plugin.setRateAndBufferSizeDetails (48000.0, c.blockSize);
    plugin.prepareToPlay (48000.0, c.blockSize);
    EXPECT_EQ (plugin.getLatencySamples(), 0);

    juce::AudioBuffer<float> buffer (c.channels, c.blockSize), original;
    juce::MidiBuffer midi;
    for (int b = 0; b < 20; ++b)
    {
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // The seed differs for each block and channel, so swapped channels or a block left
            // over from the previous round would show up.
            const auto noise = tv::test::whiteNoise (c.blockSize, 0.9f, unsigned (b * 7 + ch));
            buffer.copyFrom (ch, 0, noise.data(), c.blockSize);
        }
        buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (0, 4, 1.0e-40f); // a denormal is passed on as it came
        original.makeCopyOf (buffer);
        plugin.processBlock (buffer, midi);
        // Bytes are compared because floats would not do: NaN differs from itself, and -0 equals
        // +0.
        for (int ch = 0; ch < c.channels; ++ch)
            ASSERT_EQ (std::memcmp (buffer.getReadPointer (ch),
                                    original.getReadPointer (ch),
                                    sizeof (float) * size_t (c.blockSize)),
                       0)
                << "channel " << ch << " block " << b;
    }
    // A claimed slot proves that the companion really ran, so the untouched audio does not come
    // from processing being skipped.
    EXPECT_GE (plugin.companion.shownSlot.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (Layouts,
                          AutomixPlugin,
                          ::testing::Values (LayoutCase { 1, 480 }, LayoutCase { 2, 512 }, LayoutCase { 2, 1 }));

// The 5.1 case has equal input and output and is still refused, so matching sets alone do not
// suffice.
TEST (AutomixPluginLayouts, MonoOrStereoInEqualToOut)
{
    tv::AutomixProcessor plugin;
    const auto supports = [&] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        return plugin.checkBusesLayoutSupported (layout);
    };
    EXPECT_TRUE (supports (juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono()));
    EXPECT_TRUE (supports (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    EXPECT_FALSE (supports (juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()));
    EXPECT_FALSE (supports (juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1()));
    EXPECT_EQ (plugin.getName(), "TV Orellin Automix");
    EXPECT_EQ (plugin.getTailLengthSeconds(), 0.0);
}

TEST (AutomixEditor, ShowsTheWeightTheGroupAndTheSlot)
{
    tv::AutomixProcessor plugin;
    plugin.prepareToPlay (48000.0, 480);
    // The editor is declared after the plug-in and so destroyed before it; an editor must not
    // outlive its processor.
    std::unique_ptr<juce::AudioProcessorEditor> opened (plugin.createEditor());
    auto* editor = dynamic_cast<tv::AutomixEditor*> (opened.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), tv::AutomixEditor::kWidth);
    EXPECT_EQ (editor->slotText (-1), "No slot");
    EXPECT_EQ (editor->slotText (7), "Slot 7");
    EXPECT_EQ (editor->groupText (1), "Group: 1 microphone");
    EXPECT_EQ (editor->groupText (4), "Group: 4 microphones");

    // The bar is filled in the accent colour up to the weight and dark beyond it.
    editor->weight = 0.25f;
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    {
        // The inner scope ends the graphics context before the pixels are read, so that the
        // drawing is complete in the image.
        juce::Graphics g (image);
        editor->paint (g);
    }
    const auto bar = editor->barBounds;
    const int y = bar.getCentreY();
    // With the weight at 0.25, one pixel at an eighth of the width lies inside the filled part and
    // one at three quarters lies beyond it. Both keep well away from the edge, where colours could
    // blend.
    EXPECT_EQ (image.getPixelAt (bar.getX() + bar.getWidth() / 8, y), tv::kCyan);
    EXPECT_EQ (image.getPixelAt (bar.getX() + bar.getWidth() * 3 / 4, y), tv::kPanel);
    EXPECT_EQ (image.getPixelAt (2, 2), tv::kBg);
}
} // namespace
