/*
 * Keeps one track per live instance from tick to tick and works out equaliser matches from what
 * the tracks have gathered. refresh() rebuilds the track list from the table, moving known tracks
 * over by owner id, and hands each new spectrum to takeSpectrum(), which feeds the slow and
 * long-term averages. matchProblem() and proposeMatch() then read those averages for the selected
 * and reference owners. A proposal is only returned: nothing here writes to the table.
 */
#include "viewer/ViewerModel.h"

#include "share/CoarseSpectrum.h"

#include <algorithm>
#include <cmath>

namespace tv
{
namespace
{
// Bands past the eighth are not offered to a match, even when the instance publishes more.
constexpr int kShownBands = 8;

// Levels are averaged as power, not as decibels: the even mean of 0 dB and -20 dB is 0.505 in
// power, about -3 dB, not -10 dB. The tiny term in toDb keeps the logarithm finite at zero power.
double toPower (float db) { return std::pow (10.0, double (db) / 10.0); }
float toDb (double power) { return float (10.0 * std::log10 (power + 1.0e-30)); }
} // namespace

const ViewerModel::Track* ViewerModel::find (int32_t ownerId) const
{
    // Owner id 0 means none, so it finds nothing even if a track carried it.
    for (const auto& t : list)
        if (t.ownerId == ownerId && ownerId != 0)
            return &t;
    return nullptr;
}

void ViewerModel::setHidden (int32_t ownerId, bool hidden)
{
    for (auto& t : list)
        if (t.ownerId == ownerId)
            t.hidden = hidden;
}

int ViewerModel::freeColour (const std::vector<Track>& taken) const
{
    const auto uses = [] (const std::vector<Track>& tracks, int c)
    { return std::any_of (tracks.begin(), tracks.end(), [c] (const Track& t) { return t.colour == c; }); };
    for (int c = 0; c < kColours; ++c)
        if (!uses (list, c) && !uses (taken, c))
            return c;
    // With the eight colours in use they repeat: a ninth track, with eight taken, gets 8 % 8 = 0.
    return int (taken.size()) % kColours;
}

void ViewerModel::refresh (const SpectraTable& table, uint32_t now)
{
    const auto live = ViewerTable::readInstances (table, now);

    std::vector<Track> next;
    next.reserve (live.size());
    for (const auto& in : live)
    {
        auto old = std::find_if (list.begin(), list.end(), [&in] (const Track& t) { return t.ownerId == in.ownerId; });
        Track track;
        if (old != list.end())
            track = std::move (*old);
        else
        {
            track.ownerId = in.ownerId;
            // The old list still counts here, as moving a track out leaves its colour number
            // behind. A newcomer therefore avoids the colours of old tracks not yet reached and of
            // those just gone.
            track.colour = freeColour (next);
        }
        track.slot = in.slot;
        track.label = in.label;

        // A read caught in a rewrite keeps the last steady equaliser, so the next steady read is
        // compared with that one.
        if (in.eq.status != ViewerTable::Equaliser::Status::changing)
        {
            // The sound changed with the equaliser: the long-term average starts again.
            if (track.eq.status != in.eq.status || track.eq.generation != in.eq.generation)
            {
                track.longTerm.reset();
                track.settleUntil = now + kSettleMs;
            }
            track.eq = in.eq;
        }
        takeSpectrum (track, in, now);
        next.push_back (std::move (track));
    }
    // The new list must be in place before the clean-up below, because find() searches it to tell
    // which owners are gone.
    list = std::move (next);

    for (auto it = undoable.begin(); it != undoable.end();)
        it = find (it->first) == nullptr ? undoable.erase (it) : std::next (it);
    if (find (selected) == nullptr)
        selected = 0;
    if (find (reference) == nullptr)
        reference = 0;
}

void ViewerModel::takeSpectrum (Track& track, const ViewerTable::Instance& in, uint32_t now)
{
    // The viewer may tick faster than spectra arrive; taking the same stamp twice would count one
    // spectrum as two frames of the average.
    if (in.spectrumTime == 0 || in.spectrumTime == track.spectrumTime)
        return;
    const double seconds =
        track.hasSpectrum ? std::clamp ((in.spectrumTime - track.spectrumTime) / 1000.0, 0.0, 1.0) : kSlowSeconds;
    // The weight follows the time between spectra: 50 ms gives 1 - exp(-0.05 / 4), about 0.012. A
    // gap counts as one second at most, and the first spectrum is taken over whole.
    const double alpha = 1.0 - std::exp (-seconds / kSlowSeconds);
    for (int i = 0; i < kPoints; ++i)
    {
        const float level = in.spectrum[size_t (i)];
        auto& slow = track.slow[size_t (i)];
        slow = track.hasSpectrum ? toDb (toPower (slow) + alpha * (toPower (level) - toPower (slow))) : level;
    }
    track.live = in.spectrum;
    track.spectrumTime = in.spectrumTime;
    track.hasSpectrum = true;
    // The signed difference survives the clock's wrap. A change seen at 1000 settles until 1300:
    // at 1280 the result is -20 and the spectrum stays out.
    if (int32_t (now - track.settleUntil) >= 0)
        track.longTerm.add (in.spectrum.data());
}

juce::String ViewerModel::matchProblem() const
{
    const auto* own = find (selected);
    const auto* ref = find (reference);
    if (ref == nullptr)
        return "Choose a reference first";
    if (own == nullptr || own == ref)
        return "Choose an instance other than the reference";
    if (!own->eq.isValid())
        return "The instance's equaliser cannot be read";
    bool anyFree = false;
    for (int b = 0; b < std::min (own->eq.bands, kShownBands); ++b)
        anyFree = anyFree || !(own->eq.values[size_t (b * ViewerTable::kBandFields)] > 0.5f);
    if (!anyFree)
        return "The instance has no unused band";
    if (own->longTerm.frames() < kMinMatchFrames || ref->longTerm.frames() < kMinMatchFrames)
        return "Listening: both need a few seconds of sound";
    return {};
}

std::optional<ViewerModel::Proposal> ViewerModel::proposeMatch (const EqMatch::Options& options) const
{
    // This check also guarantees that both find() calls below return a track and that a free band
    // exists.
    if (matchProblem().isNotEmpty())
        return std::nullopt;
    const auto& own = *find (selected);
    const auto& ref = *find (reference);

    std::vector<int> freeBands;
    for (int b = 0; b < std::min (own.eq.bands, kShownBands); ++b)
        if (!(own.eq.values[size_t (b * ViewerTable::kBandFields)] > 0.5f))
            freeBands.push_back (b);

    std::array<float, kPoints> ownDb {}, refDb {};
    own.longTerm.average (ownDb.data());
    ref.longTerm.average (refDb.data());

    Proposal p;
    p.ownerId = own.ownerId;
    p.slot = own.slot;
    p.before = own.eq.values;
    p.values = own.eq.values;
    p.bands = EqMatch::fit (ownDb.data(), refDb.data(), int (freeBands.size()), options);
    for (size_t k = 0; k < p.bands.size(); ++k)
    {
        // Fitted band k goes to the k-th free band: with bands 0 and 2 of four in use, freeBands
        // is {1, 3} and the second fit lands in band 3. This relies on fit() returning no more
        // bands than it was offered.
        const auto& band = p.bands[k];
        float* v = p.values.data() + freeBands[k] * ViewerTable::kBandFields;
        v[0] = 1.0f;
        v[1] = float (band.freq);
        v[2] = float (band.gainDb);
        v[3] = float (band.q);
        v[4] = 0.0f;
        v[5] = float (band.type);
    }
    return p;
}

// Hands out a copy and keeps the entry; forgetMatch() is what drops it.
std::optional<ViewerModel::Values> ViewerModel::undoValues (int32_t ownerId) const
{
    const auto it = undoable.find (ownerId);
    if (it == undoable.end())
        return std::nullopt;
    return it->second;
}
} // namespace tv
