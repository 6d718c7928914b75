#pragma once

#include "companion/AutomixGroup.h"
#include "companion/AutomixLaw.h"

#include <atomic>
#include <cstdint>

namespace tv
{
// One microphone of the automix: sits directly before an instance of the plug-in on the same
// track, joins its group, serves one mic-table slot and, every block, writes into it the audio
// fingerprint of its channel 0 (the very block the instance is about to receive), the weight of
// the group's law, the delay and the time. Everything runs on the audio thread without locks or
// allocation; the values for an editor are atomics.
class AutomixCompanion
{
public:
    AutomixCompanion (AutomixGroup& group, MicSlotClaims& claims, MicTable* table);
    ~AutomixCompanion();

    AutomixCompanion (const AutomixCompanion&) = delete;
    AutomixCompanion& operator= (const AutomixCompanion&) = delete;

    // The delay written into micDelay: the plug-in's compressor sees a block's audio one noise
    // reducer frame after its input, so the weight of that block is due one frame later; the
    // instance applies it 3 ms before that, opening the microphone just ahead of the word.
    static int weightDelayFor (double sampleRate) noexcept;

    void prepare (double sampleRate) noexcept;

    // The whole per-block job: measure, publish, decide, write the slot.
    void process (const float* const* channels, int numChannels, int numSamples) noexcept;

    // The pieces of process, for a caller that runs the whole group in lock step (a render):
    // every member measures, then every member decides and writes.
    void measure (const float* const* channels, int numChannels, int numSamples, uint32_t now) noexcept;
    float decide (int numSamples, uint32_t now) noexcept;
    // Claims a slot if needed and fills it for this block of channel 0 with the given weight.
    void writeSlot (const float* channel0, int numSamples, float weight, uint32_t now) noexcept;

    // Lets the slot go at once, stale, for a caller that knows no instance reads it any more (a
    // render between files). A removed plug-in just stops refreshing it.
    void retire() noexcept;

    // Written into the slot's channelKey column: 0 lets instances find the slot by fingerprint; a
    // caller that knows the instance's key can set it before processing starts.
    int32_t channelKey = 0;

    // For the editor (any thread).
    std::atomic<float> shownWeight { 1.0f };
    std::atomic<int> shownSlot { -1 };
    std::atomic<int> shownGroupSize { 0 };

private:
    bool stillOurs() const noexcept;

    AutomixGroup& group;
    MicSlotClaims& claims;
    MicTable* table;
    int member = -1;
    int slot = -1;
    AutomixLaw law;
    int32_t delay = 0;
    int groupSize = 1;
    // What we last wrote, to notice another process's companion writing the same slot.
    uint32_t lastTime = 0, lastPrint = 0;
};
} // namespace tv
