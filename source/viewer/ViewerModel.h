#pragma once

#include "dsp/EqMatch.h"
#include "dsp/LongTermSpectrum.h"
#include "viewer/ViewerTable.h"

#include <map>
#include <optional>
#include <vector>

namespace tv
{
// What the viewer knows about the instances it shows, apart from any window: one track per live
// slot with its colour, its live spectrum, a slow average of a few seconds beside it and the
// long-term average that mic matching fits; which instance is chosen and which is the reference;
// and the matches that can be undone. Instances are told apart by their owner id, so a slot that
// changes hands starts a new track.
class ViewerModel
{
public:
    static constexpr int kPoints = ViewerTable::kPoints;
    static constexpr int kColours = 8;
    static constexpr double kSlowSeconds = 4.0;
    // About two seconds of sound at the instances' twenty spectra a second.
    static constexpr int kMinMatchFrames = 40;
    // After an instance's equaliser changes, its spectra still hold sound from before for a
    // transform's length; they stay out of the long-term average this long.
    static constexpr uint32_t kSettleMs = 300;

    using Values = std::array<float, ViewerTable::kEqFloats>;

    struct Track
    {
        int slot = -1;
        int32_t ownerId = 0;
        juce::String label;
        int colour = 0;
        bool hidden = false;
        bool hasSpectrum = false;
        uint32_t spectrumTime = 0;
        std::array<float, kPoints> live {}, slow {};
        LongTermSpectrum longTerm;
        uint32_t settleUntil = 0;
        ViewerTable::Equaliser eq; // the last steady read
    };

    struct Proposal
    {
        int32_t ownerId = 0;
        int slot = -1;
        std::vector<EqMatch::Band> bands;
        Values before {}, values {};
    };

    // Takes in the table as it is now. Call at every tick.
    void refresh (const SpectraTable& table, uint32_t now);

    const std::vector<Track>& tracks() const noexcept { return list; }
    const Track* find (int32_t ownerId) const;
    void setHidden (int32_t ownerId, bool hidden);

    int32_t selected = 0;  // owner id of the chosen instance, 0 for none
    int32_t reference = 0; // owner id of the reference, 0 for none

    // Why "Match to reference" cannot run now; empty when it can.
    juce::String matchProblem() const;
    // The chosen instance's equaliser with its unused bands set to match the reference.
    std::optional<Proposal> proposeMatch (const EqMatch::Options& options = {}) const;

    // Remembers what an applied match replaced, until it is undone or the instance goes.
    void rememberMatch (const Proposal& applied) { undoable[applied.ownerId] = applied.before; }
    std::optional<Values> undoValues (int32_t ownerId) const;
    void forgetMatch (int32_t ownerId) { undoable.erase (ownerId); }

private:
    void takeSpectrum (Track& track, const ViewerTable::Instance& in, uint32_t now);
    // The first colour no track uses, among those kept from the last refresh and those taken.
    int freeColour (const std::vector<Track>& taken) const;

    std::vector<Track> list;
    std::map<int32_t, Values> undoable;
};
} // namespace tv
