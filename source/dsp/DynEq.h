#pragma once

#include "dsp/Biquad.h"
#include "dsp/FreeEq.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

namespace tv
{
// The processing side of the eight-band free equaliser, each band optionally dynamic: its gain
// moves with the level in its own band. Both channels get the same bands through their own
// states. It also owns the solo audition filter the EQ graph switches on.
class DynEq
{
public:
    static constexpr int kBands = 8;
    static constexpr int kChannels = 2;
    // Dynamic gains and glides redesign once per sub-block; filters run a sub-block at a time and
    // walk their coefficients to each new design sample by sample.
    static constexpr int kSubBlock = 16;

    // The band fields attach looks up, in this order. "st" (a per-band placement) names no
    // parameter, so its pointer stays null and every band works on both channels alike.
    enum Field
    {
        fieldOn,
        fieldFreq,
        fieldGain,
        fieldQ,
        fieldBypass,
        fieldType,
        fieldDynamic,
        fieldRange,
        fieldThreshold,
        fieldAutoThreshold,
        fieldAttack,
        fieldRelease,
        fieldAutoRelease,
        fieldAutoAttack,
        fieldPlacement,
        kNumFields
    };
    static constexpr std::array<const char*, kNumFields> kFieldIds { "on",  "f",   "g",    "q",    "byp",
                                                                     "t",   "dyn", "rng",  "thr",  "athr",
                                                                     "att", "rel", "arel", "aatt", "st" };

    // Appends the equaliser's parameters: the global switch, then six fields per band, then the
    // eight dynamic fields per band.
    static void addParams (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                           const juce::String& idPrefix,
                           const juce::String& namePrefix);
    // The plain values a band field from "on" to "t" (fieldOn to fieldType) takes: its parameter's
    // range, a choice's indices. Empty for the other fields.
    static juce::Range<float> bandFieldRange (int field);

    // Looks up the band parameters; call from prepareToPlay.
    void attach (juce::AudioProcessorValueTreeState& state, const juce::String& idPrefix = "fq");
    // Takes the sample rate and clears every band, as after a fresh start.
    void prepare (double sampleRate);
    // Clears all filter and dynamic state and invalidates every design.
    void reset() noexcept;
    // Runs the bands over channels 0 and 1 of the block, in place: beginBlock, one processChunk
    // over the whole block, endBlock.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;
    // The same in pieces, for a caller that interleaves the equaliser with its own per-chunk work:
    // beginBlock reads the settings (false: no band sounds, skip the rest), processChunk runs the
    // next samples in place, endBlock keeps the states.
    bool beginBlock() noexcept;
    void processChunk (float* const* channels, int numChannels, int numSamples) noexcept;
    void endBlock (int numChannels) noexcept;
    // Plays only the part of the output that band soloBand (0..7) acts on; any other value ends
    // the audition, and the next one starts from cleared states.
    void processSolo (int soloBand, float* const* channels, int numChannels, int numSamples) noexcept;

    // Per-band meters, written by the audio thread once per block.
    std::array<std::atomic<float>, kBands> dynGainDb {};
    std::array<std::atomic<float>, kBands> dynLevelDb {};
    std::array<std::atomic<float>, kBands> dynThresholdDb {};

    // Parameter pointers; a missing one reads as the parameter's default.
    std::atomic<float>* eqBypass = nullptr;
    std::array<std::array<std::atomic<float>*, kNumFields>, kBands> params {};

    using Sections = std::array<Biquad, FreeEq::kMaxSections>;
    std::array<std::array<Sections, kChannels>, kBands> filters {};
    // The band as it sounded before a switch, played out during the crossfade to the new design.
    std::array<std::array<Sections, kChannels>, kBands> oldFilters {};
    std::array<std::array<Biquad, kChannels>, kBands> detectors {};
    std::array<int, kBands> sectionCount {};
    // A first value of -1 makes the next block start the band afresh at its settings, without a glide
    // or a crossfade (after prepare or reset).
    std::array<std::array<float, 6>, kBands> designKey {};
    // f, q and type of the last detector design.
    std::array<std::array<float, 3>, kBands> detectorKey {};
    std::array<float, kBands> peak {}, amount {}, slowAmount {}, averageDb {}, peakRelease {}, appliedGainDb {};
    std::array<int, kBands> averageCount {};
    double fs = 48000.0;

