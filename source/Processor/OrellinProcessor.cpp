#include "Processor/OrellinProcessor.h"

#include "Processor/ParameterText.h"
#include "Processor/SavedState.h"

namespace
{
constexpr const char* kStateType = "TVOrellin";

const juce::StringArray kActiveBypass { "Active", "Bypass" };
const juce::StringArray kOnOff { "On", "Off" };

struct StripParam
{
    const char* id;
    const char* name;
    juce::StringArray choices; // empty for a float parameter
    int defaultIndex;
    float start, end, interval, defaultValue;
    const char* unit;
};

// The strip's parameters in host order; every float is linear (skew 1).
const StripParam kStripParams[] = {
    { "bypass", "Bypass", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "gain", "Input", {}, 0, 0.0f, 36.0f, 0.1f, 0.0f, "dB" },
    { "hpf", "High Pass", {}, 0, 40.0f, 250.0f, 1.0f, 40.0f, "Hz" },
    { "body", "Body", {}, 0, 0.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "bodybyp", "Body (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "bodyv", "Body Voice", { "Male", "Female" }, 0, 0, 0, 0, 0, "" },
    { "nr", "Noise", {}, 0, 0.0f, 24.0f, 0.1f, 0.0f, "dB" },
    { "chest", "Chest", {}, 0, 0.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "pres", "Presence", {}, 0, 0.0f, 12.0f, 0.1f, 0.0f, "dB" },
    { "air", "Open", {}, 0, 0.0f, 24.0f, 0.1f, 0.0f, "dB" },
    { "chestbyp", "Chest (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "presbyp", "Presence (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "airbyp", "Open (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "thr", "Comp", {}, 0, -50.0f, 0.0f, 0.1f, 0.0f, "dB" },
    { "enh", "Brisel", {}, 0, 0.0f, 100.0f, 0.1f, 0.0f, "%" },
    { "thrbyp", "Comp (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "amx", "Automix Sync", kOnOff, 1, 0, 0, 0, 0, "" },
    { "enhbyp", "Brisel (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "nrbyp", "Noise (bypass)", kActiveBypass, 0, 0, 0, 0, 0, "" },
    { "enhs", "Preserve S", { "On", "Off", "High" }, 0, 0, 0, 0, 0, "" },
    { "enhad", "Adaptive", kOnOff, 0, 0, 0, 0, 0, "" },
    { "harsh", "Tame", {}, 0, 0.0f, 42.0f, 0.1f, 0.0f, "" },
    { "harshhi", "Tame High", { "Normal", "High" }, 0, 0, 0, 0, 0, "" },
    { "harshbyp", "Tame (off)", { "Active", "Off" }, 1, 0, 0, 0, 0, "" },
    { "link", "Link", { "Linked", "Free" }, 1, 0, 0, 0, 0, "" },
    { "out", "Output", {}, 0, -12.0f, 24.0f, 0.1f, 0.0f, "dB" },
};

// Parameters added since, after the equaliser's so that every stored index stays valid; each
// defaults to what the plug-in did before it existed.
const StripParam kLaterParams[] = {
    { "nrmode", "Noise Mode", { "Classic", "Voice" }, 0, 0, 0, 0, 0, "" },
};

using RawMember = std::atomic<float>* OrellinProcessor::RawValues::*;

struct RawLookup
{
    const char* id;
    RawMember member;
};

using R = OrellinProcessor::RawValues;
const RawLookup kRawLookups[] = {
    { "harsh", &R::harsh },       { "harshbyp", &R::harshbyp }, { "harshhi", &R::harshhi },
    { "gain", &R::gain },         { "hpf", &R::hpf },           { "nr", &R::nr },
    { "chest", &R::chest },       { "pres", &R::pres },         { "air", &R::air },
    { "chestbyp", &R::chestbyp }, { "presbyp", &R::presbyp },   { "airbyp", &R::airbyp },
    { "body", &R::body },         { "bodyv", &R::bodyv },       { "bodybyp", &R::bodybyp },
    { "thr", &R::thr },           { "out", &R::out },           { "enh", &R::enh },
    { "bypass", &R::bypass },     { "nrbyp", &R::nrbyp },       { "amx", &R::amx },
    { "thrbyp", &R::thrbyp },     { "enhbyp", &R::enhbyp },     { "enhs", &R::enhs },
    { "enhad", &R::enhad },       { "nrmode", &R::nrmode },
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout OrellinProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout params;
    const auto add = [&params] (const StripParam& p)
    {
        const juce::ParameterID id { p.id, 1 };
        if (!p.choices.isEmpty())
            params.add (std::make_unique<juce::AudioParameterChoice> (id, p.name, p.choices, p.defaultIndex));
        else
            params.add (tv::makeFloatParameter (id,
                                                p.name,
                                                juce::NormalisableRange<float> (p.start, p.end, p.interval),
                                                p.defaultValue,
                                                p.unit));
    };

    for (const auto& p : kStripParams)
        add (p);
    tv::DynEq::addParams (params, "fq", "EQ");
    for (const auto& p : kLaterParams)
        add (p);
    return params;
}

OrellinProcessor::OrellinProcessor (const juce::AudioChannelSet& defaultLayout) :
    tv::VoiceEffect (defaultLayout), state (*this, nullptr, kStateType, layout()),
    grInfo ([this]
            { return read (raw.bypass, 0.0f) > 0.5f ? 0.0f : compReductionDb.load (std::memory_order_relaxed); }),
    // Mapped here, once, so that the audio thread never has to.
    micTable (tv::micTable()), micTableReopens (micTable.getReopenCount())
{
    link = std::make_unique<tv::InstanceLink> (state, tv::linkStore<2>(), tv::linkedParameterIds());
    link->onTick = [this] { syncAutomix(); };

    for (const auto& lookup : kRawLookups)
        raw.*(lookup.member) = state.getRawParameterValue (lookup.id);
}

OrellinProcessor::~OrellinProcessor() = default;

juce::AudioProcessorParameter* OrellinProcessor::getBypassParameter() const
{
    // The LV2 wrapper would write its "enabled" port into this parameter before every block, undoing
    // the editor's switch. There the port takes the same fade through processBlockBypassed instead,
    // and either switch bypasses.
    return wrapperType == wrapperType_LV2 ? nullptr : state.getParameter ("bypass");
}

void OrellinProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto copy = state.copyState();
    copy.setProperty ("eqOpen", eqOpen.load(), nullptr);
    if (const auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void OrellinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A saved project is outside input: only what we wrote is read from it, and a value reaches a
    // parameter only through the check. The tree handed to the state is built here from scratch,
    // so the next save is our own clean text whatever the block held.
    const auto saved = tv::SavedState::read (data, sizeInBytes, kStateType);
    if (!saved.has_value())
        return;

    // One child per parameter, in the order the state already keeps them, so that a restored state
    // saves to the very bytes it was loaded from.
    juce::ValueTree tree (kStateType);
    for (const auto& child : state.copyState())
    {
        const auto id = child.getProperty ("id").toString();
        auto* param = state.getParameter (id);
        if (param == nullptr)
            continue;
        // A missing child (or one without a value) means the default; a value that fails the check,
        // or an id that occurs twice, keeps what the parameter has.
        float value = param->convertFrom0to1 (param->getDefaultValue());
        if (const auto found = saved->params.find (id); found != saved->params.end())
        {
            const auto& stored = found->second;
            const float current = state.getRawParameterValue (id)->load();
            if (stored.count > 1)
                value = current;
            else if (stored.hasValue)
                value = tv::storedParameterValue (stored.value, param->getNormalisableRange()).value_or (current);
        }
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    }

    // Absent means open; text that is neither a true nor a false keeps the drawer as it is.
    const auto& flag = saved->eqOpen;
    if (!flag.has_value() || *flag == "1" || flag->equalsIgnoreCase ("true"))
        eqOpen.store (true);
    else if (*flag == "0" || flag->equalsIgnoreCase ("false"))
        eqOpen.store (false);

    state.replaceState (tree);
    // The restored "amx" is this instance's starting point, not a change to tell the others.
    amxStartOn.store (state.getParameter ("amx")->getValue() < 0.5f ? 1 : 0, std::memory_order_relaxed);
    amxResync.store (true, std::memory_order_release);
    announceParametersToLv2Host();
}

void OrellinProcessor::announceParametersToLv2Host()
{
    // The framework's LV2 wrapper sends a value only when it changes, so a host would show its own
    // zeros for every value a new instance or a restored state leaves as it was. Other formats
    // read values from the plug-in themselves and must not see these as edits.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* param : getParameters())
        param->sendValueChangedMessageToListeners (param->getValue());
}

void OrellinProcessor::updateTrackProperties (const TrackProperties& properties)
{
    if (properties.name.isNotEmpty())
        spectrumShare.setTrackName (properties.name);
}
