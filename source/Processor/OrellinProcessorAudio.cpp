#include "Processor/OrellinProcessor.h"

#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest magnitude a sample may have on entering the chain (+60 dBFS). Real audio never comes
// near it; a wildly broken upstream value is limited so that no stage can overflow.
constexpr float kInputLimit = 1000.0f;

int samplesFor (double seconds, double sampleRate) { return static_cast<int> (std::floor (seconds * sampleRate)); }

Denoiser::Law noiseLaw (float mode) noexcept { return mode > 0.5f ? Denoiser::Law::voice : Denoiser::Law::classic; }

float bodyFrequency (float voice) noexcept { return voice > 0.5f ? 200.0f : 110.0f; }

// Settings that feed filter designs are redesigned once per this many samples while they glide.
constexpr int kGlideStep = 32;
} // namespace

void OrellinProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    juce::ignoreUnused (maximumExpectedSamplesPerBlock);
    sampleRate = newSampleRate;

    dynEq.attach (state);
    dynEq.prepare (sampleRate);
    spectrumShare.prepare (sampleRate, state);

    tone.prepare (sampleRate);
    for (int c = 0; c < 2; ++c)
    {
        denoiser[size_t (c)].prepare (sampleRate);
        denoiser[size_t (c)].jumpToLaw (noiseLaw (read (raw.nrmode, 0.0f)));
        body[size_t (c)].prepare (sampleRate);
        tamer[size_t (c)].prepare (sampleRate);
    }

    compressor.prepare (sampleRate);

    inputGainRamp.reset (samplesFor (0.05, sampleRate));
    inputGainRamp.setCurrentAndTargetValue (tv::dbToGain (read (raw.gain, 0.0f)));
    outputGainRamp.reset (samplesFor (0.05, sampleRate));
    outputGainRamp.setCurrentAndTargetValue (tv::dbToGain (read (raw.out, 0.0f)));

    const bool adaptive = read (raw.enhad, 0.0f) < 0.5f;
    for (auto& e : enhancer)
    {
        e.adaptive = adaptive;
        e.prepare (sampleRate);
    }

    const int fftSize = denoiser[0].getFftSize();
    for (auto& line : dryDelay)
        line.assign (size_t (fftSize), 0.0f);
    dryIndex = 0;

    for (auto* ramp : { &glides.highPassOctaves,
                        &glides.chestDb,
                        &glides.presenceDb,
                        &glides.airDb,
                        &glides.bodyDb,
                        &glides.bodyOctaves })
        ramp->setLength (0.02, sampleRate);
    // The stage switches move these: they leave and arrive along the fade curve.
    for (auto* ramp : { &glides.chestDb, &glides.presenceDb, &glides.airDb, &glides.bodyDb })
        ramp->eased = true;
    glides.tamerPresence.setLength (0.01, sampleRate);
    glides.fresh = true;

    bypassRamp.reset (samplesFor (0.03, sampleRate));
    bypassRamp.setCurrentAndTargetValue (read (raw.bypass, 0.0f) > 0.5f ? 1.0f : 0.0f);
    enhAmountRamp.reset (samplesFor (0.05, sampleRate));
    enhAmountRamp.setCurrentAndTargetValue (tv::Enhancer::wetFromPercent (read (raw.enh, 0.0f)));

    if (fftSize != reportedLatency)
    {
        reportedLatency = fftSize;
        setLatencySamples (fftSize);
    }

    announceParametersToLv2Host();
}

void OrellinProcessor::resetChainState() noexcept
{
    tone.reset();
    for (int c = 0; c < 2; ++c)
    {
        denoiser[size_t (c)].reset();
        body[size_t (c)].reset();
        enhancer[size_t (c)].reset();
        tamer[size_t (c)].reset();
    }
    compressor.reset();
}

