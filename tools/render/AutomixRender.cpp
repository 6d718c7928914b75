/*
 * Computes the automix weights of a whole segment at once and hands each one to its instance just
 * before the matching block runs. attach puts one shared object behind three plan hooks:
 * makeProcessor sets the key, beforeSegment calls segment, which fills weights and firstChannels,
 * and beforeBlock calls block, which reads them. segment must therefore finish before any instance
 * starts on that segment. From then on block uses only its own instance's entries in these lists,
 * so instances can run on separate threads.
 */
#include "AutomixRender.h"

#include "Processor/OrellinProcessor.h"

#include <atomic>

namespace tv::render
{
namespace
{
// One table, one process: the slots and the keys are handed out across every file of the run.
MicSlotClaims& runClaims()
{
    static MicSlotClaims claims;
    return claims;
}

int32_t nextKey()
{
    static std::atomic<int32_t> key { 0x4f520000 };
    // Incremented atomically, so renders set up on different threads would still get distinct
    // keys.
    return ++key;
}
} // namespace

AutomixRender::AutomixRender (const std::vector<std::vector<int>>& instanceChannels, int block) :
    channels (instanceChannels), blockSize (std::max (block, 1))
{
    for (size_t i = 0; i < channels.size(); ++i)
    {
        auto& c = *companions.emplace_back (std::make_unique<AutomixCompanion> (group, runClaims(), micTable().get()));
        c.channelKey = keys.emplace_back (nextKey());
    }
    weights.resize (channels.size());
    processors.resize (channels.size(), nullptr);
}

AutomixRender::~AutomixRender()
{
    for (auto& c : companions)
        c->retire();
}

void AutomixRender::attach (ChannelPlan& plan)
{
    const auto self = std::make_shared<AutomixRender> (plan.instances, plan.blockSize);

    auto make = std::move (plan.makeProcessor);
    plan.makeProcessor = [self, make] (int instance)
    {
        auto processor = make (instance);
        if (auto* orellin = dynamic_cast<OrellinProcessor*> (processor.get()))
        {
            auto* amx = orellin->state.getParameter ("amx");
            amx->setValueNotifyingHost (amx->convertTo0to1 (0.0f)); // "On"
            // Stored before the processor is handed back, so the key is in place before its first
            // block.
            orellin->grInfo.channelKey.store (self->keys[size_t (instance)]);
        }
        self->processors[size_t (instance)] = processor.get();
        return processor;
    };

    auto before = std::move (plan.beforeBlock);
    plan.beforeBlock = [self, before] (int instance, juce::AudioProcessor& processor, juce::int64 position, int wanted)
    {
        // The slot is written first: the wrapped hook may shorten the block, but it does not move
        // its start.
        self->block (instance, position);
        return before ? before (instance, processor, position, wanted) : wanted;
    };

    auto segmentHook = std::move (plan.beforeSegment);
    plan.beforeSegment = [self, segmentHook] (const juce::AudioBuffer<float>& input, juce::int64 position)
    {
        self->segment (input, position);
        if (segmentHook)
            segmentHook (input, position);
    };
}

void AutomixRender::segment (const juce::AudioBuffer<float>& input, juce::int64 position)
{
    // makeProcessor has to have run for the instances by now; the rate of the first one stands for
    // all.
    if (!prepared && !processors.empty() && processors[0] != nullptr)
    {
        for (auto& c : companions)
            c->prepare (processors[0]->getSampleRate());
        prepared = true;
    }
    segmentStart = position;
    segmentLength = input.getNumSamples();
    const int instances = int (channels.size());
    firstChannels.setSize (instances, segmentLength, false, false, true);
    std::vector<const float*> mine;
    for (int i = 0; i < instances; ++i)
    {
        // Copied because input belongs to the caller, while block reads these samples later, just
        // before each instance runs.
        firstChannels.copyFrom (i, 0, input, channels[size_t (i)][0], 0, segmentLength);
        weights[size_t (i)].clear();
    }

    // Every companion measures a block, then every companion decides: the group as a host would
    // see it if all tracks were processed at once.
    const uint32_t now = nowMs();
    // 1200 frames in blocks of 512 give three weights per instance, the last for 176 frames.
    for (int at = 0; at < segmentLength; at += blockSize)
    {
        const int n = std::min (blockSize, segmentLength - at);
        for (int i = 0; i < instances; ++i)
        {
            const auto& take = channels[size_t (i)];
            mine.clear();
            for (int c : take)
                mine.push_back (input.getReadPointer (c, at));
            companions[size_t (i)]->measure (mine.data(), int (mine.size()), n, now);
        }
        for (int i = 0; i < instances; ++i)
            weights[size_t (i)].push_back (companions[size_t (i)]->decide (n, now));
    }
}

void AutomixRender::block (int instance, juce::int64 position)
{
    // Blocks outside the current segment (the noise reducer's learning pass before the render) get
    // no slot: the instance runs them at full weight, as an instance without a mixer does.
    const auto offset = position - segmentStart;
    if (segmentStart < 0 || offset < 0 || offset >= segmentLength)
        return;
    const int at = int (offset);
    const int n = std::min (blockSize, segmentLength - at);
    // A block that starts off the grid takes the weight of the grid block it starts in: offset
    // 1300 with blocks of 512 uses w[2].
    const auto& w = weights[size_t (instance)];
    companions[size_t (instance)]->writeSlot (firstChannels.getReadPointer (instance, at),
                                              n,
                                              w[std::min (size_t (at / blockSize), w.size() - 1)],
                                              nowMs());
}
} // namespace tv::render
