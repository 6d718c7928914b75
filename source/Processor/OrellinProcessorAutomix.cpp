#include "Processor/OrellinProcessor.h"

namespace
{
constexpr uint32_t kFreshMs = 400;
// Fingerprint mismatches a locked slot rides out before it is dropped: torn reads and blocks
// that the companion analysed with another split must not make the weight jump.
constexpr int kMismatchGrace = 40;
// Consecutive blocks that must find the same slot before it is taken.
constexpr int kConfirmBlocks = 3;
constexpr uint32_t kFullGain = 65535;

bool isFresh (const tv::MicTable& table, int s, uint32_t now) noexcept
{
    return now - tv::loadShared (table.micTime[s]) < kFreshMs;
}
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
            if (tv::loadShared (table->channelKey[s]) == key && isFresh (*table, s, now))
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
            if (isFresh (*table, lockedSlot, now))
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
                if (isFresh (*table, s, now) && tv::loadShared (table->micPrint[s]) == print)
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

    // A table mapped again after another program broke it may have started over from zeros: its
    // switch says nothing about what the user chose here.
    const uint32_t reopens = micTable.getReopenCount();
    const bool resync = amxResync.exchange (false) || reopens != micTableReopens;
    micTableReopens = reopens;
    if (!amxInitialised || resync)
    {
        // A fresh or just restored instance takes its own setting as the baseline.
        amxLastOn = on;
        amxLastGeneration = g;
        amxInitialised = true;
    }
    else if (on != amxLastOn)
    {
        tv::storeShared (table->amxOn, on);
        amxLastGeneration = tv::incrementShared (table->amxGeneration);
        amxLastOn = on;
    }
    else if (g != amxLastGeneration)
    {
        // Another instance switched: anything but 1 in the table reads as "Off".
        const int32_t d = tv::loadShared (table->amxOn) == 1 ? 1 : 0;
        if (d != on)
            amx->setValueNotifyingHost (d == 1 ? 0.0f : 1.0f);
        amxLastOn = d;
        amxLastGeneration = g;
    }

    tv::storeShared (table->amxTime, now);
}
