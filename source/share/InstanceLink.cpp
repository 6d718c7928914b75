/*
 * Synchronises parameters by polling: each tick compares the instance's values with those it last
 * saw, then the store's generation with the one it last took. A local change is published before a
 * foreign one is looked for, so it wins within a tick. The members count decides who seeds the
 * group, so joining and leaving must stay paired.
 */
#include "share/InstanceLink.h"

namespace tv
{
const juce::StringArray& linkedParameterIds()
{
    static const juce::StringArray ids { "hpf",    "body",   "bodybyp", "chest", "chestbyp", "pres",   "presbyp",
                                         "air",    "airbyp", "nr",      "nrbyp", "thr",      "thrbyp", "enh",
                                         "enhbyp", "enhs",   "enhad",   "harsh", "harshbyp", "harshhi" };
    return ids;
}

InstanceLink::InstanceLink (juce::AudioProcessorValueTreeState& state,
                            LinkStore& linkStore,
                            const juce::StringArray& ids) :
    store (linkStore),
    identifiers (ids), linkValue (state.getRawParameterValue ("link"))
{
    jassert (identifiers.size() <= int (store.values.size()));
    for (const auto& id : identifiers)
    {
        // Unknown ids keep their place as null entries, because position i in these lists is also
        // the slot in the store that the group shares.
        rawValues.push_back (state.getRawParameterValue (id));
        parameters.push_back (state.getParameter (id));
    }
    lastValues.assign (size_t (identifiers.size()), 0.0f);
    startTimer (kTickMs);
}

InstanceLink::~InstanceLink()
{
    stopTimer();
    // Gives the membership back; once the count is at 0, the next instance to join seeds the group
    // anew.
    if (joined)
        store.members.fetch_sub (1);
}

void InstanceLink::timerCallback()
{
    if (onTick)
        onTick();

    const bool linked = linkValue != nullptr && linkValue->load() < 0.5f;
    if (!linked)
    {
        if (joined)
        {
            store.members.fetch_sub (1);
            joined = false;
        }
        return;
    }

    if (!joined)
    {
        joined = true;
        // The first member seeds the group; later ones take the group's settings.
        if (store.members.fetch_add (1) == 0)
            publish();
        else
            adopt();
        return;
    }

    for (size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] != nullptr && rawValues[i]->load() != lastValues[i])
        {
            // One changed value publishes the whole set.
            publish();
            return;
        }

    if (store.generation.load() != lastGeneration)
        adopt();
}

void InstanceLink::publish()
{
    for (size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] != nullptr)
        {
            const float v = rawValues[i]->load();
            lastValues[i] = v;
            store.values[i].store (v);
        }
    // fetch_add returns the old count, so 4 becomes 5 here and in the store, and the next tick
    // does not adopt its own values.
    lastGeneration = store.generation.fetch_add (1) + 1;
}

void InstanceLink::adopt()
{
    // Read before the values: if another publish lands during the copying, the store's generation
    // is ahead of g and the next tick adopts again.
    const int32_t g = store.generation.load();
    for (size_t i = 0; i < rawValues.size(); ++i)
    {
        if (rawValues[i] == nullptr || parameters[i] == nullptr)
            continue;
        const float s = store.values[i].load();
        if (s != rawValues[i]->load())
            parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 (s));
        // Reads the value back instead of keeping s, since the parameter may round it; the
        // difference would otherwise look like a local change and be published.
        lastValues[i] = rawValues[i]->load();
    }
    lastGeneration = g;
}
} // namespace tv
