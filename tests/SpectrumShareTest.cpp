#include "ProcessorFixture.h"
#include "ShareFixture.h"

#include <cmath>

namespace
{
using tv::SpectraSlot;
using tv::SpectrumShare;

class SpectrumShareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tv::test::clearSharedTables();
        table = tv::spectraTable().get();
    }

    juce::String labelOf (int slot) const
    {
        char text[SpectraSlot::kLabelBytes + 1] {};
        std::memcpy (text, table->slots[slot].label, SpectraSlot::kLabelBytes);
        return juce::String::fromUTF8 (text);
    }

    tv::SpectraTable* table = nullptr;
    tv::Scope scope;
};

TEST_F (SpectrumShareTest, InstancesClaimNumberAndReleaseTheirSlots)
{
    auto first = std::make_unique<SpectrumShare> (scope, "Orellin");
    auto second = std::make_unique<SpectrumShare> (scope, "Orellin");
    ASSERT_EQ (first->getSlot(), 0);
    ASSERT_EQ (second->getSlot(), 1);
    EXPECT_EQ (labelOf (0), "Orellin 1");
    EXPECT_EQ (labelOf (1), "Orellin 2");
    EXPECT_EQ (table->slots[0].ownerId, first->getIdentifier());
    EXPECT_NE (first->getIdentifier(), 0);

    // The first goes: its slot is free again, the next newcomer counts one "Orellin" and takes it.
    first.reset();
    EXPECT_EQ (table->slots[0].ownerId, 0);
    SpectrumShare third (scope, "Orellin");
    EXPECT_EQ (third.getSlot(), 0);
    EXPECT_EQ (labelOf (0), "Orellin 2");

    // Live slots of other products do not count towards the number.
    std::strcpy (table->slots[5].label, "Something else");
    table->slots[5].ownerId = 77;
    table->slots[5].heartbeat = tv::nowMs();
    second.reset();
    SpectrumShare fourth (scope, "Orellin");
    EXPECT_EQ (fourth.getSlot(), 1);
    EXPECT_EQ (labelOf (1), "Orellin 2");
}

TEST_F (SpectrumShareTest, StaleOrUnownedSlotsAreReusedAndALostSlotIsReclaimed)
{
    const uint32_t now = tv::nowMs();
    table->slots[0] = {};
    table->slots[0].ownerId = 99;
    table->slots[0].heartbeat = now - 5001; // owner vanished without releasing
    table->slots[0].requestGeneration = 12; // a request left for the old owner
    table->slots[1].ownerId = 0;
    table->slots[1].heartbeat = now; // fresh but unowned

    SpectrumShare share (scope, "Orellin");
    EXPECT_EQ (share.getSlot(), 0);
    EXPECT_EQ (labelOf (0), "Orellin 1");

    // Another instance overwrote our identifier at the same moment: at the next tick we move.
    table->slots[0].ownerId = 1234;
    share.timerCallback();
    EXPECT_EQ (share.getSlot(), 1);
    EXPECT_EQ (table->slots[1].ownerId, share.getIdentifier());
    EXPECT_EQ (table->slots[0].ownerId, 1234) << "the slot we lost is not ours to clear";
}

// Two instances in two processes claim the same free slot in the same moment: the one whose
// identifier stays wrote its label first, the other's label came last. The owner's next tick shows
// its own name again, and the other, having lost the slot, takes the next with its own.
TEST_F (SpectrumShareTest, ASlotClaimedByTwoAtOnceEndsWithEachInstancesOwnLabel)
{
    SpectrumShare kept (scope, "Orellin");
    kept.setTrackName ("A");
    ASSERT_EQ (kept.getSlot(), 0);
    // What the other process's claim left in the slot: its label after ours, our identifier after its.
    tv::storeSharedBlock (table->slots[0].label, "B  (Orellin)", 13);
    EXPECT_EQ (labelOf (0), "B  (Orellin)");

    kept.timerCallback();
    EXPECT_EQ (kept.getSlot(), 0);
    EXPECT_EQ (labelOf (0), "A  (Orellin)");
}

TEST_F (SpectrumShareTest, AFullTableLeavesTheInstanceWithoutASlotUntilOneFrees)
{
    const uint32_t now = tv::nowMs();
    for (int i = 0; i < tv::SpectraTable::kSlots; ++i)
    {
        table->slots[i].ownerId = 1000 + i;
        table->slots[i].heartbeat = now;
        // Labels of other writers need not end in a zero: they are read within their 96 bytes.
        std::memset (table->slots[i].label, 'x', SpectraSlot::kLabelBytes);
    }
    SpectrumShare share (scope, "Orellin");
    EXPECT_EQ (share.getSlot(), -1);

    table->slots[30].ownerId = 0;
    share.timerCallback();
    EXPECT_EQ (share.getSlot(), 30);
    EXPECT_EQ (labelOf (30), "Orellin 1");
}

