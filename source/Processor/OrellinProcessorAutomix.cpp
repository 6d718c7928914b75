#include "Processor/OrellinProcessor.h"

void OrellinProcessor::lookupAutomixSlot (const juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ignoreUnused (buffer);
    slotGain = 1.0f;
    automixWeight = 1.0f;
    slotDelay = 0;
    // No mic table is mapped yet: with "Automix Sync" on, no slot can be found.
    automixStatus.exchange (read (raw.amx, 1.0f) >= 0.5f ? 0 : 3);
}
