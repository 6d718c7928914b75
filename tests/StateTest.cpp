/*
 * Checks how the processor saves its state to a block and what a load does to the parameters and
 * the drawer flag. Tests build a block by saving, with blockFromXml for well-formed text or with
 * blockFromText for text no XML writer would give, pass it to load and compare through plain or
 * snapshot. Three outcomes recur: a document refused whole changes nothing, a parameter without a
 * PARAM goes to its default, and a PARAM with an unusable value or a repeated id keeps the current
 * value. Values are therefore set before the load, so that these outcomes can be told apart.
 */
#include "Processor/SavedState.h"
#include "ProcessorFixture.h"
#include "TalkerSignals.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace
{
using tv::test::ProcessorHarness;

// Gives the value in the parameter's own units, such as 250 for "hpf"; snapshot uses the
// normalised 0..1 values instead.
float plain (OrellinProcessor& p, const char* id) { return p.state.getRawParameterValue (id)->load(); }

juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    // parseXML gives null for text it cannot parse, and the result is dereferenced here, so
    // xmlText must be well formed. Malformed documents go through blockFromText.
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
    // The values are joined as text, so one comparison covers the whole instance and a failure
    // prints both sides. Two instances compare equal only if their parameters come in the same
    // order.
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
    // Without at least ten bytes the reads below could run past the block, and the unsigned size -
    // 9 would wrap around.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The nine bytes outside the text are four of magic, four of length and the closing zero. The
    // stored length counts the text alone.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "TVOrellin");
    EXPECT_EQ (xml->getStringAttribute ("eqOpen"), "1");
    // One PARAM per parameter. A new parameter changes this number and also the 139 in the noise
    // mode test, which removes one child.
    EXPECT_EQ (xml->getNumChildElements(), 140);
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
    // A fresh instance has the drawer open, so a load that ignored the flag would leave b open and
    // fail below.
    a.processor->eqOpen = false;
    juce::MemoryBlock block;
    a.processor->getStateInformation (block);

    ProcessorHarness b;
    load (*b.processor, block);
    EXPECT_EQ (snapshot (*b.processor), snapshot (*a.processor));
    // Equal snapshots alone would also pass if a.set had done nothing and both sat at their
    // defaults; this shows that a set value really travelled.
    EXPECT_FLOAT_EQ (plain (*b.processor, "fq5f"), 3150.0f);
    EXPECT_FALSE (b.processor->eqOpen);

    juce::MemoryBlock again;
    b.processor->getStateInformation (again);
    EXPECT_EQ (again, block) << "a restored state saves to the bytes it came from";
}

// The mono product keeps the same block: either product reads the other's.
TEST (State, MonoAndStereoInstancesShareTheBlock)
{
    ProcessorHarness stereo;
    stereo.set ("gain", 9.0f);
    stereo.set ("enhs", 2.0f);
    stereo.processor->eqOpen = false;
    juce::MemoryBlock block;
    stereo.processor->getStateInformation (block);

    OrellinProcessor mono (juce::AudioChannelSet::mono());
    load (mono, block);
    juce::MemoryBlock again;
    mono.getStateInformation (again);
    // Only stereo to mono is loaded here. The other direction follows from the bytes: what mono
    // saves is exactly what stereo wrote.
    EXPECT_EQ (again, block);
    EXPECT_FLOAT_EQ (plain (mono, "gain"), 9.0f);
}

TEST (State, RootNameIsMatchedWithoutCaseAndMissingFlagOpensTheDrawer)
{
    ProcessorHarness h;
    h.processor->eqOpen = false;
    load (*h.processor, blockFromXml (R"(<tvorellin><PARAM id="gain" value="6"/></tvorellin>)"));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 6.0f);
    EXPECT_TRUE (h.processor->eqOpen);
    // The lower-case spelling is accepted for matching but not taken over: the live tree keeps its
    // own type name.
    EXPECT_EQ (h.processor->state.copyState().getType().toString(), "TVOrellin");
}

TEST (State, MissingParamChildrenGoToTheirDefaults)
{
    ProcessorHarness h;
    // Both values are moved off their defaults of 40 and 1 first, so finding the defaults after
    // the load proves a reset and not just an untouched parameter.
    h.set ("hpf", 120.0f);
    h.set ("amx", 0.0f);
    load (*h.processor, blockFromXml (R"(<TVOrellin eqOpen="1"><PARAM id="gain" value="3"/></TVOrellin>)"));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 3.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "hpf"), 40.0f);
    EXPECT_FLOAT_EQ (plain (*h.processor, "amx"), 1.0f);
}