TEST_F (SpectrumShareTest, TrackNamesRelabelAtOnceAndLongNamesAreCutAt95Bytes)
{
    SpectrumShare share (scope, "Orellin");
    share.setTrackName ("Dialog A");
    EXPECT_EQ (labelOf (share.getSlot()), "Dialog A  (Orellin)");

    share.setTrackName (juce::String::repeatedString ("n", 200));
    const auto& raw = table->slots[share.getSlot()].label;
    EXPECT_EQ (std::strlen (raw), 95u);
    EXPECT_EQ (raw[95], '\0');
}

TEST_F (SpectrumShareTest, TheSpectrumIsWrittenOnlyWhileAViewerWatches)
{
    constexpr double fs = 48000.0;
    for (int i = 0; i < tv::Scope::kSize; ++i)
        scope.write (0, i, float (0.5 * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / fs)), 0.0f, 0.0f);
    scope.advance (0, tv::Scope::kSize);

    SpectrumShare share (scope, "Orellin");
    auto& slot = table->slots[share.getSlot()];

    share.timerCallback(); // no viewer has ever stamped the table
    EXPECT_EQ (slot.spectrumTime, 0u);
    table->readerTime = tv::nowMs() - 2500;
    share.timerCallback();
    EXPECT_EQ (slot.spectrumTime, 0u) << "a viewer gone for 2.5 s is no viewer";

    table->readerTime = tv::nowMs();
    share.timerCallback();
    EXPECT_NE (slot.spectrumTime, 0u);

    // A 1 kHz tone peaks at the point nearest 1 kHz; the level includes the window's gain and the
    // +3 dB/octave tilt, which is 0 at 1 kHz.
    int peak = 0;
    for (int i = 1; i < SpectraSlot::kSpectrumPoints; ++i)
        if (slot.spectrum[i] > slot.spectrum[peak])
            peak = i;
    const double nearest = 159.0 * std::log (1000.0 / 30.0) / std::log (20000.0 / 30.0);
    EXPECT_NEAR (peak, nearest, 1.0);
    // Amplitude 0.5 with a Hann window and the x4/N scale reads 0.5 (-6.02 dB) at the bin. Above
    // 149 Hz a point is the mean power of the bins within +-3 %: at 1 kHz and 48 kHz these are the
    // 12 bins 165..176, which hold the window's whole lobe, 1.5 bins' worth of power (its
    // equivalent noise bandwidth): -6.02 + 10 log10 (1.5 / 12) = -15.05 dB.
    const double want = 20.0 * std::log10 (0.5) + 10.0 * std::log10 (1.5 / 12.0);
    EXPECT_NEAR (slot.spectrum[peak], want, 0.3);
    EXPECT_LT (slot.spectrum[0], -100.0f) << "30 Hz holds nothing";
}

class EqualiserExchange : public SpectrumShareTest
{
protected:
    void SetUp() override
    {
        SpectrumShareTest::SetUp();
        harness.prepare (48000.0);
        share = &harness.processor->spectrumShare;
        slot = &table->slots[share->getSlot()];
    }

    float plain (const char* id) const
    {
        auto* p = harness.processor->state.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    }

    void request (int band, int field, float value)
    {
        slot->eqRequest[band * SpectraSlot::kBandFields + field] = value;
    }

    // As a viewer does: the values first, then the generation.
    void sendRequest() { ++slot->requestGeneration; }

    tv::test::ProcessorHarness harness;
    SpectrumShare* share = nullptr;
    SpectraSlot* slot = nullptr;
};

TEST_F (EqualiserExchange, PublishesTheBandsOnceAndAgainOnlyWhenTheyChange)
{
    share->timerCallback();
    EXPECT_EQ (slot->eqBands, 8);
    EXPECT_EQ (slot->eqGeneration, 1);
    EXPECT_EQ (slot->eqPublished[1], 1000.0f) << "band 1 frequency";
    EXPECT_EQ (slot->eqPublished[7 * 6 + 3], 1.0f) << "band 8 Q";
    EXPECT_EQ (slot->eqPublished[8 * 6 + 1], 0.0f) << "bands past the eighth stay zero";

    share->timerCallback();
    EXPECT_EQ (slot->eqGeneration, 1);

    harness.set ("fq3g", 4.5f);
    share->timerCallback();
    EXPECT_EQ (slot->eqGeneration, 2);
    EXPECT_FLOAT_EQ (slot->eqPublished[2 * 6 + 2], 4.5f);
}