    // Solo audition
    std::array<Biquad, kChannels> solo {};
    bool soloFresh = false;

private:
    // One band's settings for the current block: what they ask for (on: switched on and not
    // bypassed; dynamicOn: "dyn" on a type that can be dynamic) and what the band does (active: in
    // the signal path; dynamic: its gain follows its detector).
    struct BandBlock
    {
        int type = FreeEq::bell;
        float freq = 1000.0f, gainDb = 0.0f, q = 1.0f, rangeDb = -6.0f, thresholdDb = -30.0f;
        bool on = false, dynamicOn = false, active = false, dynamic = false;
        bool autoThreshold = true, autoRelease = true;
    };

    // How a band moves between settings: its continuous values glide over 20 ms, redesigned per
    // sub-block while they move; a switch (on, bypass, type, slope, dynamic) crossfades over 10 ms
    // from the old sections to the new ones, both running. A switch that arrives during a fade waits
    // for it to end, so that every fade starts from the sound that is playing.
    struct Motion
    {
        Ramp freq, gainDb, q, rangeDb;
        int fadeLeft = 0;      // samples left of the crossfade
        int oldCount = 0;      // sections of the old side; 0 when it passed the signal
        bool inPath = false;   // the new side is the band's filter (otherwise it passes the signal)
        int designedType = -1; // the shape and mode the band's filters are designed for
        bool designedDynamic = false;
        bool gliding() const noexcept { return freq.moving() || gainDb.moving() || q.moving() || rangeDb.moving(); }
    };

    // A one-pole coefficient per sub-block, recomputed only when its time changes.
    struct TimeCoefficient
    {
        float ms = -1.0f, coef = 0.0f;
    };

    // The sample loops run on vectors holding both channels side by side (left, right, left,
    // right, ...): the filters carry one band section per vector, the detectors one band per
    // channel pair, so that several bands detect at once.
    using Lanes = juce::dsp::SIMDRegister<float>;
    static constexpr int kLanes = int (Lanes::size());
    static constexpr int kDetectorsPerVector = kLanes / kChannels;
    static_assert (kLanes % kChannels == 0 && kBands % kDetectorsPerVector == 0);

    struct LaneSection
    {
        Lanes b0, b1, b2, a1, a2, s1, s2;
    };
    // Per-sample coefficient steps of a section walking to its next design.
    struct LaneStep
    {
        Lanes b0, b1, b2, a1, a2;
    };

    void readBand (int band, bool eqOn) noexcept;
    void planBand (int band) noexcept;
    void designNow (int band) noexcept;
    void glideBands (int numSamples) noexcept;
    void designDetector (int band) noexcept;
    void updateDynamics (int band, float detectorPeak, bool publishMeters, int numSamples) noexcept;
    void clearBandStates (int band) noexcept;
    float subBlockCoefficient (TimeCoefficient& cache, float ms) const noexcept;
    void loadLanes() noexcept;
    void storeLanes (int numChannels) noexcept;
    void runStages (int numSamples) noexcept;
    void runStagesMoving (int numSamples) noexcept;
    void runSpan (int first, int count, float* samples, int numSamples) noexcept;
    void walkTo (int band, int numSamples) noexcept;
    void runDetectors (int numSamples, int numChannels, bool firstSubBlock) noexcept;
    void setStageCoefficients (LaneSection& stage, const Biquad& section) noexcept;

    std::array<BandBlock, kBands> block {};
    std::array<Motion, kBands> motion {};
    int fadeLength = 480;
    std::array<FreeEq::GainDesign, kBands> gainDesign {};
    std::array<TimeCoefficient, kBands> attackCoef {}, releaseCoef {}, slowReleaseCoef {};
    float subBlockMs = 16000.0f / 48000.0f;
    float rise200 = 0.0f, averageRate = 0.0f;
    std::array<float, 3> soloKey {};

    // The block's filter sections in processing order (then the old sections of fading bands),
    // its detectors, and one sub-block of samples, as vectors.
    static constexpr int kOldStages = kBands * FreeEq::kMaxSections;
    std::array<LaneSection, 2 * kOldStages> stages {};
    std::array<LaneStep, kOldStages> steps {};
    std::array<int, kBands> firstStage {}, oldFirstStage {};
    // Stages that walk to a new design during the current sub-block; the others' steps are zero.
    std::array<bool, kOldStages> walking {};
    int numStages = 0;
    bool anyFading = false, anyGliding = false, anyWalking = false, firstSubBlock = true;
    // Only the vectors that hold a dynamic band run: they are packed at the front of detectorLanes,
    // and detectorSlot gives each group of bands its vector there (-1: none this block).
    std::array<LaneSection, kBands / kDetectorsPerVector> detectorLanes {};
    std::array<int, kBands / kDetectorsPerVector> detectorSlot {};
    int numDetectorVectors = 0;
    alignas (Lanes) std::array<float, kSubBlock * kLanes> io {}, held {};
};
} // namespace tv
