// The equaliser's host parameters: the global switch, six fields per band, eight dynamic fields per band.
#include "Processor/ParameterText.h"
#include "dsp/DynEq.h"

namespace tv
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// A choice parameter's value is the position in its list, so reordering the entries here or in the
// lists below changes what a stored value means. Here 1 means bypassed.
const juce::StringArray kActiveBypass { "Active", "Bypass" };
const juce::StringArray kOffOn { "Off", "On" };
const juce::StringArray kManualAuto { "Manual", "Auto" };
const juce::StringArray kTypes { "Bell", "Low Shelf", "High Shelf", "High Pass", "Low Pass", "Air" };

struct FloatField
{
    float start, end, interval, skew, defaultValue;
    const char* unit;
};

struct Field
{
    const char* id;
    const char* name;
    const juce::StringArray* choices; // null for a float field
    int defaultIndex;
    // Left empty for a choice field, where it is not read.
    FloatField range;
};

// bandFieldRange() looks fields up by their position here, so a new or moved row shifts the
// numbers its callers pass.
const Field kBandFields[] = {
    { "on", "On", &kOffOn, 0, {} },
    { "f", "Freq", nullptr, 0, { 20.0f, 20000.0f, 1.0f, 0.25f, 1000.0f, "Hz" } },
    { "g", "Gain", nullptr, 0, { -18.0f, 18.0f, 0.1f, 1.0f, 0.0f, "dB" } },
    { "q", "Q", nullptr, 0, { 0.3f, 30.0f, 0.01f, 0.4f, 1.0f, "" } },
    { "byp", "Bypass", &kActiveBypass, 0, {} },
    { "t", "Type", &kTypes, 0, {} },
};

// These rows lie outside bandFieldRange(). The three automatic modes default to index 1, "Auto".
const Field kDynamicFields[] = {
    { "dyn", "Dynamic", &kOffOn, 0, {} },
    { "rng", "Range", nullptr, 0, { -18.0f, 18.0f, 0.1f, 1.0f, -6.0f, "dB" } },
    { "thr", "Threshold", nullptr, 0, { -70.0f, 0.0f, 0.1f, 1.0f, -30.0f, "dB" } },
    { "athr", "Auto Threshold", &kManualAuto, 1, {} },
    { "att", "Attack", nullptr, 0, { 0.1f, 200.0f, 0.1f, 0.35f, 10.0f, "ms" } },
    { "rel", "Release", nullptr, 0, { 10.0f, 2000.0f, 1.0f, 0.4f, 150.0f, "ms" } },
    { "arel", "Auto Release", &kManualAuto, 1, {} },
    { "aatt", "Auto Attack", &kManualAuto, 1, {} },
};

void addField (Layout& layout,
               const Field& field,
               int band,
               const juce::String& idPrefix,
               const juce::String& namePrefix)
{
    const auto id = juce::ParameterID { FreeEq::pid (band, field.id, idPrefix), 1 };
    // Bands count from 0 in code and from 1 in names: band 0 with the prefix "EQ" gives "EQ 1
    // Freq".
    const auto name = namePrefix + " " + juce::String (band + 1) + " " + field.name;
    if (field.choices != nullptr)
    {
        layout.add (std::make_unique<juce::AudioParameterChoice> (id, name, *field.choices, field.defaultIndex));
        return;
    }

    // A skew below 1 gives the low end more of the travel. For "Freq", the middle of the control
    // is 20 + 19980 * 0.5^(1 / 0.25), about 1269 Hz.
    const auto& r = field.range;
    layout.add (makeFloatParameter (id,
                                    name,
                                    juce::NormalisableRange<float> (r.start, r.end, r.interval, r.skew),
                                    r.defaultValue,
                                    r.unit));
}
} // namespace

void DynEq::addParams (Layout& layout, const juce::String& idPrefix, const juce::String& namePrefix)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { idPrefix + "byp", 1 },
                                                              namePrefix + " Bypass",
                                                              kActiveBypass,
                                                              0));
    for (int band = 0; band < kBands; ++band)
        for (const auto& field : kBandFields)
            addField (layout, field, band, idPrefix, namePrefix);
    // A second pass puts the dynamic fields after the static fields of all bands. Merging the
    // loops would change the order in which parameters are added.
    for (int band = 0; band < kBands; ++band)
        for (const auto& field : kDynamicFields)
            addField (layout, field, band, idPrefix, namePrefix);
}

juce::Range<float> DynEq::bandFieldRange (int field)
{
    // An unknown field number yields the empty range 0 to 0 instead of reading past the table.
    if (field < 0 || field >= int (std::size (kBandFields)))
        return {};
    const auto& f = kBandFields[field];
    // A choice spans its indices: the six types give 0 to 5.
    if (f.choices != nullptr)
        return { 0.0f, float (f.choices->size() - 1) };
    return { f.range.start, f.range.end };
}
} // namespace tv
