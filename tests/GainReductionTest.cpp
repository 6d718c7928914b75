/*
 * Tests both directions of the exchange between the processor and a VST3 host. In one, the host
 * queries an interface and reads the compressor's gain reduction; in the other, the processor
 * queries the host's component handler for the channel's identity and turns it into an integer
 * key. FakeHost plays the handler and counts references, so the tests can also see what the
 * processor holds on to. Interface queries are checked for refusals as well as for answers.
 */
#include "ProcessorFixture.h"

namespace
{
// A host's component handler that knows the channel's identity.
class FakeHost : public Presonus::IContextInfoProvider
{
public:
    juce::String id;
    // A negative index means that the host has none to offer.
    int index = -1;
    bool providesContext = true;

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
    {
        // Follows the COM rule: a successful query hands out a counted reference, which the caller
        // must release, and a refusal sets the pointer to null.
        if (providesContext && Steinberg::FUnknownPrivate::iidEqual (wanted, Presonus::IContextInfoProvider_iid))
        {
            *obj = static_cast<Presonus::IContextInfoProvider*> (this);
            ++refs;
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::uint32 (++refs); }
    // Only counts down and never deletes, since the tests keep this object on the stack.
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::uint32 (--refs); }

    Steinberg::tresult PLUGIN_API getContextInfoValue (Steinberg::int32& value, Steinberg::FIDString key) override
    {
        if (std::strcmp (key, Presonus::ContextInfo::kIndex) != 0 || index < 0)
            return Steinberg::kResultFalse;
        value = index;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API getContextInfoString (Steinberg::Vst::TChar* text,
                                                        Steinberg::int32 maxCharCount,
                                                        Steinberg::FIDString key) override
    {
        // An empty id is answered as a failure, not as an empty text, which is how the tests
        // present a host that knows only an index.
        if (std::strcmp (key, Presonus::ContextInfo::kID) != 0 || id.isEmpty())
            return Steinberg::kResultFalse;
        const auto utf16 = id.toUTF16();
        for (int i = 0; i < maxCharCount && utf16[i] != 0; ++i)
            text[i] = Steinberg::Vst::TChar (utf16[i]);
        return Steinberg::kResultOk;
    }

    // Starts at 0 instead of the usual 1, so the number is exactly what the processor holds.
    int refs = 0;
};

struct ReductionCase
{
    float reductionDb;
    float bypass;
    double hostReads;
};

class GainReduction : public ::testing::TestWithParam<ReductionCase>
{
};

TEST_P (GainReduction, TheHostReadsTheCompressorsReductionAsANegativeNumber)
{
    const auto c = GetParam();
    tv::test::ProcessorHarness h;
    h.set ("bypass", c.bypass);
    // The value is stored directly, so the test depends on no audio or compressor settings.
    h.processor->compReductionDb.store (c.reductionDb);

    // The host asks the edit controller for the interface, as the VST3 wrapper forwards it.
    void* obj = nullptr;
    ASSERT_EQ (h.processor->queryIEditController (Presonus::IGainReductionInfo_iid, &obj), Steinberg::kResultOk);
    auto* info = static_cast<Presonus::IGainReductionInfo*> (obj);
    EXPECT_NEAR (info->getGainReductionValueInDb(), c.hostReads, 1e-6)
        << "reduction " << c.reductionDb << " bypass " << c.bypass;
}

// Reduction is kept as a positive number and read as a negative one. The step between 0.05 and
// 0.06 pins the point below which the host reads zero, and the last case shows that bypass hides a
// reduction that is still stored.
INSTANTIATE_TEST_SUITE_P (Values,
                          GainReduction,
                          ::testing::Values (ReductionCase { 0.0f, 0.0f, 0.0 },
                                             ReductionCase { 0.05f, 0.0f, 0.0 },
                                             ReductionCase { 0.06f, 0.0f, -0.06 },
                                             ReductionCase { 7.5f, 0.0f, -7.5 },
                                             ReductionCase { 7.5f, 1.0f, 0.0 }));

TEST (GainReductionInterfaces, OnlyTheTwoExtensionsAndTheBaseAreAnswered)
{
    tv::test::ProcessorHarness h;
    auto& gr = h.processor->grInfo;
    void* obj = &gr;
    EXPECT_EQ (gr.queryIEditController (Presonus::IContextInfoHandler_iid, &obj), Steinberg::kResultOk);
    // The object has several interface bases, whose addresses may differ. The void pointer must
    // hold that of the requested base, or the caller's cast would use the wrong one.
    EXPECT_EQ (obj, static_cast<Presonus::IContextInfoHandler*> (&gr));
    // Each refusal here follows a successful query, so the pointer is not null beforehand and the
    // null check proves that it was cleared.
    EXPECT_EQ (gr.queryIEditController (Steinberg::FUnknown_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (gr.queryInterface (Steinberg::FUnknown_iid, &obj), Steinberg::kResultOk);
    EXPECT_EQ (obj, static_cast<Presonus::IGainReductionInfo*> (&gr));
    EXPECT_EQ (gr.queryInterface (Presonus::IContextInfoProvider_iid, &obj), Steinberg::kNoInterface);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (h.processor->getVST3ClientExtensions(), &gr);
}

struct KeyCase
{
    const char* id;
    int index;
    int32_t key;
};

class ChannelKey : public ::testing::TestWithParam<KeyCase>
{
};

TEST_P (ChannelKey, TheHostsChannelIdentityBecomesTheKey)
{
    const auto c = GetParam();
    tv::test::ProcessorHarness h;
    FakeHost host;
    host.id = c.id;
    host.index = c.index;
    h.processor->setIComponentHandler (&host);
    EXPECT_EQ (h.processor->grInfo.channelKey.load(), c.key) << "id \"" << c.id << "\" index " << c.index;
    EXPECT_EQ (host.refs, 1) << "one reference held while connected";

    h.processor->setIComponentHandler (nullptr);
    EXPECT_EQ (host.refs, 0);
    EXPECT_EQ (h.processor->grInfo.channelKey.load(), c.key) << "the last key stays";
}

// The key is the string hash with factor 31: "abc" gives 97 * 961 + 98 * 31 + 99 = 96354. An index
// is hashed as "#" and its number, but only without an id, as the last case shows; with neither
// the key is 0.
INSTANTIATE_TEST_SUITE_P (Hosts,
                          ChannelKey,
                          ::testing::Values (KeyCase { "abc", -1, 96354 },
                                             KeyCase { "", 0, 35 * 31 + 48 }, // "#0"
                                             KeyCase { "", -1, 0 },
                                             KeyCase { "abc", 3, 96354 }));

TEST (ChannelKeyChanges, NotificationsRefreshTheKeyAndHostsWithoutContextLeaveItZero)
{
    tv::test::ProcessorHarness h;
    FakeHost host;
    host.id = "abc";
    h.processor->setIComponentHandler (&host);
    // Changing the host's data does not reach the processor by itself; the notification makes it
    // ask again. The empty id then lets the index decide, and the key goes from 96354 to 1133.
    host.id = "";
    host.index = 0;
    h.processor->grInfo.notifyContextInfoChange();
    EXPECT_EQ (h.processor->grInfo.channelKey.load(), juce::String ("#0").hashCode());

    tv::test::ProcessorHarness other;
    FakeHost plain;
    // The id is set but cannot be reached, because the interface that carries it is refused.
    plain.providesContext = false;
    plain.id = "abc";
    other.processor->setIComponentHandler (&plain);
    EXPECT_EQ (other.processor->grInfo.channelKey.load(), 0);
    EXPECT_EQ (plain.refs, 0);
}
} // namespace
