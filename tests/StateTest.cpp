#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using tv::test::ProcessorHarness;

float plain (OrellinProcessor& p, const char* id) { return p.state.getRawParameterValue (id)->load(); }

juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void load (OrellinProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), int (block.getSize()));
}

// Every parameter's value in host order, and the drawer flag.
juce::String snapshot (OrellinProcessor& p)
{
    juce::String s;
    for (auto* param : p.getParameters())
        s << param->getValue() << " ";
    return s + (p.eqOpen ? "open" : "closed");
}
} // namespace

TEST (State, SavedBlockHasTheDocumentedFrame)
{
    OrellinProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TVOrellin");
    EXPECT_EQ (xml->getStringAttribute ("eqOpen"), "1");
    EXPECT_EQ (xml->getNumChildElements(), 139);
    EXPECT_EQ (xml->getChildByAttribute ("id", "amx")->getDoubleAttribute ("value"), 1.0);
    EXPECT_EQ (xml->getChildByAttribute ("id", "hpf")->getDoubleAttribute ("value"), 40.0);
}

TEST (State, RoundTripRestoresEveryParameterAndTheDrawerFlag)
{
    ProcessorHarness a;
    a.set ("gain", 12.3f);
    a.set ("enhs", 2.0f);
    a.set ("fq5f", 3150.0f);
    a.set ("fq8aatt", 0.0f);
    a.processor->eqOpen = false;
    juce::MemoryBlock block;
    a.processor->getStateInformation (block);

    ProcessorHarness b;
    load (*b.processor, block);
    EXPECT_EQ (snapshot (*b.processor), snapshot (*a.processor));
    EXPECT_FLOAT_EQ (plain (*b.processor, "fq5f"), 3150.0f);
    EXPECT_FALSE (b.processor->eqOpen);
}

TEST (State, RootNameIsMatchedWithoutCaseAndMissingFlagOpensTheDrawer)
{
    ProcessorHarness h;
    h.processor->eqOpen = false;
    load (*h.processor, blockFromXml (R"(<tvorellin><PARAM id="gain" value="6"/></tvorellin>)"));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 6.0f);
    EXPECT_TRUE (h.processor->eqOpen);
    EXPECT_EQ (h.processor->state.copyState().getType().toString(), "TVOrellin");
}

TEST (State, MissingParamChildrenGoToTheirDefaults)
{
    ProcessorHarness h;
    h.set ("hpf", 120.0f);
    h.set ("amx", 0.0f);
    load (*h.processor, blockFromXml (R"(<TVOrellin eqOpen="1"><PARAM id="gain" value="3"/></TVOrellin>)"));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 3.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "hpf"), 40.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "amx"), 1.0f);
}

TEST (State, BlocksThatAreNotOursChangeNothing)
{
    ProcessorHarness h;
    h.set ("gain", 9.0f);
    h.processor->eqOpen = false;
    const auto before = snapshot (*h.processor);

    juce::MemoryBlock good;
    h.processor->getStateInformation (good);

    std::vector<juce::MemoryBlock> bad;
    bad.emplace_back (good.getData(), 8);                  // header only
    bad.emplace_back (good.getData(), good.getSize() / 2); // truncated XML
    bad.push_back (good);
    static_cast<char*> (bad.back().getData())[0] = 'X'; // another magic
    bad.push_back (blockFromXml (R"(<OtherPlugin><PARAM id="gain" value="1"/></OtherPlugin>)"));
    bad.emplace_back(); // empty
    juce::MemoryBlock negativeLength (good);
    *reinterpret_cast<int32_t*> (static_cast<char*> (negativeLength.getData()) + 4) = -5;
    bad.push_back (negativeLength);

    for (size_t i = 0; i < bad.size(); ++i)
    {
        load (*h.processor, bad[i]);
        EXPECT_EQ (snapshot (*h.processor), before) << "case " << i;
    }
}

TEST (State, InvalidValuesKeepTheCurrentValueAndUnknownChildrenAreKept)
{
    ProcessorHarness h;
    h.set ("gain", 9.0f);
    h.set ("out", -3.0f);
    h.set ("enhs", 2.0f);
    h.set ("thr", -20.0f);
    load (*h.processor, blockFromXml (R"(<TVOrellin>
        <PARAM id="gain" value="nan"/>
        <PARAM id="out" value="inf"/>
        <PARAM id="enhs" value="7"/>
        <PARAM id="thr" value="-80"/>
        <PARAM id="hpf" value="bogus"/>
        <PARAM id="body" value="4.5"/>
        <PARAM id="futureKnob" value="1"/>
    </TVOrellin>)"));

    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 9.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "out"), -3.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "enhs"), 2.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "thr"), -20.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "hpf"), 40.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "body"), 4.5f);

    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    EXPECT_NE (xml->getChildByAttribute ("id", "futureKnob"), nullptr);
}

// Both ends of every range survive the saved text. A range's end is a float, and written as text it
// can read back a hair outside ("EQ n Attack" starts at 0.1, which 0.1f is a little more than).
TEST (State, EveryParameterKeepsBothEndsOfItsRange)
{
    for (const float end : { 0.0f, 1.0f })
    {
        OrellinProcessor a, b;
        for (auto* param : a.getParameters())
            param->setValueNotifyingHost (end);
        for (auto* param : b.getParameters())
            param->setValueNotifyingHost (1.0f - end);
        juce::MemoryBlock block;
        a.getStateInformation (block);
        load (b, block);
        for (auto* param : b.getParameters())
            EXPECT_EQ (param->getValue(), end)
                << param->getName (100) << (end > 0.5f ? " at its end" : " at its start");
    }
}

// A value outside the range by less than half a step is the range's end; farther out it is refused.
TEST (State, ValuesJustOutsideTheRangeSnapToItsEnds)
{
    ProcessorHarness h;
    h.set ("gain", 9.0f);
    h.set ("hpf", 100.0f);
    h.set ("out", 3.0f);
    load (*h.processor, blockFromXml (R"(<TVOrellin>
        <PARAM id="gain" value="-0.04"/>
        <PARAM id="hpf" value="250.4"/>
        <PARAM id="out" value="-12.06"/>
    </TVOrellin>)"));
    EXPECT_EQ (plain (*h.processor, "gain"), 0.0f);
    EXPECT_EQ (plain (*h.processor, "hpf"), 250.0f);
    EXPECT_EQ (plain (*h.processor, "out"), 3.0f);
}
