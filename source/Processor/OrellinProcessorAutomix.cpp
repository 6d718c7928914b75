#include "Processor/OrellinProcessor.h"

namespace
{
// Fingerprint mismatches a locked slot rides out before it is dropped: torn reads and blocks
// that the companion analysed with another split must not make the weight jump.
constexpr int kMismatchGrace = 40;
// Consecutive blocks that must find the same slot before it is taken.
constexpr int kConfirmBlocks = 3;
constexpr uint32_t kFullGain = 65535;
// Instances step the automix switch every 100 ms; a step this recent means others share the switch
// (with room for a message thread that a host keeps busy for a while).
constexpr uint32_t kAmxOthersMs = 2000;
} // namespace

void OrellinProcessor::lookupAutomixSlot (const juce::AudioBuffer<float>& buffer) noexcept
{
    slotGain = 1.0f;
    automixWeight = 1.0f;
    slotDelay = 0;

    if (read (raw.amx, 1.0f) >= 0.5f)
    {
        automixStatus.exchange (0);
        return;
    }

    int status = 3;
    int use = -1;
    // Null also when another program broke the table: no slot until the message thread reopens it.
    auto* table = micTable.get();
    if (table == nullptr)
    {
        automixStatus.exchange (status);
        return;
    }

    const uint32_t now = tv::nowMs();
    const int32_t key = grInfo.channelKey.load (std::memory_order_relaxed);

    if (key != 0)
        for (int s = 0; s < tv::MicTable::kSlots && use < 0; ++s)
            if (tv::loadShared (table->channelKey[s]) == key && tv::isFresh (*table, s, now))
            {
                use = s;
                status = 1;
            }

    if (use < 0)
    {
        const uint32_t print =
            buffer.getNumChannels() > 0 ? tv::audioFingerprint (buffer.getReadPointer (0), buffer.getNumSamples()) : 0u;

        if (lockedSlot >= 0)
        {
            if (tv::isFresh (*table, lockedSlot, now))
            {
                status = 2;
                if (print == 0 || print == tv::loadShared (table->micPrint[lockedSlot]))
                {
                    if (print != 0)
                        mismatchCount = 0;
                    use = lockedSlot;
                }
                else if (mismatchCount++ < kMismatchGrace)
                    use = lockedSlot;
                else
                {
                    lockedSlot = -1;
                    candidateCount = 0;
                    mismatchCount = 0;
                    status = 3;
                }
            }
            else
            {
                lockedSlot = -1;
                candidateCount = 0;
            }
        }

        if (use < 0 && print != 0)
        {
            int found = -1;
            for (int s = 0; s < tv::MicTable::kSlots && found < 0; ++s)
                if (tv::isFresh (*table, s, now) && tv::loadShared (table->micPrint[s]) == print)
                    found = s;

            if (found < 0)
                candidateCount = 0;
            else if (found == candidateSlot)
            {
                if (candidateCount++ >= kConfirmBlocks - 1)
                {
                    lockedSlot = found;
                    mismatchCount = 0;
                    status = 2;
                    use = found;
                }
            }
            else
            {
                candidateSlot = found;
                candidateCount = 1;
            }
        }
    }

    if (use >= 0)
    {
        tv::storeShared (table->micSeen[use], now);
        slotDelay = std::max (tv::loadShared (table->micDelay[use]), 0);
        // A companion that writes more than full scale gets full scale: the weight never amplifies.
        slotGain = float (std::min (tv::loadShared (table->micGain[use]), kFullGain)) / float (kFullGain);
        if (read (raw.thrbyp, 0.0f) < 0.5f)
            automixWeight = slotGain;
    }

    automixStatus.exchange (status);
}

void OrellinProcessor::syncAutomix()
{
    micTable.reopenIfBroken();
    auto* amx = state.getParameter ("amx");
    auto* table = micTable.get();
    if (amx == nullptr || table == nullptr)
        return;

    const uint32_t now = tv::nowMs();
    const int32_t on = amx->getValue() < 0.5f ? 1 : 0;
    const int32_t g = tv::loadShared (table->amxGeneration, std::memory_order_acquire);

    const auto publish = [&]
    {
        tv::storeShared (table->amxOn, on);
        amxLastGeneration = tv::incrementShared (table->amxGeneration);
        amxLastOn = on;
    };
    const auto shared = [&] { return tv::loadShared (table->amxOn) == 1 ? 1 : 0; }; // anything but 1 is "Off"
    const auto adopt = [&]
    {
        const int32_t d = shared();
        if (d != on)
            amx->setValueNotifyingHost (d == 1 ? 0.0f : 1.0f);
        amxLastOn = d;
        amxLastGeneration = g;
    };

    // A table mapped again after another program broke it may have started over from zeros: its
    // switch says nothing about what the user chose here.
    const uint32_t reopens = micTable.getReopenCount();
    const bool reopened = reopens != micTableReopens;
    micTableReopens = reopens;
    const bool restored = amxResync.exchange (false, std::memory_order_acquire);

    if (!amxInitialised)
    {
        // The first step. Every instance stamps the table at each step, so a recent stamp means that
        // others already share a switch; a new instance joins it, unless it was switched here since it
        // was made or restored (a change the others must hear of), or a restored session says
        // otherwise (its own value stays, unannounced). Alone, it leaves its own value in the table
        // for the instances that come after it.
        const bool othersHere = tv::ageMs (now, tv::loadShared (table->amxTime)) <= kAmxOthersMs;
        const bool changedHere = on != amxStartOn.load (std::memory_order_acquire);
        amxInitialised = true;
        if (changedHere || (!othersHere && shared() != on))
            publish();
        else if (othersHere && !restored && !reopened)
            adopt();
        else
        {
            amxLastOn = on;
            amxLastGeneration = g;
        }
    }
    else if (restored || reopened)
    {
        // A restored "amx" is this instance's new starting point, not a change to tell the others.
        amxLastOn = on;
        amxLastGeneration = g;
    }
    else if (on != amxLastOn)
        publish(); // switched in this instance
    else if (g != amxLastGeneration)
        adopt(); // switched elsewhere

    tv::storeShared (table->amxTime, now);
}
