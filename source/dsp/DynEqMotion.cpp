// How the equaliser's bands move between settings: glides of the continuous values, crossfades
// for the switches.
#include "dsp/DynEq.h"

#include <algorithm>

namespace tv
{
namespace
{
int sectionsFor (int type, float q) noexcept { return FreeEq::isPass (type) ? FreeEq::passSections (q) : 1; }
} // namespace

void DynEq::planBand (int band) noexcept
{
    const auto bi = size_t (band);
    auto& s = block[bi];
    auto& m = motion[bi];
    const int count = sectionsFor (s.type, s.q);
    const bool pass = FreeEq::isPass (s.type);

    auto takeTargets = [&]
    {
        m.freq.jumpTo (s.freq);
        m.gainDb.jumpTo (s.gainDb);
        m.q.jumpTo (s.q);
        m.rangeDb.jumpTo (s.rangeDb);
    };
    auto publish = [&]
    {
        s.active = m.inPath;
        s.dynamic = m.inPath && m.designedDynamic;
    };

    // After reset the band starts at its settings, from rest.
    const bool fresh = designKey[bi][0] < 0.0f;
    if (fresh)
    {
        designKey[bi][0] = 0.0f;
        m.fadeLeft = 0;
        m.inPath = false;
        takeTargets();
    }

    // The same sections in the path carry on gliding to the new values.
    const bool sameShape = m.inPath && s.type == m.designedType && count == sectionCount[bi];
    if (sameShape && s.on)
    {
        m.freq.setTarget (s.freq);
        m.gainDb.setTarget (s.gainDb);
        m.q.setTarget (s.q);
        m.rangeDb.setTarget (s.rangeDb);
    }

    // A band with no range acts as a static one, and a static bell, shelf or "Air" band at 0 dB is
    // taken out of the path. A range or gain that glides through zero keeps the band as it is: only
    // one that rests there changes it, so that a ride across zero sounds as one glide.
    const bool dynamic = s.dynamicOn && (std::abs (s.rangeDb) > 0.05f || (m.inPath && m.rangeDb.moving()));
    const bool active = s.on && (dynamic || pass || std::abs (s.gainDb) > 0.02f || (m.inPath && m.gainDb.moving()));

    if (fresh)
    {
        m.inPath = active;
        m.designedType = s.type;
        m.designedDynamic = dynamic;
        clearBandStates (band);
        designNow (band);
        publish();
        return;
    }

    const bool switched =
        active != m.inPath
        || (active && (s.type != m.designedType || count != sectionCount[bi] || dynamic != m.designedDynamic));
    // A switch during a fade waits for its end: the old side has to be the sound that is playing.
    if (!switched || m.fadeLeft > 0)
    {
        publish();
        return;
    }

    // The old side plays the band as it sounds now.
    oldFilters[bi] = filters[bi];
    m.oldCount = m.inPath ? sectionCount[bi] : 0;
    m.fadeLeft = fadeLength;

    // The same shape changing only its mode carries its states and its glides on; any other new
    // design starts from rest at its settings, since the states of one shape mean nothing to
    // another.
    const bool keepsStates = sameShape && active;
    if (!keepsStates)
        for (auto& channel : filters[bi])
            for (auto& section : channel)
                section.reset();

    m.inPath = active;
    m.designedType = s.type;
    m.designedDynamic = dynamic;
    if (active)
    {
        if (!keepsStates)
            takeTargets();
        designNow (band);
    }
    publish();
}

void DynEq::designNow (int band) noexcept
{
    const auto bi = size_t (band);
    const auto& m = motion[bi];
    const float gain = m.gainDb.current + (m.designedDynamic ? m.rangeDb.current * amount[bi] : 0.0f);
    auto& f = filters[bi];
    const int count =
        FreeEq::design (f[0].data(), m.designedType, fs, m.freq.current, m.q.current, gain, &gainDesign[bi]);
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
        walkTo (b, numSamples);
        anyGliding = anyGliding || m.gliding();
    }
}

void DynEq::walkTo (int band, int numSamples) noexcept
{
    const auto bi = size_t (band);
    const Lanes inverse = Lanes::expand (1.0f / float (std::max (numSamples, 1)));
    for (int k = 0; k < sectionCount[bi]; ++k)
    {
        const auto index = size_t (firstStage[bi] + k);
        const auto& design = filters[bi][0][size_t (k)];
        const auto& stage = stages[index];
        auto& step = steps[index];
        step.b0 = (Lanes::expand (design.b0) - stage.b0) * inverse;
        step.b1 = (Lanes::expand (design.b1) - stage.b1) * inverse;
        step.b2 = (Lanes::expand (design.b2) - stage.b2) * inverse;
        step.a1 = (Lanes::expand (design.a1) - stage.a1) * inverse;
        step.a2 = (Lanes::expand (design.a2) - stage.a2) * inverse;
        walking[index] = true;
    }
    anyWalking = true;
}
} // namespace tv
