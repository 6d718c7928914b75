#include "Processor/OrellinProcessor.h"
#include "dsp/FreeEq.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::String idAt (OrellinProcessor& p, int index)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p.getParameters()[index]);
    return withId != nullptr ? withId->paramID : juce::String();
}

struct Expected
{
    int index;
    const char* id;
    const char* name;
    float start, end, defaultValue;
    const char* unit;
    int numChoices; // 0 for a float
};

// A sample of every kind and block, including the ends of each block and the odd defaults.
const Expected kExpected[] = {
    { 0, "bypass", "Bypass", 0, 1, 0, "", 2 },
    { 1, "gain", "Input", 0, 36, 0, "dB", 0 },
    { 2, "hpf", "High Pass", 40, 250, 40, "Hz", 0 },
    { 5, "bodyv", "Body Voice", 0, 1, 0, "", 2 },
    { 9, "air", "Open", 0, 24, 0, "dB", 0 },
    { 13, "thr", "Comp", -50, 0, 0, "dB", 0 },
    { 14, "enh", "Brisel", 0, 100, 0, "%", 0 },
    { 16, "amx", "Automix Sync", 0, 1, 1, "", 2 },
    { 19, "enhs", "Preserve S", 0, 2, 0, "", 3 },
    { 21, "harsh", "Tame", 0, 42, 0, "", 0 },
    { 23, "harshbyp", "Tame (off)", 0, 1, 1, "", 2 },
    { 24, "link", "Link", 0, 1, 1, "", 2 },
    { 25, "out", "Output", -12, 24, 0, "dB", 0 },
    { 26, "fqbyp", "EQ Bypass", 0, 1, 0, "", 2 },
    { 27, "fq1on", "EQ 1 On", 0, 1, 0, "", 2 },
    { 28, "fq1f", "EQ 1 Freq", 20, 20000, 1000, "Hz", 0 },
    { 30, "fq1q", "EQ 1 Q", 0.3f, 30, 1, "", 0 },
    { 32, "fq1t", "EQ 1 Type", 0, 5, 0, "", 6 },
    { 74, "fq8t", "EQ 8 Type", 0, 5, 0, "", 6 },
    { 75, "fq1dyn", "EQ 1 Dynamic", 0, 1, 0, "", 2 },
    { 76, "fq1rng", "EQ 1 Range", -18, 18, -6, "dB", 0 },
    { 77, "fq1thr", "EQ 1 Threshold", -70, 0, -30, "dB", 0 },
    { 78, "fq1athr", "EQ 1 Auto Threshold", 0, 1, 1, "", 2 },
    { 79, "fq1att", "EQ 1 Attack", 0.1f, 200, 10, "ms", 0 },
    { 80, "fq1rel", "EQ 1 Release", 10, 2000, 150, "ms", 0 },
    { 138, "fq8aatt", "EQ 8 Auto Attack", 0, 1, 1, "", 2 },
    { 139, "nrmode", "Noise Mode", 0, 1, 0, "", 2 },
};
} // namespace

TEST (Parameters, HostSeesTheFullSetInOrder)
{
    OrellinProcessor p;
    ASSERT_EQ (p.getParameters().size(), 140);

    for (const auto& e : kExpected)
    {
        SCOPED_TRACE (e.id);
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[e.index]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (idAt (p, e.index), e.id);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), e.unit);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().start, e.start);
        EXPECT_FLOAT_EQ (param->getNormalisableRange().end, e.end);
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), e.defaultValue);
        EXPECT_EQ (param->getVersionHint(), 1);

        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
        EXPECT_EQ (choice != nullptr ? choice->choices.size() : 0, e.numChoices);
    }
}

TEST (Parameters, BandIdsFollowTheSchemeForEveryBand)
{
    OrellinProcessor p;
    const char* block1[] = { "on", "f", "g", "q", "byp", "t" };
    const char* block2[] = { "dyn", "rng", "thr", "athr", "att", "rel", "arel", "aatt" };
    for (int b = 0; b < 8; ++b)
    {
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ (idAt (p, 27 + 6 * b + k), tv::FreeEq::pid (b, block1[k], "fq"));
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ (idAt (p, 75 + 8 * b + k), tv::FreeEq::pid (b, block2[k], "fq"));
    }
    EXPECT_EQ (p.getParameters()[33]->getName (100), "EQ 2 On");
}

TEST (Parameters, SkewsAndStepsOfTheBandFields)
{
    OrellinProcessor p;
    struct Case
    {
        const char* id;
        float interval, skew;
    };
    for (const auto& c : { Case { "fq3f", 1.0f, 0.25f },
                           Case { "fq3q", 0.01f, 0.4f },
                           Case { "fq3att", 0.1f, 0.35f },
                           Case { "fq3rel", 1.0f, 0.4f },
                           Case { "gain", 0.1f, 1.0f },
                           Case { "hpf", 1.0f, 1.0f } })
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.state.getParameter (c.id));
        ASSERT_NE (param, nullptr) << c.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().interval, c.interval) << c.id;
        EXPECT_FLOAT_EQ (param->getNormalisableRange().skew, c.skew) << c.id;
        EXPECT_FALSE (param->getNormalisableRange().symmetricSkew) << c.id;
    }
}