bool OrellinProcessor::aimGlides (float bodyAmountDb, float bodyHz) noexcept
{
    auto& g = glides;
    const float effectiveChest = read (raw.chestbyp, 0.0f) > 0.5f ? 0.0f : read (raw.chest, 0.0f);
    const float effectivePresence = read (raw.presbyp, 0.0f) > 0.5f ? 0.0f : read (raw.pres, 0.0f);
    const float effectiveAir = read (raw.airbyp, 0.0f) > 0.5f ? 0.0f : read (raw.air, 0.0f);
    const std::pair<tv::Ramp*, float> targets[] = { { &g.highPassOctaves, std::log2 (read (raw.hpf, 40.0f)) },
                                                    { &g.chestDb, effectiveChest },
                                                    { &g.presenceDb, effectivePresence },
                                                    { &g.airDb, effectiveAir },
                                                    { &g.bodyDb, bodyAmountDb },
                                                    { &g.bodyOctaves, std::log2 (bodyHz) },
                                                    { &g.tamerPresence,
                                                      read (raw.harshbyp, 1.0f) < 0.5f ? 1.0f : 0.0f } };
    bool moving = false;
    for (const auto& [ramp, target] : targets)
    {
        if (g.fresh)
            ramp->jumpTo (target);
        ramp->setTarget (target);
        moving = moving || ramp->moving();
    }
    g.fresh = false;
    return moving;
}

void OrellinProcessor::stepGlides (int samples) noexcept
{
    auto& g = glides;
    // Each design is the one for where the settings will be at the end of the run; the coefficients
    // walk there sample by sample. A bypassed stage is designed at 0 dB, so its switch glides like
    // its knob.
    tone.setHighPass (std::exp2 (g.highPassOctaves.skip (samples)), samples);
    tone.setShelves (g.chestDb.skip (samples), g.presenceDb.skip (samples), g.airDb.skip (samples), samples);
    const float bodyHz = std::exp2 (g.bodyOctaves.skip (samples));
    for (auto& b : body)
        b.setFrequency (bodyHz, samples);
}

void OrellinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processFrame (buffer, false);
}

void OrellinProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processFrame (buffer, true);
}

