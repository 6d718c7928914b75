/*
 * Turns the shared table's slots into plain copies the viewer can use, and writes back its reader
 * stamp and equaliser requests. readInstances() skips slots that are not live, bounds the levels
 * and takes each equaliser through readEqualiser(), which classifies it with isValidEqualiser().
 */
#include "viewer/ViewerTable.h"

#include "dsp/DynEq.h"
#include "share/SlotReading.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tv::ViewerTable
{
namespace
{
// Clamping alone would let NaN through. Infinity of either sign also becomes the floor, not the
// ceiling.
float shownLevel (float db) noexcept { return std::isfinite (db) ? std::clamp (db, kFloorDb, kCeilingDb) : kFloorDb; }
} // namespace

bool isValidEqualiser (const float* values, int bands)
{
    // The count is checked before it bounds the loop, so a wild number from the table cannot lead
    // past the block.
    if (bands < 1 || bands > SpectraSlot::kMaxBands)
        return false;
    for (int b = 0; b < bands; ++b)
        for (int k = 0; k < kBandFields; ++k)
        {
            const float v = values[b * kBandFields + k];
            const auto range = DynEq::bandFieldRange (k);
            if (!std::isfinite (v) || v < range.getStart() || v > range.getEnd())
                return false;
        }
    return true;
}

Equaliser readEqualiser (const SpectraSlot& slot)
{
    Equaliser eq;
    eq.generation = loadShared (slot.eqGeneration, std::memory_order_acquire);
    eq.bands = loadShared (slot.eqBands);
    loadSharedBlock (slot.eqPublished, eq.values.data(), kEqFloats);

    std::array<float, kEqFloats> again {};
    loadSharedBlock (slot.eqPublished, again.data(), kEqFloats);
    // Values are compared along with generation and count, so a block that moved between the reads
    // is caught even if its generation stood still. Comparing bytes lets a NaN equal itself: a
    // steady NaN ends as unreadable instead of changing for ever.
    const bool steady = loadShared (slot.eqGeneration, std::memory_order_acquire) == eq.generation
                        && loadShared (slot.eqBands) == eq.bands
                        && std::equal (again.begin(),
                                       again.end(),
                                       eq.values.begin(),
                                       [] (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; });
    if (!steady)
        eq.status = Equaliser::Status::changing;
    else if (eq.bands == 0)
        eq.status = Equaliser::Status::none;
    else
        eq.status =
            isValidEqualiser (eq.values.data(), eq.bands) ? Equaliser::Status::valid : Equaliser::Status::unreadable;
    return eq;
}

std::vector<Instance> readInstances (const SpectraTable& table, uint32_t now)
{
    std::vector<Instance> live;
    for (int i = 0; i < SpectraTable::kSlots; ++i)
    {
        const auto& s = table.slots[i];
        if (!isLive (s, now))
            continue;
        Instance in;
        in.slot = i;
        in.ownerId = loadShared (s.ownerId);
        in.label = readSlotLabel (s);
        in.spectrumTime = loadShared (s.spectrumTime, std::memory_order_acquire);
        loadSharedBlock (s.spectrum, in.spectrum.data(), kPoints);
        for (auto& level : in.spectrum)
            level = shownLevel (level);
        in.eq = readEqualiser (s);
        live.push_back (std::move (in));
    }
    return live;
}

void stampReader (SpectraTable& table, uint32_t now) { storeShared (table.readerTime, now); }

// values must hold kEqFloats floats, whatever number of bands is in use.
bool writeRequest (SpectraTable& table, int slot, int32_t ownerId, const float* values, uint32_t now)
{
    if (slot < 0 || slot >= SpectraTable::kSlots)
        return false;
    auto& s = table.slots[slot];
    if (ownerId == 0 || loadShared (s.ownerId) != ownerId || !isLive (s, now))
        return false;
    // The values go in before the count moves; the other way round, an instance that saw the new
    // count could still read the old block.
    storeSharedBlock (s.eqRequest, values, kEqFloats);
    incrementShared (s.requestGeneration);
    return true;
}
} // namespace tv::ViewerTable
