#pragma once

#include "dsp/Biquad.h"
#include "dsp/DspMath.h"

#include <array>

namespace tv
{
// "Tame": watches three narrow bands between 2 and 4 kHz and dips each one dynamically while it
// sticks out above the voice's own level, unless the voice is simply bright overall.
class Tamer
{
public:
    static constexpr int kBands = 3;
    static constexpr float kMaxReductionDb = 18.0f;

    // Per-block settings from "harsh" and "harshhi".
    struct Settings
    {
        float thresholdDb = 42.0f;
        float slope = 0.75f;
        bool enabled = false;

        static Settings make (float harsh, float harshHigh) noexcept;
    };

    // Reduction in dB of the band curve for a detection value d.
    // Works on one value or on the lanes of a Float4.
    template <typename F>
    static F reductionDb (F d, const Settings& s) noexcept
    {
        const F over = d - s.thresholdDb;
        const F zero = d - d;
        const F r =
            over > 2.0f ? s.slope * over : (over > -2.0f ? s.slope * (over + 2.0f) * (over + 2.0f) / 8.0f : zero);
        return r < kMaxReductionDb ? r : zero + kMaxReductionDb;
    }

    void prepare (double sampleRate) noexcept;
    // Clears every state as prepare does.
    void reset() noexcept;

    // One sample of the enhancer output in, the tamed sample out. The block meters take the
    // largest smoothed harshness and band reduction; process raises meterHarshDb and
    // meterReductionDb. The reduction law runs on this very sample, as in a block of one.
    float process (float x, const Settings& s) noexcept;

    // The stages of one or two channels over a block, in place. The reduction law runs every
    // kLawStep samples counted from the block's start, and on its last sample.
    static void processBlock (Tamer* stages,
                              float* const* channels,
                              int numChannels,
                              int numSamples,
                              const Settings& s) noexcept;

    // The detector filters, run side by side: lanes 0-2 of front are the first band-pass of each
    // band (2, 3, 4 kHz) and lane 3 the tilt low-pass; lanes 0-2 of back the second band-pass of
    // each band (fed by the first) and lane 3 the tilt high-pass.
    Biquad4 front, back;
    // The broadband envelopes side by side: the tilt high-pass, the tilt low-pass and the level in
    // lanes 0 to 2 (the fourth lane is unused), with their coefficients.
    Float4 wideEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    Float4 wideAttack {}, wideRelease {};
    float invFs = 1.0f / 48000.0f;
    float envAttack = 0.0f, envRelease = 0.0f;
    float elapsed = 0.0f;
    // Per band (2, 3, 4 kHz), one lane each; the fourth lane is unused.
    Float4 bandEnv { 1e-6f, 1e-6f, 1e-6f, 1e-6f };
    // The smoothed band reductions in lanes 0 to 2 and the smoothed detection value (harshness) in
    // lane 3: both follow their targets with the same release, the harshness rises at once.
    Float4 bandGrDb {};
    Float4 grAttack {}, grRelease {};
    float trackedDb = -30.0f;

    // exp(-1 / (tau fs)) of the level tracker for tau = 0.02, 0.15 and 60 s.
    float track20ms = 0.0f, track150ms = 0.0f, track60s = 0.0f;

    // Block meters: the caller clears them, process raises them.
    float meterHarshDb = 0.0f, meterReductionDb = 0.0f;

private:
    // The dB conversions, the reduction law and the dip gains run once per law step, on the state at
    // the step's last sample; the samples in between take a straight line from the values of the
    // step before. The filters, envelopes and smoothers themselves run on every sample.
    static constexpr int kLawStep = 8;

    // One law step of up to kLawStep samples of every channel in place.
    template <size_t numChannels>
    static void runStep (std::array<Tamer, numChannels>& tamers,
                         const std::array<float*, numChannels>& io,
                         const Settings& s,
                         int length) noexcept;

    // The means over the step before, in dB, of the band envelopes and of the tilt envelopes and the
    // level (high, low, level), and its length.
    Float4 lastBandDb {}, lastOtherDb {};
    int lastLength = 1;
    // The values at the last sample of the step before: the band reductions and the detection value
    // of the law (lanes as in bandGrDb), and the dip gains minus one.
    Float4 lastReduction {};
    Float4 lastDip {};
};
} // namespace tv
