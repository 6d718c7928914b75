#pragma once

#include "companion/AutomixCompanion.h"

#include <memory>
#include <vector>

namespace tv::test
{
// A group of companions with a mic table of its own, run in lock step over whole tracks: every
// microphone measures a block, then every microphone decides and writes its slot.
struct AutomixScene
{
    AutomixGroup group;
    MicSlotClaims claims;
    MicTable table {};
    std::vector<std::unique_ptr<AutomixCompanion>> mics;

    AutomixScene (int count, double sampleRate)
    {
        for (int m = 0; m < count; ++m)
        {
            mics.push_back (std::make_unique<AutomixCompanion> (group, claims, &table));
            mics.back()->prepare (sampleRate);
        }
    }

    void block (const std::vector<const float*>& channel0, int n)
    {
        const uint32_t now = nowMs();
        for (size_t m = 0; m < mics.size(); ++m)
            mics[m]->measure (&channel0[m], 1, n, now);
        for (size_t m = 0; m < mics.size(); ++m)
            mics[m]->writeSlot (channel0[m], n, mics[m]->decide (n, now), now);
    }

    // The weight of every microphone after every block: weights[m][b].
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& tracks, int blockSize)
    {
        const int length = int (tracks[0].size());
        std::vector<std::vector<float>> weights (mics.size());
        for (int pos = 0; pos < length; pos += blockSize)
        {
            const int n = std::min (blockSize, length - pos);
            std::vector<const float*> at;
            for (const auto& t : tracks)
                at.push_back (t.data() + pos);
            block (at, n);
            for (size_t m = 0; m < mics.size(); ++m)
                weights[m].push_back (mics[m]->shownWeight.load());
        }
        return weights;
    }
};
} // namespace tv::test