void OrellinProcessor::processFrame (juce::AudioBuffer<float>& buffer, bool hostBypassed)
{
    lookupAutomixSlot (buffer);
    juce::ScopedNoDenormals noDenormals;

    if (dryDelay[0].empty()) // not prepared yet: nothing valid to play
    {
        buffer.clear();
        return;
    }

    const int numCh = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    // Per-block settings, each parameter read once. Those that feed filter designs glide.
    const float bodyAmount = read (raw.bodybyp, 0.0f) > 0.5f ? 0.0f : read (raw.body, 0.0f);
    const bool fresh = glides.fresh;
    const bool gliding = aimGlides (bodyAmount, bodyFrequency (read (raw.bodyv, 0.0f)));
    if (fresh)
        stepGlides (0);
    tv::BodyTracker::Settings bodySettings = tv::BodyTracker::Settings::make (glides.bodyDb.current, slotGain);
    // Coefficients may still be walking to a design made in the last block.
    const bool inMotion = gliding || tone.gliding() || body[0].glide.left > 0;
    int untilStep = 0;
    inputGainRamp.setTargetValue (tv::dbToGain (read (raw.gain, 0.0f)));
    outputGainRamp.setTargetValue (tv::dbToGain (read (raw.out, 0.0f)));

    const float enhPercent = read (raw.enh, 0.0f);
    enhAmountRamp.setTargetValue (read (raw.enhbyp, 0.0f) > 0.5f ? 0.0f : tv::Enhancer::wetFromPercent (enhPercent));
    const bool adaptive = read (raw.enhad, 0.0f) < 0.5f;
    for (auto& e : enhancer)
        e.adaptive = adaptive;
    const float sibilance = tv::Enhancer::sibilanceStrength (read (raw.enhs, 0.0f), enhPercent);

    const bool bypassed = hostBypassed || read (raw.bypass, 0.0f) > 0.5f;
    bypassRamp.setTargetValue (bypassed ? 1.0f : 0.0f);

    const float floorGain = read (raw.nrbyp, 0.0f) > 0.5f ? 1.0f : tv::dbToGain (-read (raw.nr, 0.0f));
    for (auto& d : denoiser)
        d.setLaw (noiseLaw (read (raw.nrmode, 0.0f)));
    compressor.setBlock (read (raw.thr, 0.0f), read (raw.thrbyp, 0.0f) < 0.5f, automixWeight, slotDelay);
    compressor.peakReductionDb = 0.0f;

    std::array<float*, 2> channel {};
    for (int c = 0; c < numCh; ++c)
        channel[size_t (c)] = buffer.getWritePointer (c);

    // The equaliser runs even while bypassed: the wet path reaches the output a frame later, so an
    // equaliser that stopped or started with the switch would step the wet side in mid-fade.
    const bool eqRuns = dynEq.beginBlock();

    const auto tamerSettings = tv::Tamer::Settings::make (read (raw.harsh, 0.0f), read (raw.harshhi, 0.0f));
    auto& tamerPresence = glides.tamerPresence;
    const bool tamerRuns = tamerPresence.current > 0.0f || tamerPresence.moving();
    for (auto& t : tamer)
        t.meterHarshDb = t.meterReductionDb = 0.0f;

    const int j0 = scope.writeIndex.load (std::memory_order_relaxed);
    const int delayLength = static_cast<int> (dryDelay[0].size());
    const float channelShare = 1.0f / float (std::max (numCh, 1));
    bool nonFinite = false;

    // The block runs in chunks, stage after stage, so that each stage keeps its state in registers
    // over a run of samples; every sample still meets the stages in the chain's order.
    // Every buffer is written before it is read, over the chunk's length only: clearing them would
    // cost more than a small stage.
    constexpr int kChunk = 64;
    std::array<std::array<float, kChunk>, 2> dry, wet, held, bodyRun;
    std::array<float, kChunk> outGain, gain, speech, amount, bodyAdded, enhAdded;
    // How likely a sample is speech, by the noise reducers of all channels: the most any heard.
    const auto noteSpeech = [&] (int c, int i)
    {
        const float p = denoiser[size_t (c)].speechPresence();
        speech[size_t (i)] = c == 0 ? p : std::max (speech[size_t (i)], p);
    };
    std::array<float*, 2> wetPtr { wet[0].data(), wet[1].data() };

    for (int start = 0; start < n; start += kChunk)
    {
        const int m = std::min (kChunk, n - start);

        // The dry side is the raw input, taken before the equaliser. A non-finite sample from
        // upstream enters neither the dry path nor the chain.
        std::array<float*, 2> at {};
        for (int c = 0; c < numCh; ++c)
            at[size_t (c)] = channel[size_t (c)] + start;
        for (int i = 0; i < m; ++i)
        {
            for (int c = 0; c < numCh; ++c)
            {
                const auto cc = size_t (c);
                float& x = at[cc][i];
                if (!std::isfinite (x))
                    x = 0.0f;
                auto& line = dryDelay[cc];
                dry[cc][size_t (i)] = line[size_t (dryIndex)];
                line[size_t (dryIndex)] = x;
            }
            if (++dryIndex >= delayLength)
                dryIndex = 0;
        }
        if (eqRuns)
            dynEq.processChunk (at.data(), numCh, m);

        // At rest every stage takes the chunk's run at once; while coefficients glide every stage
        // steps sample by sample with them.
        if (!inMotion)
        {
            for (int i = 0; i < m; ++i)
            {
                const float inGain = inputGainRamp.getNextValue();
                outGain[size_t (i)] = outputGainRamp.getNextValue();
                for (int c = 0; c < numCh; ++c)
                    wet[size_t (c)][size_t (i)] = std::clamp (at[size_t (c)][i], -kInputLimit, kInputLimit) * inGain;
            }
            tone.runHighPass (wetPtr.data(), numCh, m);
            for (int c = 0; c < numCh; ++c)
            {
                const auto cc = size_t (c);
                for (int i = 0; i < m; ++i)
                {
                    wet[cc][size_t (i)] = denoiser[cc].process (wet[cc][size_t (i)], floorGain);
                    noteSpeech (c, i);
                }
                body[cc].processBlock (wet[cc].data(), bodyRun[cc].data(), m, bodySettings);
            }
            for (int i = 0; i < m; ++i)
            {
                float bodySum = 0.0f;
                for (int c = 0; c < numCh; ++c)
                {
                    const auto cc = size_t (c);
                    const float added = bodyRun[cc][size_t (i)];
                    bodySum += added;
                    wet[cc][size_t (i)] += added;
                }
                bodyAdded[size_t (i)] = bodySum;
            }
            tone.runShelves (wetPtr.data(), numCh, m);
        }
        else
        {
            for (int i = 0; i < m; ++i)
            {
                if (untilStep == 0)
                {
                    untilStep = std::min (kGlideStep, n - (start + i));
                    stepGlides (untilStep);
                }
                --untilStep;
                tone.advance();
                // The body gain is a per-sample gain: it moves every sample.
                if (glides.bodyDb.moving())
                    bodySettings = tv::BodyTracker::Settings::make (glides.bodyDb.next(), slotGain);
                const float inGain = inputGainRamp.getNextValue();
                outGain[size_t (i)] = outputGainRamp.getNextValue();
                float bodySum = 0.0f;

                for (int c = 0; c < numCh; ++c)
                {
                    const auto cc = size_t (c);
                    float v = std::clamp (at[cc][i], -kInputLimit, kInputLimit) * inGain;
                    v = tone.processHighPass (c, v);
                    v = denoiser[cc].process (v, floorGain);
                    noteSpeech (c, i);
                    const float added = body[cc].process (v, bodySettings);
                    bodySum += added;
                    v = tone.processShelves (c, v + added);
                    wet[cc][size_t (i)] = v;
                }
                bodyAdded[size_t (i)] = bodySum;
            }
        }

        for (int i = 0; i < m; ++i)
        {
            float peak = std::abs (wet[0][size_t (i)]);
            if (numCh > 1)
                peak = std::max (peak, std::abs (wet[1][size_t (i)]));
            gain[size_t (i)] = peak;
        }
        compressor.processBlock (gain.data(), speech.data(), gain.data(), m);
        for (int i = 0; i < m; ++i)
        {
            const float g = gain[size_t (i)];
            for (int c = 0; c < numCh; ++c)
                wet[size_t (c)][size_t (i)] *= g;
            amount[size_t (i)] = enhAmountRamp.getNextValue();
        }

        tv::Enhancer::processBlock (enhancer.data(),
                                    wetPtr.data(),
                                    numCh,
                                    m,
                                    amount.data(),
                                    sibilance,
                                    enhAdded.data());
        if (tamerPresence.moving())
        {
            // Switched in or out: the tamed and the untamed signal both play through the fade.
            for (int c = 0; c < numCh; ++c)
                std::copy_n (wet[size_t (c)].begin(), m, held[size_t (c)].begin());
            tv::Tamer::processBlock (tamer.data(), wetPtr.data(), numCh, m, tamerSettings);
            for (int i = 0; i < m; ++i)
            {
                const float t = tv::fadeCurve (tamerPresence.next());
                for (int c = 0; c < numCh; ++c)
                {
                    const auto cc = size_t (c);
                    wet[cc][size_t (i)] = held[cc][size_t (i)] + t * (wet[cc][size_t (i)] - held[cc][size_t (i)]);
                }
            }
        }
        else if (tamerPresence.current > 0.0f)
        {
            tv::Tamer::processBlock (tamer.data(), wetPtr.data(), numCh, m, tamerSettings);
        }

        for (int i = 0; i < m; ++i)
        {
            const auto ii = size_t (i);
            // Equal-gain crossfade along the fade curve: no corner where it starts or ends.
            const float r = tv::fadeCurve (bypassRamp.getNextValue());
            float outSum = 0.0f;
            for (int c = 0; c < numCh; ++c)
            {
                const auto cc = size_t (c);
                const float w = wet[cc][ii] * outGain[ii];
                // The settled ends take one side whole: exact dry samples when bypassed.
                float y = r >= 1.0f ? dry[cc][ii] : (r <= 0.0f ? w : r * dry[cc][ii] + (1.0f - r) * w);
                if (!std::isfinite (y))
                {
                    y = 0.0f;
                    nonFinite = true;
                }
                channel[cc][start + i] = y;
                outSum += y;
            }
            const float wetShare = (1.0f - r) * outGain[ii] * channelShare;
            scope.write (j0,
                         start + i,
                         outSum * channelShare,
                         wetShare * enhAdded[ii],
                         wetShare * gain[ii] * bodyAdded[ii]);
        }
    }

    if (eqRuns)
        dynEq.endBlock (numCh);
    scope.advance (j0, n);
    dynEq.processSolo (soloBand.load (std::memory_order_relaxed), channel.data(), numCh, n);

    for (int c = numCh; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    float tamerReduction = 0.0f, harshness = 0.0f;
    for (int c = 0; c < numCh; ++c)
    {
        tamerReduction = std::max (tamerReduction, tamer[size_t (c)].meterReductionDb);
        harshness = std::max (harshness, tamer[size_t (c)].meterHarshDb);
    }
    const bool any = n > 0;
    compReductionDb.exchange (any ? compressor.peakReductionDb : 0.0f);
    tamerReductionDb.exchange (any && tamerRuns ? tamerReduction : 0.0f);
    harshnessDb.exchange (any && tamerRuns ? harshness : 0.0f);

    if (nonFinite)
        resetChainState();
}
