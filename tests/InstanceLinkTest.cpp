#include "ProcessorFixture.h"
#include "ShareFixture.h"

namespace
{
using tv::test::ProcessorHarness;

float plain (ProcessorHarness& h, const char* id)
{
    auto* p = h.processor->state.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

void tick (std::initializer_list<ProcessorHarness*> instances)
{
    for (auto* h : instances)
        h->processor->link->timerCallback();
}

class InstanceLinkTest : public ::testing::Test
{
protected:
    void SetUp() override { tv::test::clearSharedTables(); }
    tv::LinkStore& store = tv::linkStore<2>();
};

TEST_F (InstanceLinkTest, LinkedInstancesFollowEachOthersVoiceSettingsOnly)
{
    ProcessorHarness a, b, free;
    a.set ("link", 0.0f);
    b.set ("link", 0.0f);
    const int before = store.members.load();
    tick ({ &a, &b, &free });
    EXPECT_EQ (store.members.load(), before + 2);

    // Each of the twenty voice settings travels, in both directions, within two ticks.
    const auto& ids = tv::linkedParameterIds();
    ASSERT_EQ (ids.size(), 20);
    for (int i = 0; i < ids.size(); ++i)
    {
        auto& from = i % 2 == 0 ? a : b;
        auto& to = i % 2 == 0 ? b : a;
        auto* p = from.processor->state.getParameter (ids[i]);
        const float target = p->convertFrom0to1 (p->getValue() > 0.5f ? 0.0f : 1.0f);
        from.set (ids[i], target);
        tick ({ &a, &b, &free });
        tick ({ &a, &b, &free });
        EXPECT_EQ (plain (to, ids[i].toRawUTF8()), target) << ids[i];
        EXPECT_NE (plain (free, ids[i].toRawUTF8()), target) << ids[i] << " reached a free instance";
    }

    // Settings outside the voice stay each instance's own.
    for (const char* id : { "gain", "out", "bodyv", "bypass", "fq1g", "fq2f", "nrmode" })
    {
        auto* p = a.processor->state.getParameter (id);
        const float before_b = plain (b, id);
        a.set (id, p->convertFrom0to1 (p->getValue() > 0.5f ? 0.2f : 0.8f));
        tick ({ &a, &b });
        tick ({ &a, &b });
        EXPECT_EQ (plain (b, id), before_b) << id;
    }
}

TEST_F (InstanceLinkTest, ANewMemberAdoptsAndALeavingOneKeepsItsValues)
{
    ProcessorHarness a, b;
    a.set ("link", 0.0f);
    a.set ("nr", 10.0f);
    tick ({ &a });

    b.set ("nr", 3.0f);
    b.set ("link", 0.0f);
    const int members = store.members.load();
    tick ({ &b });
    EXPECT_EQ (store.members.load(), members + 1);
    EXPECT_FLOAT_EQ (plain (b, "nr"), 10.0f) << "the newcomer takes the group's value";
    tick ({ &a });
    EXPECT_FLOAT_EQ (plain (a, "nr"), 10.0f) << "and does not push its own";

    b.set ("link", 1.0f);
    tick ({ &b });
    EXPECT_EQ (store.members.load(), members);
    a.set ("nr", 20.0f);
    tick ({ &a, &b });
    tick ({ &a, &b });
    EXPECT_FLOAT_EQ (plain (b, "nr"), 10.0f) << "a free instance no longer follows";
}

TEST_F (InstanceLinkTest, AutomixSyncKeepsAmxEqualThroughTheMicTable)
{
    ProcessorHarness a, b;
    tick ({ &a, &b }); // both take their baseline
    a.set ("amx", 0.0f);
    tick ({ &a });
    EXPECT_EQ (tv::micTable().get()->amxOn, 1);
    tick ({ &b });
    EXPECT_EQ (plain (b, "amx"), 0.0f) << "b switched on";
    EXPECT_NE (tv::micTable().get()->amxTime, 0u);

    // A restored state is a new baseline, not a change to announce.
    juce::MemoryBlock saved;
    b.processor->getStateInformation (saved);
    b.set ("amx", 1.0f);
    tick ({ &b });
    ASSERT_EQ (tv::micTable().get()->amxOn, 0);
    tick ({ &a });
    ASSERT_EQ (plain (a, "amx"), 1.0f);

    const int generation = tv::micTable().get()->amxGeneration;
    b.processor->setStateInformation (saved.getData(), int (saved.getSize())); // "On" again
    tick ({ &b, &a });
    EXPECT_EQ (tv::micTable().get()->amxGeneration, generation);
    EXPECT_EQ (plain (a, "amx"), 1.0f);
    EXPECT_EQ (plain (b, "amx"), 0.0f);
}

TEST_F (InstanceLinkTest, AnyOtherValueThanOneInTheTableReadsAsOff)
{
    ProcessorHarness a;
    a.set ("amx", 0.0f);
    tick ({ &a });
    auto* table = tv::micTable().get();
    table->amxOn = 7;
    ++table->amxGeneration;
    tick ({ &a });
    EXPECT_EQ (plain (a, "amx"), 1.0f);
}
} // namespace
