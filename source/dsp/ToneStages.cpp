#include "dsp/ToneStages.h"

#include <algorithm>
#include <cmath>

namespace tv
{
float ToneStages::airCompensationDb (float airDb) noexcept
{
    if (airDb <= 6.0f)
        return 0.0f;
    if (airDb <= 8.0f)
        return -(airDb - 6.0f);
    return -2.0f - 0.8f * (airDb - 8.0f);
}

void ToneStages::prepare (double sampleRate) noexcept
{
    fs = sampleRate;
    cachedHighPass = -1.0f;
    cachedChest = cachedPresence = cachedAir = -100.0f;
    reset();
}

void ToneStages::reset() noexcept
{
    for (int c = 0; c < kChannels; ++c)
    {
        for (auto& s : highPass[size_t (c)])
            s.reset();
        for (auto& s : shelves[size_t (c)])
            s.reset();
    }
}

bool ToneStages::setHighPass (float hz) noexcept
{
    // NaN never equals anything, so a NaN on either side always redesigns.
    if (hz == cachedHighPass)
        return false;
    cachedHighPass = hz;
    // Two sections of a fourth-order Butterworth; the frequency range of the knob needs no limit.
    auto& first = highPass[0];
    first[0].highPass (fs, hz, 0.5412);
    first[1].highPass (fs, hz, 1.3066);
    for (int c = 1; c < kChannels; ++c)
        for (size_t k = 0; k < 2; ++k)
            highPass[size_t (c)][k].copyCoefficientsFrom (first[k]);
    return true;
}

bool ToneStages::setShelves (float chestDb, float presenceDb, float airDb) noexcept
{
    if (chestDb == cachedChest && presenceDb == cachedPresence && airDb == cachedAir)
        return false;
    cachedChest = chestDb;
    cachedPresence = presenceDb;
    cachedAir = airDb;

    auto& first = shelves[0];
    first[0].peaking (fs, 250.0, 1.0, -chestDb);
    first[1].peaking (fs, 3000.0, 0.8, presenceDb);
    first[2].highShelf (fs, 3300.0, airDb);
    first[3].highShelf (fs, std::min (0.45 * fs, 10000.0), airCompensationDb (airDb));
    for (int c = 1; c < kChannels; ++c)
        for (size_t k = 0; k < 4; ++k)
            shelves[size_t (c)][k].copyCoefficientsFrom (first[k]);
    return true;
}
} // namespace tv
