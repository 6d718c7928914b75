#pragma once

// A spectra table in memory, with instances as a viewer meets them there.
#include "share/CoarseSpectrum.h"
#include "share/SharedTables.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace tv::test
{
struct FakeInstances
{
    std::unique_ptr<SpectraTable> table = std::make_unique<SpectraTable>();
    uint32_t now = 500000; // the instances' clock; beat() puts it on the machine's

    // A live instance with its label and eight unused bands published.
    void start (int slot, int32_t owner, const char* label)
    {
        auto& s = table->slots[slot];
        s.ownerId = owner;
        s.heartbeat = now;
        std::strncpy (s.label, label, SpectraSlot::kLabelBytes - 1);
        s.eqBands = 8;
        s.eqGeneration = 1;
        for (int b = 0; b < 8; ++b)
        {
            s.eqPublished[b * SpectraSlot::kBandFields + 1] = 1000.0f;
            s.eqPublished[b * SpectraSlot::kBandFields + 3] = 1.0f;
        }
    }

    // Every owner's tick on the machine's clock, as for a viewer that reads it.
    void beat()
    {
        now = nowMs();
        for (auto& s : table->slots)
            if (s.ownerId != 0)
                s.heartbeat = now;
    }

    // What an owner does when its equaliser changes.
    void publishBand (int slot, int band, std::array<float, SpectraSlot::kBandFields> values)
    {
        auto& s = table->slots[slot];
        std::memcpy (s.eqPublished + band * SpectraSlot::kBandFields, values.data(), sizeof (values));
        ++s.eqGeneration;
    }

    // An owner's tick with a new spectrum, stamped now: levelDb up to 1 kHz, then changing by
    // tiltDb per octave.
    void spectrum (int slot, float levelDb, float tiltDb)
    {
        auto& s = table->slots[slot];
        for (int i = 0; i < SpectraSlot::kSpectrumPoints; ++i)
        {
            const double octaves = std::log2 (CoarseSpectrum::pointFreq (i) / 1000.0);
            s.spectrum[i] = levelDb + float (octaves > 0.0 ? tiltDb * octaves : 0.0);
        }
        s.spectrumTime = now;
        s.heartbeat = now;
    }
};
} // namespace tv::test
