#pragma once

#include "Processor/VoiceEffect.h"
#include "dsp/BodyTracker.h"
#include "dsp/Compressor.h"
#include "dsp/Denoiser.h"
#include "dsp/DynEq.h"
#include "dsp/Enhancer.h"
#include "dsp/Scope.h"
#include "dsp/Tamer.h"
#include "dsp/ToneStages.h"
#include "share/GainReductionInfo.h"
#include "share/InstanceLink.h"
#include "share/SharedTables.h"
#include "share/SpectrumShare.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

// The plug-in: one instance per host track. Owns the parameters, the voice chain and the values it
// publishes for the editor and the host.
class OrellinProcessor : public tv::VoiceEffect, public juce::VST3ClientExtensions
{
public:
    explicit OrellinProcessor (const juce::AudioChannelSet& defaultLayout = juce::AudioChannelSet::stereo());
    ~OrellinProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    // Audio
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass, where a format calls it: the same latency-matched fade as "bypass".
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    const juce::String getName() const override { return "TV Orellin"; }
    juce::AudioProcessorEditor* createEditor() override;

    // "bypass" is the host's bypass, so that VST3 shows one bypass (LV2: see the definition).
    juce::AudioProcessorParameter* getBypassParameter() const override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    // Host extensions: the VST3 wrapper finds them on the processor itself and we hand them to
    // grInfo, which holds the channel identity and answers the gain-reduction queries.
    juce::VST3ClientExtensions* getVST3ClientExtensions() noexcept { return &grInfo; }
    int32_t queryIEditController (const Steinberg::TUID wanted, void** obj) override
    {
        return grInfo.queryIEditController (wanted, obj);
    }
    void setIComponentHandler (Steinberg::FUnknown* handler) override { grInfo.setIComponentHandler (handler); }

    // Parameter values as the audio path reads them, one pointer per id.
    struct RawValues
    {
        std::atomic<float>*harsh = nullptr, *harshbyp = nullptr, *harshhi = nullptr, *gain = nullptr, *hpf = nullptr,
        *nr = nullptr, *chest = nullptr, *pres = nullptr, *air = nullptr, *chestbyp = nullptr, *presbyp = nullptr,
        *airbyp = nullptr, *body = nullptr, *bodyv = nullptr, *bodybyp = nullptr, *thr = nullptr, *out = nullptr,
        *enh = nullptr, *bypass = nullptr, *nrbyp = nullptr, *amx = nullptr, *thrbyp = nullptr, *enhbyp = nullptr,
        *enhs = nullptr, *enhad = nullptr, *nrmode = nullptr;
    };

    // Reads a cached value; a missing parameter reads as its fallback.
    static float read (const std::atomic<float>* value, float fallback) noexcept
    {
        return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
    }

    juce::AudioProcessorValueTreeState state;

    // Audio path
    tv::DynEq dynEq;
    std::atomic<int> soloBand { -1 };
    tv::Scope scope;
    std::atomic<bool> eqOpen { true };

    std::atomic<float> compReductionDb { 0.0f };
    std::atomic<float> tamerReductionDb { 0.0f };
    std::atomic<float> harshnessDb { 0.0f };

    std::array<std::vector<float>, 2> dryDelay;
    int dryIndex = 0;
    juce::SmoothedValue<float> bypassRamp, enhAmountRamp, inputGainRamp, outputGainRamp;
    // The strip's settings that feed filter designs glide to new values (the frequencies in
    // octaves, the rest in dB); the tamer's switch fades its output in and out.
    struct Glides
    {
        tv::Ramp highPassOctaves, chestDb, presenceDb, airDb, bodyDb, bodyOctaves;
        tv::Ramp tamerPresence;
        bool fresh = true; // the next block takes the settings at once
    } glides;
    double sampleRate = 48000.0;
    std::array<Denoiser, 2> denoiser;

    RawValues raw;

    // Voice chain stages (both channels each; the compressor's detector is shared).
    tv::ToneStages tone;
    std::array<tv::BodyTracker, 2> body;
    tv::Compressor compressor;
    std::array<tv::Enhancer, 2> enhancer;
    std::array<tv::Tamer, 2> tamer;

    // Automix: the slot lookup sets these once per block (weight 1 and no delay without a slot).
    float slotGain = 1.0f;
    int slotDelay = 0;
    float automixWeight = 1.0f;
    std::atomic<int> automixStatus { 0 };

    // Sharing with other instances and hosts. Declared last: the spectrum publisher reads scope
    // and the reporter reads compReductionDb, so they must be built after and go before them.
    tv::SpectrumShare spectrumShare { scope, "Orellin" };
    std::unique_ptr<tv::InstanceLink> link;
    tv::GainReductionInfo grInfo;
    // Process-wide and never destroyed; its table is null while unusable (checked once per block).
    tv::SharedTable<tv::MicTable>& micTable;

    // The automix-sync step, run by the link's timer: keeps "amx" equal to the mic table's switch.
    void syncAutomix();

private:
    // One block of the chain; hostBypassed fades to the dry signal as "bypass" does.
    void processFrame (juce::AudioBuffer<float>& buffer, bool hostBypassed);

    // Sends every parameter's value to an LV2 host, which learns values only from change messages.
    void announceParametersToLv2Host();

    // Finds this instance's slot in the shared mic table and takes its weight for the block.
    void lookupAutomixSlot (const juce::AudioBuffer<float>& buffer) noexcept;

    // Sets the glides' targets from this block's settings; true when any of them moves.
    bool aimGlides (float bodyAmountDb, float bodyHz) noexcept;
    // Advances the moving glides by a run of samples and sends what they feed towards the designs
    // for the end of the run (at once for a run of none).
    void stepGlides (int samples) noexcept;

    // Clears every filter state, envelope and ring of the chain without allocating, so that a
    // non-finite value produced inside the chain cannot stay in its state.
    void resetChainState() noexcept;

    int reportedLatency = -1;

    // Automix slot lookup, audio thread only.
    int lockedSlot = -1;
    int candidateSlot = -1;
    int candidateCount = 0;
    int mismatchCount = 0;

    // Automix sync, message thread only. State restoring (on any thread) hands over the restored
    // "amx" (1 = On) as the instance's starting point and asks for a new baseline.
    bool amxInitialised = false;
    std::atomic<bool> amxResync { false };
    std::atomic<int32_t> amxStartOn { 0 };
    int32_t amxLastOn = 0;
    int32_t amxLastGeneration = 0;
    uint32_t micTableReopens = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrellinProcessor)
};
