#include "Processor/SavedState.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

// Thousands of damaged and crafted state blocks, each loaded through the processor as a host
// loads a project: none may crash it, put a non-finite or out-of-range value into a parameter, or
// change a parameter whose own PARAM element came through intact.
namespace
{
constexpr int kMutations = 3000;

struct Mutated
{
    std::string text;
    // Bytes of the original text that the mutation touched: [lo, hi), inclusive of an insertion
    // point. Every element that overlaps it counts as damaged.
    size_t lo = 0, hi = 0;
    bool frameDamaged = false; // the binary frame itself was changed: any element may be lost
    std::string extra;         // bytes appended after the frame
    int storedLength = 0;      // replaces the frame's length when frameDamaged
    bool badMagic = false;
};

struct Element
{
    juce::String id;
    size_t begin, end;
};

class StateFuzz : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Values well inside each range: the fuzz is about damaged blocks, not about range ends.
        juce::Random random (20240611);
        for (auto* p : processor().getParameters())
            p->setValueNotifyingHost (0.3f + 0.65f * random.nextFloat());
        processor().eqOpen = false;

        processor().getStateInformation (original);
        const auto* bytes = static_cast<const char*> (original.getData());
        text.assign (bytes + 8, original.getSize() - 9);

        for (auto* p : processor().getParameters())
        {
            const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
            baseline[id] = processor().state.getRawParameterValue (id)->load();
            const auto key = "id=\"" + id.toStdString() + "\"";
            const size_t at = text.find (key);
            ASSERT_NE (at, std::string::npos) << id;
            const size_t begin = text.rfind ('<', at);
            elements.push_back ({ id, begin, text.find ("/>", at) + 2 });
        }
    }

    OrellinProcessor& processor() { return *harness.processor; }

    static juce::MemoryBlock frame (const Mutated& m)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (m.badMagic ? 0x21324357 : 0x21324356);
        out.writeInt (m.frameDamaged ? m.storedLength : int (m.text.size() + 1));
        out.write (m.text.data(), m.text.size());
        out.writeByte (0);
        out.write (m.extra.data(), m.extra.size());
        out.flush();
        return block;
    }

    std::string randomBytes (juce::Random& random, int count) const
    {
        static const std::string kPieces[] = { "<",   ">",    "/",    "\"",   "=",    "&",   ";",
                                               "!",   "?",    "-",    " ",    "<!--", "-->", "<![CDATA[",
                                               "]]>", "&#0;", "&lt;", "\xff", "\xc3" };
        std::string bytes;
        for (int i = 0; i < count; ++i)
            bytes += random.nextBool() ? std::string (1, char (random.nextInt (256)))
                                       : kPieces[size_t (random.nextInt (int (std::size (kPieces))))];
        return bytes;
    }

    const Element& anyElement (juce::Random& random) const
    {
        return elements[size_t (random.nextInt (int (elements.size())))];
    }

    Mutated mutate (juce::Random& random) const
    {
        static const char* const kJunkValues[] = { "nan",    "-nan", "inf", "-inf", "5-3",    "1.2.3",  "1e999",
                                                   "-1e999", "",     " 1",  "1 ",   "0x1f",   "1,5",    "&#49;",
                                                   "+",      "-",    "e5",  "1e",   "999999", "-999999" };
        static const char* const kInserts[] = {
            R"(<!DOCTYPE TVOrellin [<!ENTITY a "&a;&a;">]>)",
            R"(<X id="gain" value="nan"/>)",
            R"(<X id="hpf" value="1e9">text</X>)",
            R"(<!-- a comment -->)",
            R"(<![CDATA[<PARAM id="gain" value="nan"/>]]>)",
            R"(<?pi whatever?>)",
            R"(<!ENTITY b "b">)",
            R"(<PARAM value="3"/>)",
            R"(<PARAM id="" value="3"/>)",
        };

        Mutated m;
        m.text = text;
        const size_t size = text.size();
        const auto at = [&] { return size_t (random.nextInt (int (size))); };

        switch (random.nextInt (12))
        {
            case 0: // one byte replaced
            {
                const size_t p = at();
                m.text[p] = char (random.nextInt (256));
                m.lo = p;
                m.hi = p + 1;
                break;
            }
            case 1: // bytes inserted
            {
                const size_t p = at();
                m.text.insert (p, randomBytes (random, 1 + random.nextInt (6)));
                m.lo = p;
                m.hi = p + 1;
                break;
            }
            case 2: // a run deleted
            {
                const size_t p = at();
                const size_t n = std::min (size_t (1 + random.nextInt (24)), size - p);
                m.text.erase (p, n);
                m.lo = p;
                m.hi = p + n;
                break;
            }
            case 3: // truncated
            {
                const size_t p = at();
                m.text.resize (p);
                m.lo = p;
                m.hi = size;
                break;
            }
            case 4: // a value replaced by junk
            {
                const auto& e = anyElement (random);
                const size_t v = text.find ("value=\"", e.begin) + 7;
                m.text.replace (v, text.find ('"', v) - v, kJunkValues[random.nextInt (int (std::size (kJunkValues)))]);
                m.lo = e.begin;
                m.hi = e.end;
                break;
            }
            case 5: // an id changed into another parameter's id or into nothing we know
            {
                const auto& e = anyElement (random);
                const size_t v = text.find ("id=\"", e.begin) + 4;
                const auto other = random.nextBool() ? anyElement (random).id.toStdString() : std::string ("zz");
                m.text.replace (v, text.find ('"', v) - v, other);
                m.lo = e.begin;
                m.hi = e.end;
                break;
            }
            case 6: // a crafted construct between two elements
            {
                const auto& e = anyElement (random);
                m.text.insert (e.begin, kInserts[random.nextInt (int (std::size (kInserts)))]);
                m.lo = m.hi = e.begin;
                break;
            }
            case 7: // nesting around nothing, within and beyond the bound
            {
                const auto& e = anyElement (random);
                const int depth = 1 + random.nextInt (tv::SavedState::kMaxDepth + 8);
                std::string nest;
                for (int i = 0; i < depth; ++i)
                    nest += "<a>";
                for (int i = 0; i < depth; ++i)
                    nest += "</a>";
                m.text.insert (e.begin, nest);
                m.lo = m.hi = e.begin;
                break;
            }
            case 8: // an element moved into a group of its own
            {
                const auto& e = anyElement (random);
                m.text.insert (e.end, "</Group>");
                m.text.insert (e.begin, "<Group>");
                m.lo = e.begin;
                m.hi = e.end;
                break;
            }
            case 9: // a slice copied elsewhere (whole or broken elements, duplicate ids)
            {
                const size_t from = at();
                const size_t n = std::min (size_t (1 + random.nextInt (200)), size - from);
                const size_t p = at();
                m.text.insert (p, text.substr (from, n));
                m.lo = p;
                m.hi = p + 1;
                break;
            }
            case 10: // the frame: stored length, magic, trailing bytes
            {
                m.frameDamaged = true;
                const int choice = random.nextInt (4);
                m.storedLength = choice == 0   ? -random.nextInt (1000)
                                 : choice == 1 ? random.nextInt (int (size))
                                               : int (size) + 1 + random.nextInt (1 << 20);
                m.badMagic = choice == 3;
                m.extra = randomBytes (random, random.nextInt (32));
                m.lo = 0;
                m.hi = size;
                break;
            }
            default: // more text than any state of ours, hidden in a comment
            {
                const auto& e = anyElement (random);
                m.text.insert (e.begin, "<!--" + std::string (size_t (tv::SavedState::kMaxBytes), 'x') + "-->");
                m.lo = m.hi = e.begin;
                break;
            }
        }
        return m;
    }

    tv::test::ProcessorHarness harness;
    juce::MemoryBlock original;
    std::string text;
    std::map<juce::String, float> baseline;
    std::vector<Element> elements;
};