TEST (Parameters, ChoiceDefaultsAreTheirFirstEntryExceptTheDocumentedOnes)
{
    OrellinProcessor p;
    const juce::StringArray secondChoice { "amx", "harshbyp", "link" };
    for (auto* param : p.getParameters())
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param);
        if (choice == nullptr)
            continue;
        const auto id = choice->paramID;
        const bool autoField = id.endsWith ("athr") || id.endsWith ("aatt") || id.endsWith ("arel");
        const int expected = secondChoice.contains (id) || autoField ? 1 : 0;
        EXPECT_EQ (choice->getIndex(), expected) << id;
    }
}

TEST (Parameters, PidFormsOneBasedIdsAndUnknownFieldsFindNothing)
{
    OrellinProcessor p;
    EXPECT_EQ (tv::FreeEq::pid (0, "on", "fq"), "fq1on");
    EXPECT_EQ (tv::FreeEq::pid (7, "aatt", "fq"), "fq8aatt");
    EXPECT_EQ (tv::FreeEq::pid (9, "on", "fq"), "fq10on");
    EXPECT_EQ (p.state.getRawParameterValue (tv::FreeEq::pid (9, "on", "fq")), nullptr);
    EXPECT_EQ (p.state.getRawParameterValue ("fq1st"), nullptr);
}

// What a host shows for a value and what it sends back for typed text, through the parameters' own
// text functions: the value with its unit, and typed text with or without it.
TEST (Parameters, TextCarriesTheUnitBothWays)
{
    OrellinProcessor p;
    struct Case
    {
        const char* id;
        float raw;
        const char* text;
    };
    for (const auto& c : { Case { "gain", 4.5f, "4.5 dB" },
                           Case { "thr", -23.4f, "-23.4 dB" },
                           Case { "hpf", 120.0f, "120 Hz" },
                           Case { "enh", 40.0f, "40.0 %" },
                           Case { "harsh", 7.5f, "7.5" },
                           Case { "fq1f", 2500.0f, "2500 Hz" },
                           Case { "fq1q", 1.41f, "1.41" },
                           Case { "fq1att", 0.4f, "0.4 ms" },
                           Case { "fq1rel", 150.0f, "150 ms" } })
    {
        auto* param = p.state.getParameter (c.id);
        ASSERT_NE (param, nullptr) << c.id;
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.raw), 0), c.text) << c.id;
        EXPECT_NEAR (param->convertFrom0to1 (param->getValueForText (c.text)), c.raw, 1.0e-3f) << c.id;
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.raw), 4), juce::String (c.text).substring (0, 4)) << c.id;
    }
}

namespace
{
struct TypedCase
{
    const char* id;
    const char* typed;
    float want; // NAN: the text is no value and the parameter stays where it was
};

class ParameterTyping : public testing::TestWithParam<TypedCase>
{
};
} // namespace

TEST_P (ParameterTyping, ReadsUnitsAndKeepsTheValueOnJunk)
{
    const auto& c = GetParam();
    OrellinProcessor p;
    auto* param = p.state.getParameter (c.id);
    ASSERT_NE (param, nullptr);
    const float before = 0.37f;
    param->setValueNotifyingHost (before);
    const float got = param->getValueForText (c.typed);
    if (std::isnan (c.want))
        EXPECT_FLOAT_EQ (got, param->getValue()) << c.typed;
    else
        EXPECT_NEAR (param->convertFrom0to1 (got), c.want, 1.0e-3f) << c.typed;
}

INSTANTIATE_TEST_SUITE_P (Parameters,
                          ParameterTyping,
                          testing::Values (TypedCase { "fq1f", "3k", 3000.0f },
                                           TypedCase { "fq1f", "2.5 kHz", 2500.0f },
                                           TypedCase { "fq1f", "2.5KHZ", 2500.0f },
                                           TypedCase { "fq1f", "440hz", 440.0f },
                                           TypedCase { "fq1f", "99k", 20000.0f }, // clamped to the range
                                           TypedCase { "fq1g", "-4.5", -4.5f },
                                           TypedCase { "fq1g", "+3 dB", 3.0f },
                                           TypedCase { "fq1g", "2,5", 2.5f },
                                           TypedCase { "fq1q", "1.4", 1.4f },
                                           TypedCase { "fq1q", " .7 ", 0.7f },
                                           TypedCase { "fq1rel", "0.2 s", 200.0f },
                                           TypedCase { "fq1f", "", NAN },
                                           TypedCase { "fq1f", "loud", NAN },
                                           TypedCase { "fq1f", "3 dB", NAN },
                                           TypedCase { "fq1g", "3k", NAN },
                                           TypedCase { "fq1g", "1.2.3", NAN },
                                           TypedCase { "fq1g", "- 3", NAN },
                                           TypedCase { "fq1q", "inf", NAN }),
                          [] (const testing::TestParamInfo<TypedCase>& param)
                          { return "Case" + std::to_string (param.index); });
