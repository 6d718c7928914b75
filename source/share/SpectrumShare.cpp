#include "share/SpectrumShare.h"

#include "dsp/FreeEq.h"
#include "share/SlotReading.h"

#include <cmath>
#include <cstring>

namespace tv
{
namespace
{
constexpr const char* kBandFieldIds[SpectraSlot::kBandFields] = { "on", "f", "g", "q", "byp", "t" };
} // namespace

SpectrumShare::SpectrumShare (const Scope& scope, juce::String productName) :
    source (scope), name (std::move (productName)),
    identifier (juce::Random::getSystemRandom().nextInt (2147483631) + 1)
{
    claim();
    startTimer (kTickMs);
}

SpectrumShare::~SpectrumShare()
{
    stopTimer();
    auto* table = spectraTable().get();
    const int owned = slot.load();
    if (table != nullptr && owned >= 0 && loadShared (table->slots[owned].ownerId) == identifier)
        storeShared (table->slots[owned].ownerId, int32_t (0));
}

void SpectrumShare::prepare (double newSampleRate, juce::AudioProcessorValueTreeState& parameters)
{
    sampleRate.store (newSampleRate);
    // Hosts may prepare on any thread; the timer reads both values atomically.
    bands.store (kBands);
    state.store (&parameters);
}

void SpectrumShare::setTrackName (const juce::String& newName)
{
    trackName.store (std::make_shared<const juce::String> (newName));
    writeName();
}

void SpectrumShare::claim()
{
    auto* table = spectraTable().get();
    if (table == nullptr)
        return;

    const uint32_t now = nowMs();
    int others = 0;
    for (int i = 0; i < SpectraTable::kSlots; ++i)
    {
        auto& s = table->slots[i];
        if (isLive (s, now))
        {
            if (name.isEmpty() || readSlotLabel (s).contains (name))
                ++others;
        }
        else if (slot < 0)
        {
            storeShared (s.ownerId, identifier);
            storeShared (s.heartbeat, now);
            storeShared (s.spectrumTime, uint32_t (0));
            storeShared (s.eqBands, int32_t (0));
            // A request left for the slot's previous owner is not ours to apply.
            lastRequest = loadShared (s.requestGeneration, std::memory_order_acquire);
            slot = i;
        }
    }
    count = others + 1;
    writeName();
}

juce::String SpectrumShare::getLabel() const
{
    const auto track = trackName.load();
    if (track != nullptr && track->isNotEmpty())
        return *track + "  (" + name + ")";
    return name + " " + juce::String (count.load());
}

void SpectrumShare::writeName()
{
    auto* table = spectraTable().get();
    const int owned = slot.load();
    if (table == nullptr || owned < 0)
        return;

    char text[SpectraSlot::kLabelBytes] {};
    const auto label = getLabel(); // keeps the UTF-8 text alive while it is copied
    const auto utf8 = label.toUTF8();
    std::memcpy (text,
                 utf8.getAddress(),
                 std::min (std::strlen (utf8.getAddress()), size_t (SpectraSlot::kLabelBytes - 1)));
    storeSharedBlock (table->slots[owned].label, text, SpectraSlot::kLabelBytes);
}

juce::RangedAudioParameter* SpectrumShare::bandParameter (int band, int field) const
{
    auto* parameters = state.load();
    return parameters != nullptr ? parameters->getParameter (FreeEq::pid (band, kBandFieldIds[field], "fq")) : nullptr;
}

void SpectrumShare::timerCallback()
{
    // A table that another program broke (or that could not be made) is tried again from here.
    spectraTable().reopenIfBroken();
    auto* table = spectraTable().get();
    if (table == nullptr)
        return;
    const uint32_t now = nowMs();

    if (slot.load() < 0 || loadShared (table->slots[slot.load()].ownerId) != identifier)
    {
        slot = -1;
        claim();
        if (slot < 0)
            return;
    }

    auto& s = table->slots[slot.load()];
    storeShared (s.heartbeat, now);
    // Two instances in different processes that take the same free slot at once both write their
    // label; the one that keeps the slot may find the other's there. Written again every tick, a
    // viewer shows the right name within 50 ms.
    writeName();

    if (state.load() != nullptr)
    {
        applyRequest (s);
        publishEqualiser (s);
    }
    else if (loadShared (s.eqBands) != 0)
        storeShared (s.eqBands, int32_t (0));

    if (ageMs (now, loadShared (table->readerTime)) > kViewerWatchMs)
        return;
    writeSpectrum (s);
    storeShared (s.spectrumTime, now);
}

void SpectrumShare::applyRequest (SpectraSlot& s)
{
    const int numBands = bands.load();
    const int32_t generation = loadShared (s.requestGeneration, std::memory_order_acquire);
    if (generation == lastRequest)
        return;
    lastRequest = generation;

    float request[SpectraSlot::kEqFloats];
    loadSharedBlock (s.eqRequest, request, SpectraSlot::kEqFloats);

    for (int b = 0; b < numBands; ++b)
        for (int k = 0; k < SpectraSlot::kBandFields; ++k)
        {
            auto* p = bandParameter (b, k);
            const float value = request[b * SpectraSlot::kBandFields + k];
            if (p == nullptr)
                continue;
            // Whatever a viewer wrote is outside input: a value the parameter cannot hold is
            // dropped, the band's other values still apply.
            const auto& range = p->getNormalisableRange();
            if (!std::isfinite (value) || value < range.start || value > range.end)
                continue;
            const float normalised = p->convertTo0to1 (value);
            if (std::abs (normalised - p->getValue()) > 1.0e-6f)
                p->setValueNotifyingHost (normalised);
        }
}

void SpectrumShare::publishEqualiser (SpectraSlot& s)
{
    const int numBands = bands.load();
    float block[SpectraSlot::kEqFloats] {};
    for (int b = 0; b < numBands; ++b)
        for (int k = 0; k < SpectraSlot::kBandFields; ++k)
            if (auto* p = bandParameter (b, k))
                block[b * SpectraSlot::kBandFields + k] = p->convertFrom0to1 (p->getValue());

    float stored[SpectraSlot::kEqFloats];
    loadSharedBlock (s.eqPublished, stored, SpectraSlot::kEqFloats);
    if (loadShared (s.eqBands) == numBands && std::memcmp (block, stored, sizeof (block)) == 0)
        return;

    storeSharedBlock (s.eqPublished, block, SpectraSlot::kEqFloats);
    storeShared (s.eqBands, int32_t (numBands));
    incrementShared (s.eqGeneration);
}

void SpectrumShare::writeSpectrum (SpectraSlot& s)
{
    source.copyRing (Scope::outRing, spectrum.input());
    float levels[SpectraSlot::kSpectrumPoints];
    spectrum.compute (sampleRate.load(), levels);
    storeSharedBlock (s.spectrum, levels, SpectraSlot::kSpectrumPoints);
}
} // namespace tv
