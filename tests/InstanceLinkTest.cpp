/*
 * Runs several plug-in instances in one process and drives their link timers by hand, so the order
 * in which they see each other's changes is fixed by the test. A change made with set() counts for
 * the others once the instance that made it has ticked, and it passes through process-wide state:
 * the link store for the voice settings, the mic table for "amx". The tests therefore compare
 * parameter values together with the store's member count or the table's generation. For both
 * switches, plain value 0 is the joined or On side and 1 is free or Off.
 */
#include "ProcessorFixture.h"
#include "ShareFixture.h"

namespace
{
using tv::test::ProcessorHarness;

// Returns the value in the parameter's own units, the same scale the tests pass to set(). The id
// must exist, as the pointer is used unchecked.
float plain (ProcessorHarness& h, const char* id)
{
    auto* p = h.processor->state.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

// Order matters: a value announced by an instance early in the list can reach a later one within
// the same call, but the other way round it takes a second call.
void tick (std::initializer_list<ProcessorHarness*> instances)
{
    for (auto* h : instances)
        h->processor->link->timerCallback();
}

class InstanceLinkTest : public ::testing::Test
{
protected:
    // The tables outlive a test's instances, so leftovers of the previous test would otherwise be
    // adopted here.
    void SetUp() override { tv::test::clearSharedTables(); }
    tv::LinkStore& store = tv::linkStore<2>();
};

TEST_F (InstanceLinkTest, LinkedInstancesFollowEachOthersVoiceSettingsOnly)
{
    ProcessorHarness a, b, free;
    a.set ("link", 0.0f);
    b.set ("link", 0.0f);
    // Setting "link" alone does not join; the member count moves on the tick, and the free
    // instance adds nothing to it.
    const int before = store.members.load();
    tick ({ &a, &b, &free });
    EXPECT_EQ (store.members.load(), before + 2);

    // Each of the twenty voice settings travels, in both directions, within two ticks.
    const auto& ids = tv::linkedParameterIds();
    ASSERT_EQ (ids.size(), 20);
    // Even indices go from a to b, odd ones from b to a. The target is the far end of the range,
    // e.g. normalised 0.3 goes to 1, so it differs from what the free instance still holds.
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

    // Set before joining, so that b arrives with a value of its own that could wrongly overwrite
    // the group's 10.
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
    // The table's flag runs opposite to the parameter: plain 0 is stored as 1.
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

    // Read after the switch to Off has settled. b ticks first below, so an announcement of its
    // restored On would reach a in the same call.
    const int generation = tv::micTable().get()->amxGeneration;
    b.processor->setStateInformation (saved.getData(), int (saved.getSize())); // "On" again
    tick ({ &b, &a });
    EXPECT_EQ (tv::micTable().get()->amxGeneration, generation);
    EXPECT_EQ (plain (a, "amx"), 1.0f);
    EXPECT_EQ (plain (b, "amx"), 0.0f);
}

// A host's start-up of four instances: each is made ("C"), and ticks for the first time ("T") some
// time later, in any order. "Automix Sync" switched on at any moment of it, in the first or the
// last instance made so far, reaches all four; a fifth made afterwards joins them.
class AutomixStartUp : public InstanceLinkTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P (AutomixStartUp, ASwitchAtAnyMomentReachesEveryInstance)
{
    // Two characters make one step, so "C0C1T1..." creates 0, creates 1, then ticks 1. An
    // instance's C must come before its T. With eight steps and two choices of instance, each
    // order is played 16 times.
    const std::string events = GetParam();
    const size_t steps = events.size() / 2;
    for (size_t flipAt = 1; flipAt <= steps; ++flipAt)
        for (const bool inLast : { false, true })
        {
            // SetUp runs once per order, not per pass; the previous pass's instances are already
            // destroyed here.
            tv::test::clearSharedTables();
            std::vector<std::unique_ptr<ProcessorHarness>> made (4);
            std::vector<ProcessorHarness*> order;
            for (size_t e = 0; e < steps; ++e)
            {
                const size_t i = size_t (events[2 * e + 1] - '0');
                if (events[2 * e] == 'C')
                {
                    made[i] = std::make_unique<ProcessorHarness>();
                    order.push_back (made[i].get());
                }
                else
                    tick ({ made[i].get() });
                if (e + 1 == flipAt)
                    (inLast ? order.back() : order.front())->set ("amx", 0.0f);
            }

            const auto context = [&] { return events + " switched after step " + std::to_string (flipAt); };
            // An instance ticked early in the first round can miss what a later one announces; the
            // second round lets it catch up.
            for (int round = 0; round < 2; ++round)
                for (auto& h : made)
                    tick ({ h.get() });
            for (size_t i = 0; i < made.size(); ++i)
                ASSERT_EQ (plain (*made[i], "amx"), 0.0f) << context() << ": instance " << i << " is not On";

            ProcessorHarness fifth;
            tick ({ &fifth });
            EXPECT_EQ (plain (fifth, "amx"), 0.0f) << context() << ": a fifth instance starts Off";
            // The older four tick after the fifth, so a default Off announced by the newcomer
            // would show up in them.
            for (auto& h : made)
                tick ({ h.get() });
            for (size_t i = 0; i < made.size(); ++i)
                EXPECT_EQ (plain (*made[i], "amx"), 0.0f) << context() << ": the fifth switched instance " << i;
        }
}

INSTANTIATE_TEST_SUITE_P (Orders,
                          AutomixStartUp,
                          ::testing::Values ("C0C1C2C3T0T1T2T3",
                                             "C0C1C2C3T3T2T1T0",
                                             "C0T0C1T1C2T2C3T3",
                                             "C0C1T1C2T0C3T3T2",
                                             "C0C1C2T2T1C3T0T3"));

TEST_F (InstanceLinkTest, AnEarlierSessionsSwitchLeftInTheTableSwitchesNoNewInstance)
{
    auto* table = tv::micTable().get();
    table->amxOn = 1;
    table->amxGeneration = 7;
    table->amxTime = tv::nowMs() - 60000; // nobody has stepped the switch for a minute

    ProcessorHarness a;
    tick ({ &a });
    EXPECT_EQ (plain (a, "amx"), 1.0f) << "a fresh instance alone keeps its Off";
    EXPECT_EQ (table->amxOn, 0) << "and leaves it in the table for those that come after it";
    ProcessorHarness b;
    tick ({ &b });
    EXPECT_EQ (plain (b, "amx"), 1.0f);

    // A session's instance restored with "On" among running ones keeps its value unannounced.
    ProcessorHarness on;
    // This instance never ticks, so its On ends up in the saved state but not in the table.
    on.set ("amx", 0.0f);
    juce::MemoryBlock saved;
    on.processor->getStateInformation (saved);
    ProcessorHarness c;
    c.processor->setStateInformation (saved.getData(), int (saved.getSize()));
    const int generation = table->amxGeneration;
    tick ({ &c, &a, &b });
    EXPECT_EQ (plain (c, "amx"), 0.0f);
    EXPECT_EQ (plain (a, "amx"), 1.0f);
    EXPECT_EQ (table->amxGeneration, generation);
}

TEST_F (InstanceLinkTest, AnyOtherValueThanOneInTheTableReadsAsOff)
{
    ProcessorHarness a;
    a.set ("amx", 0.0f);
    tick ({ &a });
    auto* table = tv::micTable().get();
    table->amxOn = 7;
    // Stepped along with the value, so that the 7 arrives as a new announcement. Since a is On
    // beforehand, ending at Off shows that a nonzero flag is not enough.
    ++table->amxGeneration;
    tick ({ &a });
    EXPECT_EQ (plain (a, "amx"), 1.0f);
}
} // namespace
