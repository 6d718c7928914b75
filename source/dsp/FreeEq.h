#pragma once

#include "dsp/Biquad.h"

#include <juce_core/juce_core.h>

namespace tv
{
// The equaliser's band shapes: one design function for the audio path and the graph alike.
struct FreeEq
{
    enum Type
    {
        bell = 0,
        lowShelf,
        highShelf,
        highPass,
        lowPass,
        air,
        numTypes
    };

    static constexpr int kMaxSections = 4;

    // High and low pass: several sections, no gain, never dynamic.
    static constexpr bool isPass (int type) noexcept { return type == highPass || type == lowPass; }

    // What a single-section band keeps so that a gain change costs one power and no trigonometry.
    struct GainDesign
    {
        int type = bell;
        double q = 1.0;
        Biquad::Trig trig;
        double tanHalf = 0.0; // "Air" only
    };

    // Writes 1 to 4 consecutive sections and returns how many. q is the quality of a bell and the
    // number of sections (slope) of a pass band; the shelves and "Air" ignore it. For a
    // single-section type the trigonometry is handed back through keep when it is given.
    static int design (Biquad* sections,
                       int type,
                       double sampleRate,
                       double freq,
                       double q,
                       double gainDb,
                       GainDesign* keep = nullptr) noexcept;

    // Designs the one section of a bell, shelf or "Air" band at a new gain from what design kept;
    // the coefficients equal those of design with the same inputs.
    static void designGain (Biquad& section, const GainDesign& kept, double gainDb) noexcept;

    // Number of sections a pass band of value q uses: q rounded half to even, clamped to 1..4.
    static int passSections (double q) noexcept;

    // Parameter id of a band field: band is zero-based, the id one-based ("fq" + 1 + "on").
    static juce::String pid (int band, const char* field, const juce::String& prefix = "fq");
};
} // namespace tv
