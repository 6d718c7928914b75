/*
 * Checks the functions between the shared table and the viewer: what they accept when reading
 * labels, levels and equalisers, and which bytes they write. Tests fill a table with fake
 * instances, spoil single fields and read the result at the fixed time kNow. Reading replaces or
 * clamps bad text and levels but rejects an equaliser as a whole. Writing is checked by comparing
 * the table with a copy taken beforehand, so a stray byte anywhere in it shows.
 */
#include "viewer/ViewerTable.h"
#include "SpectraFixture.h"
#include "share/SlotReading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
using tv::SpectraSlot;
using tv::SpectraTable;
namespace VT = tv::ViewerTable;

// Large enough that the stale heartbeats below, up to 6000 ms earlier, do not wrap round in
// unsigned arithmetic.
constexpr uint32_t kNow = 1000000;

// A table whose instances ticked 100 ms ago.
struct Instances : tv::test::FakeInstances
{
    Instances() { now = kNow - 100; }
    // Both operators hand out the table itself, not a copy, so writes through them change what the
    // next read sees.
    SpectraTable* operator->() { return table.get(); }
    SpectraTable& operator*() { return *table; }
};

struct TextCase
{
    const char* name;
    // A std::string with an explicit length can hold a zero inside: "Lav 3", the zero and "hidden"
    // make the 12 bytes of StopsAtZero.
    std::string bytes;
    juce::String expected;
};

class SafeLabels : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (SafeLabels, DecodeOnlyWellFormedPrintableText)
{
    const auto& c = GetParam();
    EXPECT_EQ (tv::safeText (c.bytes.data(), c.bytes.size()), c.expected) << c.name;
}

// U+FFFD stands in once for each rejected byte, not once for each broken sequence: the overlong
// pair C0 AF gives two.
const juce::String kBad = juce::String::charToString (0xFFFD);

// E2 80 before an x becomes two replacements, but at the very end it is dropped, as a character
// cut off by the end of the bytes. ED A0 80 would be the surrogate U+D800, and F4 90 80 80 would
// be U+110000, one past the last code point. The literal is split before "b" because the hex
// escape would otherwise take that letter as a digit.
INSTANTIATE_TEST_SUITE_P (
    Bytes,
    SafeLabels,
    ::testing::Values (TextCase { "Plain", "Boom  (Orellin)", "Boom  (Orellin)" },
                       TextCase { "StopsAtZero", std::string ("Lav 3\0hidden", 12), "Lav 3" },
                       TextCase { "Accents",
                                  "Sc\xc3\xa8ne \xe2\x80\x93 \xf0\x9f\x8e\xa4",
                                  juce::String::fromUTF8 ("Sc\xc3\xa8ne \xe2\x80\x93 \xf0\x9f\x8e\xa4") },
                       TextCase { "StrayBytes",
                                  "a\xff\xfe"
                                  "b",
                                  "a" + kBad + kBad + "b" },
                       TextCase { "Overlong",
                                  "\xc0\xaf"
                                  "x",
                                  kBad + kBad + "x" },
                       TextCase { "Surrogate",
                                  "\xed\xa0\x80"
                                  "x",
                                  kBad + kBad + kBad + "x" },
                       TextCase { "BeyondUnicode", "\xf4\x90\x80\x80", kBad + kBad + kBad + kBad },
                       TextCase { "BrokenSequence",
                                  "\xe2\x80"
                                  "x",
                                  kBad + kBad + "x" },
                       TextCase { "CutAtTheEnd", "Lav\xe2\x80", "Lav" },
                       TextCase { "ControlCharacters", "\x1b[31mred\x7f\n", kBad + "[31mred" + kBad + kBad }),
    [] (const ::testing::TestParamInfo<TextCase>& c) { return std::string (c.param.name); });

