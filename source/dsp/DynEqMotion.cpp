// How the equaliser's bands move between settings: glides of the continuous values, crossfades
// for the switches.
#include "dsp/DynEq.h"

#include <algorithm>

namespace tv
{
namespace
{
int sectionsFor (int type, float q) noexcept
{
    return type == FreeEq::highPass || type == FreeEq::lowPass ? FreeEq::passSections (q) : 1;
}
} // namespace

void DynEq::planBand (int band) noexcept
{
    const auto bi = size_t (band);
    const auto& s = block[bi];
    auto& m = motion[bi];
    const int count = sectionsFor (s.type, s.q);

    auto takeTargets = [&]
    {
        m.freq.jumpTo (s.freq);
        m.gainDb.jumpTo (s.gainDb);
        m.q.jumpTo (s.q);
        m.rangeDb.jumpTo (s.rangeDb);
    };

    // After reset the band starts at its settings, from rest.
    if (designKey[bi][0] < 0.0f)
    {
        designKey[bi][0] = 0.0f;
        m.fadeLeft = 0;
        m.inPath = s.active;
        m.designedType = s.type;
        m.designedDynamic = s.dynamic;
        takeTargets();
        clearBandStates (band);
        designNow (band);
        return;
    }

    const bool switched =
        s.active != m.inPath
        || (s.active && (s.type != m.designedType || count != sectionCount[bi] || s.dynamic != m.designedDynamic));
    if (!switched)
    {
        if (s.active)
        {
            m.freq.setTarget (s.freq);
            m.gainDb.setTarget (s.gainDb);
            m.q.setTarget (s.q);
            m.rangeDb.setTarget (s.rangeDb);
        }
        return;
    }

    // The old side plays the band as it sounds now (a fade still running is cut short).
    oldFilters[bi] = filters[bi];
    m.oldCount = m.inPath ? sectionCount[bi] : 0;
    m.fadeLeft = fadeLength;

    // The same shape changing only its mode carries its states on; any other new design starts
    // from rest, since the states of one shape mean nothing to another.
    const bool sameShape = m.inPath && s.active && s.type == m.designedType && count == sectionCount[bi];
    if (!sameShape)
        for (auto& channel : filters[bi])
            for (auto& section : channel)
                section.reset();

    m.inPath = s.active;
    m.designedType = s.type;
    m.designedDynamic = s.dynamic;
    if (s.active)
    {
        takeTargets();
        designNow (band);
    }
}

void DynEq::designNow (int band) noexcept
{
    const auto bi = size_t (band);
    const auto& s = block[bi];
    const auto& m = motion[bi];
    const float gain = m.gainDb.current + (s.dynamic ? m.rangeDb.current * amount[bi] : 0.0f);
    auto& f = filters[bi];
    const int count = FreeEq::design (f[0].data(), s.type, fs, m.freq.current, m.q.current, gain, &gainDesign[bi]);
    for (int k = 0; k < count; ++k)
        f[1][size_t (k)].copyCoefficientsFrom (f[0][size_t (k)]);
    sectionCount[bi] = count;
    appliedGainDb[bi] = gain;
}

void DynEq::glideBands (int numSamples) noexcept
{
    anyGliding = false;
    for (int b = 0; b < kBands; ++b)
    {
        const auto bi = size_t (b);
        auto& m = motion[bi];
        if (!m.gliding() || firstStage[bi] < 0)
            continue;
        for (auto* ramp : { &m.freq, &m.gainDb, &m.q, &m.rangeDb })
            ramp->skip (numSamples);
        designNow (b);
        for (int k = 0; k < sectionCount[bi]; ++k)
            setStageCoefficients (stages[size_t (firstStage[bi] + k)], filters[bi][0][size_t (k)]);
        anyGliding = anyGliding || m.gliding();
    }
}
} // namespace tv