// A session saved before the noise law could be chosen has no "nrmode": it loads as "Classic" (even
// into an instance set to "Voice") and plays exactly as an instance that never left "Classic".
TEST (State, AStateWithoutTheNoiseModeLoadsClassicAndSoundsAsBefore)
{
    const std::pair<const char*, float> settings[] = { { "nr", 12 }, { "body", 6 }, { "thr", -25 }, { "enh", 50 } };
    // saved only supplies the block. loaded gets the settings from that block alone and untouched
    // gets them directly, so the comparison at the end covers the load itself.
    ProcessorHarness saved, loaded, untouched;
    for (const auto& [id, value] : settings)
    {
        saved.set (id, value);
        untouched.set (id, value);
    }
    juce::MemoryBlock block;
    saved.processor->getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    xml->removeChildElement (xml->getChildByAttribute ("id", "nrmode"), true);
    ASSERT_EQ (xml->getNumChildElements(), 139);

    // Set to the other mode beforehand: if a missing PARAM kept the current value, this 1 would
    // survive the load.
    loaded.set ("nrmode", 1.0f);
    load (*loaded.processor, blockFromXml (xml->toString()));
    EXPECT_EQ (plain (*loaded.processor, "nrmode"), 0.0f);

    tv::test::Talkers talkers;
    talkers.mics = 1;
    const auto input = talkers.render (48000 * 2)[0];
    // Both are prepared only after the load, with the same rate, channels and block size, so
    // neither carries audio history into the run.
    for (auto* h : { &loaded, &untouched })
        h->prepare (48000.0, 1, 512);
    // The samples must match exactly, with no tolerance. ASSERT stops at the first difference
    // instead of reporting up to 96000 of them.
    const auto a = loaded.run (input, 1, 512), b = untouched.run (input, 1, 512);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ (a[i], b[i]) << "sample " << i;
}

TEST (State, BlocksThatAreNotOursChangeNothing)
{
    // A gain of 9 and a closed drawer differ from a fresh instance, so a bad block that reset
    // everything to defaults would show as well as one that loaded.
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
    // Only the copy in the list is altered; good must stay whole because the negative length case
    // below is made from it.
    static_cast<char*> (bad.back().getData())[0] = 'X'; // another magic
    bad.push_back (blockFromXml (R"(<OtherPlugin><PARAM id="gain" value="1"/></OtherPlugin>)"));
    bad.emplace_back(); // empty
    juce::MemoryBlock negativeLength (good);
    *reinterpret_cast<int32_t*> (static_cast<char*> (negativeLength.getData()) + 4) = -5;
    bad.push_back (negativeLength);

    // One instance takes all the blocks in turn and is compared with the same snapshot each time.
    // The index in the message is the order of the pushes above, from 0 for the bare header to 5
    // for the negative length.
    for (size_t i = 0; i < bad.size(); ++i)
    {
        load (*h.processor, bad[i]);
        EXPECT_EQ (snapshot (*h.processor), before) << "case " << i;
    }
}

TEST (State, InvalidValuesKeepTheCurrentValueAndTheNextSaveIsOurOwnText)
{
    struct Junk
    {
        const char* id;
        float current;
        const char* text;
    };
    // The texts cover non-finite numbers, values out of range, trailing characters, a leading
    // space, overflow, an empty string and hexadecimal. Each row's current value is what must
    // remain after the load.
    const Junk junk[] = { { "gain", 9.0f, "nan" },  { "out", -3.0f, "inf" },   { "enhs", 2.0f, "7" },
                          { "thr", -20.0f, "-80" }, { "hpf", 40.0f, "bogus" }, { "pres", 5.0f, "5-3" },
                          { "air", 6.0f, "1.2.3" }, { "nr", 7.0f, " 3" },      { "chest", 2.0f, "1e999" },
                          { "enh", 30.0f, "" },     { "fq1g", 4.0f, "0x10" } };

    ProcessorHarness h;
    // "body" is the one valid known entry. Its 4.5 arriving shows that the document was accepted
    // and the junk refused value by value, not the block as a whole.
    juce::String xml = R"(<TVOrellin futureFlag="x"><PARAM id="body" value="4.5"/>)";
    for (const auto& j : junk)
    {
        h.set (j.id, j.current);
        xml << "<PARAM id=\"" << j.id << "\" value=\"" << j.text << "\"/>";
    }
    // An unknown id with an extra attribute and nested children: it must not stop the load, and
    // the checks on the saved text below would find any of it that had been kept.
    xml << R"(<PARAM id="futureKnob" value="1" extra="keep me"><Deep><Deeper/></Deep></PARAM></TVOrellin>)";
    load (*h.processor, blockFromXml (xml));

    for (const auto& j : junk)
        EXPECT_FLOAT_EQ (plain (*h.processor, j.id), j.current) << j.id << " = \"" << j.text << "\"";
    EXPECT_FLOAT_EQ (plain (*h.processor, "body"), 4.5f);

    // What is saved next is our own document: the root with eqOpen and one clean PARAM per
    // parameter, nothing carried over from the loaded block.
    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getNumAttributes(), 1);
    EXPECT_EQ (savedXml->getNumChildElements(), int (h.processor->getParameters().size()));
    for (auto* child : savedXml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getNumChildElements(), 0);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (
            h.processor->state.getParameter (child->getStringAttribute ("id")));
        ASSERT_NE (param, nullptr) << child->getStringAttribute ("id");
        // Saved text has to pass the same check that loading applies, otherwise a parameter would
        // silently keep its old value when the project is opened again.
        EXPECT_TRUE (
            tv::storedParameterValue (child->getStringAttribute ("value"), param->getNormalisableRange()).has_value())
            << child->getStringAttribute ("id") << "=" << child->getStringAttribute ("value");
    }
}