TEST (ViewerTable, ListsOnlyLiveSlotsWithSafeLabelsAndLevels)
{
    Instances t;
    t.start (2, 11, "Boom  (Orellin)");
    t.start (5, 12, "");
    t.start (7, 13, "stale");
    // 1 ms past the five seconds for which a heartbeat counts as live.
    t->slots[7].heartbeat = kNow - 5001;
    // Owner 0 marks a slot as free, however fresh its heartbeat.
    t.start (9, 0, "unowned");
    t.start (12, 14, "");
    std::memset (t->slots[12].label, 'A', SpectraSlot::kLabelBytes); // no zero anywhere

    auto& levels = t->slots[5].spectrum;
    for (int i = 0; i < SpectraSlot::kSpectrumPoints; ++i)
        levels[i] = -40.0f;
    // The four kinds of bad level sit side by side after a good one at 9, which shows that each
    // point is judged alone. 3.0e38 is finite, so it is clamped to the ceiling, while +inf goes to
    // the floor.
    levels[10] = std::numeric_limits<float>::quiet_NaN();
    levels[11] = std::numeric_limits<float>::infinity();
    levels[12] = -std::numeric_limits<float>::infinity();
    levels[13] = 3.0e38f;
    t->slots[5].spectrumTime = kNow - 20;

    // Five slots were started; 7 is stale and 9 has no owner, which leaves 2, 5 and 12 in slot
    // order.
    const auto live = VT::readInstances (*t, kNow);
    ASSERT_EQ (live.size(), 3u);
    EXPECT_EQ (live[0].slot, 2);
    EXPECT_EQ (live[0].label, "Boom  (Orellin)");
    EXPECT_EQ (live[1].slot, 5);
    EXPECT_EQ (live[2].slot, 12);
    EXPECT_EQ (live[2].label, juce::String::repeatedString ("A", SpectraSlot::kLabelBytes));

    const auto& s = live[1].spectrum;
    EXPECT_EQ (s[9], -40.0f);
    EXPECT_EQ (s[10], VT::kFloorDb) << "NaN is drawn as the floor";
    EXPECT_EQ (s[11], VT::kFloorDb) << "so is +inf: no level is known";
    EXPECT_EQ (s[12], VT::kFloorDb);
    EXPECT_EQ (s[13], VT::kCeilingDb) << "finite levels are kept within what a path can draw";
    EXPECT_EQ (live[1].spectrumTime, kNow - 20);
}

struct EqCase
{
    const char* name;
    int bands;
    // A band of -1 leaves the equaliser as start made it. Fields count from 0: on, frequency,
    // gain, Q, bypass, type.
    int band, field;
    float value;
    VT::Equaliser::Status expected;
};

class PublishedEqualisers : public ::testing::TestWithParam<EqCase>
{
};

TEST_P (PublishedEqualisers, AreValidOnlyInsideTheParameterRanges)
{
    const auto& c = GetParam();
    Instances t;
    t.start (0, 1, "x");
    t->slots[0].eqBands = c.bands;
    if (c.band >= 0)
        t->slots[0].eqPublished[c.band * SpectraSlot::kBandFields + c.field] = c.value;
    const auto eq = VT::readEqualiser (t->slots[0]);
    EXPECT_EQ (eq.status, c.expected) << c.name;
    // The generation is passed on whatever the status, even when the values are unreadable or none
    // are published.
    EXPECT_EQ (eq.generation, 1);
}

constexpr auto kValid = VT::Equaliser::Status::valid;
constexpr auto kUnreadable = VT::Equaliser::Status::unreadable;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each bad case spoils one thing, so a failure names the check that let it through. A negative
// band count is unreadable, not the same as none. In the last case only 4 bands are published, so
// the 99 dB in band index 6 is not looked at.
INSTANTIATE_TEST_SUITE_P (Values,
                          PublishedEqualisers,
                          ::testing::Values (EqCase { "Defaults", 8, -1, 0, 0.0f, kValid },
                                             EqCase { "ABandInUse", 8, 3, 2, -17.5f, kValid },
                                             EqCase { "NothingPublished", 0, -1, 0, 0.0f, VT::Equaliser::Status::none },
                                             EqCase { "TooManyBands", 17, -1, 0, 0.0f, kUnreadable },
                                             EqCase { "NegativeBands", -2, -1, 0, 0.0f, kUnreadable },
                                             EqCase { "OnAboveOne", 8, 0, 0, 2.0f, kUnreadable },
                                             EqCase { "FrequencyTooLow", 8, 1, 1, 5.0f, kUnreadable },
                                             EqCase { "FrequencyNaN", 8, 7, 1, kNaN, kUnreadable },
                                             EqCase { "GainTooHigh", 8, 2, 2, 40.0f, kUnreadable },
                                             EqCase { "QZero", 8, 4, 3, 0.0f, kUnreadable },
                                             EqCase { "BypassNegative", 8, 5, 4, -1.0f, kUnreadable },
                                             EqCase { "UnknownType", 8, 6, 5, 6.0f, kUnreadable },
                                             EqCase { "BeyondTheBandsIsIgnored", 4, 6, 2, 99.0f, kValid }),
                          [] (const ::testing::TestParamInfo<EqCase>& c) { return std::string (c.param.name); });