TEST_F (EqualiserExchange, RequestsApplyOncePerGeneration)
{
    share->timerCallback();
    float current[SpectraSlot::kEqFloats];
    std::memcpy (current, slot->eqPublished, sizeof (current));
    std::memcpy (slot->eqRequest, current, sizeof (current));
    request (0, 0, 1.0f);   // band 1 on
    request (0, 1, 250.0f); // at 250 Hz
    request (1, 5, 2.0f);   // band 2 becomes a high shelf
    sendRequest();

    share->timerCallback();
    EXPECT_EQ (plain ("fq1on"), 1.0f);
    EXPECT_EQ (plain ("fq1f"), 250.0f);
    EXPECT_EQ (plain ("fq2t"), 2.0f);
    EXPECT_EQ (slot->eqPublished[1], 250.0f) << "the change is published in the same tick";

    // The user moves the band afterwards: the same request generation is not applied again.
    harness.set ("fq1f", 800.0f);
    share->timerCallback();
    EXPECT_EQ (plain ("fq1f"), 800.0f);
}

TEST_F (EqualiserExchange, HostileRequestValuesAreDroppedOneByOne)
{
    share->timerCallback();
    std::memcpy (slot->eqRequest, slot->eqPublished, sizeof (slot->eqRequest));
    request (0, 1, std::numeric_limits<float>::quiet_NaN());
    request (0, 2, 99.0f); // gain beyond +18 dB
    request (0, 3, 2.0f);  // a valid Q in the same band
    request (1, 1, std::numeric_limits<float>::infinity());
    request (1, 5, 17.0f); // no such band type
    request (2, 2, -6.0f);
    sendRequest();

    share->timerCallback();
    EXPECT_EQ (plain ("fq1f"), 1000.0f);
    EXPECT_EQ (plain ("fq1g"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("fq1q"), 2.0f);
    EXPECT_EQ (plain ("fq2f"), 1000.0f);
    EXPECT_EQ (plain ("fq2t"), 0.0f);
    EXPECT_FLOAT_EQ (plain ("fq3g"), -6.0f);
}

TEST_F (SpectrumShareTest, ARequestLeftForAPreviousOwnerIsNotApplied)
{
    table->slots[0].requestGeneration = 5;
    for (int k = 0; k < SpectraSlot::kEqFloats; ++k)
        table->slots[0].eqRequest[k] = 0.0f;
    table->slots[0].eqRequest[2] = 12.0f; // band 1 gain
    tv::test::ProcessorHarness harness;
    harness.prepare (48000.0);
    ASSERT_EQ (harness.processor->spectrumShare.getSlot(), 0);
    harness.processor->spectrumShare.timerCallback();
    auto* g = harness.processor->state.getParameter ("fq1g");
    EXPECT_EQ (g->convertFrom0to1 (g->getValue()), 0.0f);
}
} // namespace

namespace
{
TEST_F (SpectrumShareTest, ARequestSentBeforePreparationIsAppliedAfterIt)
{
    tv::test::ProcessorHarness harness;
    auto& share = harness.processor->spectrumShare;
    auto& slot = table->slots[share.getSlot()];
    share.timerCallback();
    EXPECT_EQ (slot.eqBands, 0) << "nothing is published before the processor is prepared";

    for (int b = 0; b < tv::SpectrumShare::kBands; ++b)
    {
        const float band[] = { 0.0f, 1000.0f, 0.0f, 1.0f, 0.0f, 0.0f };
        std::memcpy (slot.eqRequest + b * SpectraSlot::kBandFields, band, sizeof (band));
    }
    slot.eqRequest[2] = -9.0f; // band 1 gain
    ++slot.requestGeneration;
    share.timerCallback();

    harness.prepare (48000.0);
    share.timerCallback();
    auto* g = harness.processor->state.getParameter ("fq1g");
    EXPECT_FLOAT_EQ (g->convertFrom0to1 (g->getValue()), -9.0f);
    EXPECT_EQ (slot.eqBands, 8);
}
} // namespace

namespace
{
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    int changes = 0;
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
};

TEST_F (SpectrumShareTest, ARequestEqualToTheCurrentSettingsTellsTheHostNothing)
{
    tv::test::ProcessorHarness harness;
    harness.prepare (48000.0);
    auto& share = harness.processor->spectrumShare;
    auto& slot = table->slots[share.getSlot()];
    share.timerCallback();

    ChangeCounter counter;
    for (auto* p : harness.processor->getParameters())
        p->addListener (&counter);
    std::memcpy (slot.eqRequest, slot.eqPublished, sizeof (slot.eqRequest));
    slot.eqRequest[1] = 1000.0000001f; // within 1e-6 of the current frequency, normalised
    ++slot.requestGeneration;
    share.timerCallback();
    EXPECT_EQ (counter.changes, 0);
    for (auto* p : harness.processor->getParameters())
        p->removeListener (&counter);
}
} // namespace