TEST (State, OnlyTheRootsParamChildrenReachParameters)
{
    ProcessorHarness h;
    h.set ("gain", 9.0f);
    h.set ("hpf", 80.0f);
    load (*h.processor, blockFromXml (R"(<TVOrellin>
        <X id="gain" value="nan"/>
        <Group><PARAM id="hpf" value="200"/></Group>
        <PARAM id="hpf" value="90"/>
    </TVOrellin>)"));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 0.0f) << "no PARAM of its own: the default";
    // The "hpf" inside Group does not count as a second one. If it did, the rule for repeated ids
    // would keep 80; if it were applied, 200 could win.
    EXPECT_FLOAT_EQ (plain (*h.processor, "hpf"), 90.0f);
}

TEST (State, AnIdGivenTwiceKeepsTheCurrentValue)
{
    ProcessorHarness h;
    h.set ("hpf", 80.0f);
    load (*h.processor,
          blockFromXml (R"(<TVOrellin><PARAM id="hpf" value="100"/><PARAM id="hpf" value="120"/></TVOrellin>)"));
    // Neither the first nor the last entry wins, and the default of 40 is not used either: an
    // ambiguous id is treated like an invalid value.
    EXPECT_FLOAT_EQ (plain (*h.processor, "hpf"), 80.0f);
}

namespace
{
// Writes the frame by hand around any text, so documents that parseXML would reject can still
// reach setStateInformation. The length counts the closing zero, one more than a saved block
// stores; the nesting test below shows that such a frame loads.
juce::MemoryBlock blockFromText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (int (text.size() + 1));
    out.write (text.data(), text.size());
    out.writeByte (0);
    // The stream may grow the block ahead of what it has written. Flushing trims it to the written
    // size before it is returned, while the stream is still alive.
    out.flush();
    return block;
}

// Puts a chain of depth empty elements inside the root, after a valid gain of 3. The root is a
// level too: nested (2) has three levels at its deepest.
std::string nested (int depth)
{
    std::string text = R"(<TVOrellin><PARAM id="gain" value="3"/>)";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</TVOrellin>";
}

struct HostileCase
{
    const char* what;
    std::string text;
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// HostileCase. It prints the short name instead of a text that can exceed a megabyte.
void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileDocument : public ::testing::TestWithParam<HostileCase>
{
};

// Documents the framework's parser must never see: they are refused whole, before any work that
// grows with what they declare, and nothing changes.
TEST_P (HostileDocument, IsRefusedAndChangesNothing)
{
    ProcessorHarness h;
    // Several of the documents carry a gain of 3, and a root without eqOpen would open the drawer,
    // so a load that got even partly through changes the snapshot.
    h.set ("gain", 9.0f);
    h.processor->eqOpen = false;
    const auto before = snapshot (*h.processor);
    load (*h.processor, blockFromText (GetParam().text));
    EXPECT_EQ (snapshot (*h.processor), before) << GetParam().what;
}

std::string repeated (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Each text has one reason to be refused. In "entity expansion" the longest entity is only 4 x 10
// = 40 letters and nothing uses it, so the declaration alone must be enough. The padding is
// well-formed comments, 16 x 70000 = 1120000 bytes, so only its size counts; it has to stay above
// SavedState::kMaxBytes.
INSTANTIATE_TEST_SUITE_P (
    Blocks,
    HostileDocument,
    ::testing::Values (
        HostileCase {
            "self-referencing entity",
            R"(<!DOCTYPE r [<!ENTITY a "&a;&a;">]><TVOrellin eqOpen="1"><PARAM id="gain" value="&a;"/></TVOrellin>)" },
        HostileCase {
            "entity expansion",
            R"(<?xml version="1.0"?><!DOCTYPE TVOrellin [<!ENTITY b "bbbbbbbbbb"><!ENTITY c "&b;&b;&b;&b;">]><TVOrellin><PARAM id="gain" value="3"/></TVOrellin>)" },
        HostileCase { "declaration inside the root",
                      R"(<TVOrellin><!ENTITY x "1"><PARAM id="gain" value="3"/></TVOrellin>)" },
        HostileCase { "40000 levels", nested (40000) },
        HostileCase { "one level too deep", nested (tv::SavedState::kMaxDepth) },
        HostileCase { "more text than a state can need",
                      R"(<TVOrellin><PARAM id="gain" value="3"/>)" + repeated ("<!-- padding -->", 70000)
                          + "</TVOrellin>" },
        HostileCase { "unclosed root", R"(<TVOrellin><PARAM id="gain" value="3"/>)" },
        HostileCase { "mismatched end tag", R"(<TVOrellin><PARAM id="gain" value="3"></X></TVOrellin>)" },
        HostileCase { "text after the root", R"(<TVOrellin><PARAM id="gain" value="3"/></TVOrellin>junk)" },
        HostileCase { "two roots", R"(<TVOrellin/><TVOrellin><PARAM id="gain" value="3"/></TVOrellin>)" },
        HostileCase { "an attribute twice", R"(<TVOrellin><PARAM id="gain" value="3" value="4"/></TVOrellin>)" },
        HostileCase { "markup in a value", R"(<TVOrellin><PARAM id="gain" value="<3"/></TVOrellin>)" },
        HostileCase { "unquoted value", R"(<TVOrellin><PARAM id="gain" value=3/></TVOrellin>)" }));

TEST (State, NestingWithinTheBoundIsReadAndItsInsidesIgnored)
{
    ProcessorHarness h;
    // With the root this is kMaxDepth - 1 levels, while the refused case above has kMaxDepth + 1.
    // The gain of 3 shows that the document was read.
    load (*h.processor, blockFromText (nested (tv::SavedState::kMaxDepth - 2)));
    EXPECT_FLOAT_EQ (plain (*h.processor, "gain"), 3.0f);
}

struct NumberCase
{
    const char* text;
    std::optional<float> expected;
};

// The quotes make leading and trailing spaces and the empty text visible in a failure.
void PrintTo (const NumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class StoredValue : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P (StoredValue, TheWholeTextMustBeOneFiniteNumberInRange)
{
    // The step matters as well as the ends: half of 0.1 is the margin outside the range, so
    // "24.5", which is 0.5 too high, is refused.
    const juce::NormalisableRange<float> range (-12.0f, 24.0f, 0.1f);
    const auto& c = GetParam();
    EXPECT_EQ (tv::storedParameterValue (c.text, range), c.expected) << "\"" << c.text << "\"";
}

// Both ends, "24" and "-12", are inside the range. An empty optional means refused: nothing is
// trimmed, and a number followed by anything else is not cut short to its valid start.
INSTANTIATE_TEST_SUITE_P (Texts,
                          StoredValue,
                          ::testing::Values (NumberCase { "3", 3.0f },
                                             NumberCase { "-2.5", -2.5f },
                                             NumberCase { "+4", 4.0f },
                                             NumberCase { "1.5e1", 15.0f },
                                             NumberCase { "24", 24.0f },
                                             NumberCase { "-12", -12.0f },
                                             NumberCase { "5-3", std::nullopt },
                                             NumberCase { "1.2.3", std::nullopt },
                                             NumberCase { "nan", std::nullopt },
                                             NumberCase { "-inf", std::nullopt },
                                             NumberCase { "1e999", std::nullopt },
                                             NumberCase { "24.5", std::nullopt },
                                             NumberCase { " 3", std::nullopt },
                                             NumberCase { "3 ", std::nullopt },
                                             NumberCase { "", std::nullopt },
                                             NumberCase { "+-3", std::nullopt },
                                             NumberCase { "0x10", std::nullopt },
                                             NumberCase { "3,5", std::nullopt }));
} // namespace
// Both ends of every range survive the saved text. A range's end is a float, and written as text it
// can read back a hair outside ("EQ n Attack" starts at 0.1, which 0.1f is a little more than).
TEST (State, EveryParameterKeepsBothEndsOfItsRange)
{
    for (const float end : { 0.0f, 1.0f })
    {
        OrellinProcessor a, b;
        for (auto* param : a.getParameters())
            param->setValueNotifyingHost (end);
        // b starts at the opposite end. An end value refused on loading would leave b there, where
        // the comparison finds it.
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
    // The starting values 9, 100 and 3 are not range ends, so a snap and a refusal give different
    // results: -0.04 becomes 0 and 250.4 becomes 250, but -12.06 is too far out and "out" stays at
    // 3.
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