// The viewer's writes, compared byte for byte with the table before them.
std::vector<size_t> changedBytes (const SpectraTable& before, const SpectraTable& after)
{
    std::vector<size_t> changed;
    // Any object may be read as unsigned char. The offsets collected count from the start of the
    // table, so callers can compare them with offsetof.
    const auto* a = reinterpret_cast<const unsigned char*> (&before);
    const auto* b = reinterpret_cast<const unsigned char*> (&after);
    for (size_t i = 0; i < sizeof (SpectraTable); ++i)
        if (a[i] != b[i])
            changed.push_back (i);
    return changed;
}

TEST (ViewerTable, WritesOnlyTheStampAndRequestsToTheOwnerItMeans)
{
    Instances t;
    t.start (4, 77, "Lav");
    t.start (6, 78, "stale");
    t->slots[6].heartbeat = kNow - 6000;
    const auto before = std::make_unique<SpectraTable> (*t);

    VT::stampReader (*t, kNow);
    auto changed = changedBytes (*before, *t);
    // Without this the loop below would pass on an empty list, had nothing been written at all.
    ASSERT_FALSE (changed.empty());
    for (const auto at : changed)
        EXPECT_LT (at, sizeof (uint32_t)) << "only readerTime";
    EXPECT_EQ (t->readerTime, kNow);

    std::array<float, VT::kEqFloats> request {};
    request[0] = 1.0f;
    request[1] = 250.0f;
    request[2] = -3.0f;
    request[3] = 2.0f;
    // A second copy, taken after the stamp, so that the change to readerTime does not count
    // against the requests.
    const auto stamped = std::make_unique<SpectraTable> (*t);
    // A request needs a slot inside the table, a live heartbeat and the owner it was meant for;
    // each refusal must leave every byte alone. 48 is the first index past the last slot, 47.
    EXPECT_FALSE (VT::writeRequest (*t, 4, 99, request.data(), kNow)) << "another owner";
    EXPECT_FALSE (VT::writeRequest (*t, 6, 78, request.data(), kNow)) << "a stale slot";
    EXPECT_FALSE (VT::writeRequest (*t, 48, 78, request.data(), kNow)) << "no such slot";
    EXPECT_FALSE (VT::writeRequest (*t, -1, 78, request.data(), kNow));
    EXPECT_TRUE (changedBytes (*stamped, *t).empty());

    ASSERT_TRUE (VT::writeRequest (*t, 4, 77, request.data(), kNow));
    const auto slotStart = offsetof (SpectraTable, slots) + 4 * sizeof (SpectraSlot);
    for (const auto at : changedBytes (*stamped, *t))
    {
        // For a byte before the slot this unsigned subtraction wraps to a huge number, hence the
        // separate test of at against slotStart.
        const auto inSlot = at - slotStart;
        const bool request = inSlot >= offsetof (SpectraSlot, eqRequest)
                             && inSlot < offsetof (SpectraSlot, eqRequest) + sizeof (SpectraSlot::eqRequest);
        const bool generation = inSlot >= offsetof (SpectraSlot, requestGeneration)
                                && inSlot < offsetof (SpectraSlot, requestGeneration) + sizeof (int32_t);
        EXPECT_TRUE (at >= slotStart && (request || generation)) << "byte " << at;
    }
    // Up from 0 by the one request accepted; the four refused did not count.
    EXPECT_EQ (t->slots[4].requestGeneration, 1);
    EXPECT_EQ (std::memcmp (t->slots[4].eqRequest, request.data(), sizeof (request)), 0);
}
} // namespace
