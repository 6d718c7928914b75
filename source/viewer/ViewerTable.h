#pragma once

#include "share/SharedTables.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace tv
{
// What a viewer reads from the spectra table and the three fields it writes. Every value read was
// written by another program: labels are decoded safely, levels that are not finite are taken as
// the floor, and an equaliser with a value outside its parameter's range is unreadable. Nothing
// else in the table is ever written.
namespace ViewerTable
{
constexpr int kPoints = SpectraSlot::kSpectrumPoints;
constexpr int kEqFloats = SpectraSlot::kEqFloats;
constexpr int kBandFields = SpectraSlot::kBandFields;
// Levels below the display's floor; what a non-finite level is drawn as.
constexpr float kFloorDb = -200.0f;
constexpr float kCeilingDb = 100.0f;

// An instance's published equaliser.
struct Equaliser
{
    enum class Status
    {
        none,       // nothing published yet (the instance is not prepared)
        changing,   // caught while the owner rewrote it: read again at the next tick
        unreadable, // a band count or a value outside what the parameters hold
        valid
    };
    Status status = Status::none;
    int bands = 0;
    int32_t generation = 0;
    std::array<float, kEqFloats> values {};

    bool isValid() const noexcept { return status == Status::valid; }
};

// One live slot.
struct Instance
{
    int slot = -1;
    int32_t ownerId = 0;
    juce::String label;
    uint32_t spectrumTime = 0; // 0: no spectrum since the slot was claimed
    std::array<float, kPoints> spectrum {};
    Equaliser eq;
};

// The live slots in slot order.
std::vector<Instance> readInstances (const SpectraTable& table, uint32_t now);

// A slot's equaliser, read twice so that a block being rewritten is not taken for settings.
Equaliser readEqualiser (const SpectraSlot& slot);

// Whether bands bands of values hold only what the band parameters can take.
bool isValidEqualiser (const float* values, int bands);

// Tells every instance that a viewer watches, so that they publish their spectra.
void stampReader (SpectraTable& table, uint32_t now);

// Asks an instance for new equaliser settings: the whole block, then the generation. Only while
// the slot is live and still owned by ownerId, so that a request never reaches an instance that
// took over the slot. Returns whether it was written.
bool writeRequest (SpectraTable& table, int slot, int32_t ownerId, const float* values, uint32_t now);
} // namespace ViewerTable
} // namespace tv