TEST_F (StateFuzz, NoBlockCrashesPoisonsOrChangesAnIntactParameter)
{
    juce::Random random (1234567);
    int changedLoads = 0;

    for (int i = 0; i < kMutations; ++i)
    {
        const auto m = mutate (random);
        const auto block = frame (m);
        processor().setStateInformation (block.getData(), int (block.getSize()));

        bool changed = false;
        for (const auto& e : elements)
        {
            auto* param = processor().state.getParameter (e.id);
            const float value = processor().state.getRawParameterValue (e.id)->load();
            const auto& range = param->getNormalisableRange();
            ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                << "mutation " << i << ": " << e.id << " = " << value;

            const bool damaged = m.frameDamaged || (m.lo < e.end && std::max (m.hi, m.lo + 1) > e.begin);
            if (!damaged)
            {
                ASSERT_EQ (value, baseline.at (e.id)) << "mutation " << i << " changed intact " << e.id;
            }
            changed = changed || value != baseline.at (e.id);
        }
        changedLoads += changed ? 1 : 0;

        // The intact block brings every value back.
        processor().setStateInformation (original.getData(), int (original.getSize()));
        for (const auto& e : elements)
            ASSERT_EQ (processor().state.getRawParameterValue (e.id)->load(), baseline.at (e.id)) << e.id;
    }

    // Damaged blocks that still parse do load: the fuzz reaches the value checks, not just the parser.
    EXPECT_GT (changedLoads, kMutations / 20);
}
} // namespace
