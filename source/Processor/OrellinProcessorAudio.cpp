#include "Processor/OrellinProcessor.h"

#include "dsp/DspMath.h"
#include "dsp/Enhancer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest magnitude a sample may have on entering the chain (+60 dBFS). Real audio never comes
// near it; a wildly broken upstream value is limited so that no stage can overflow.
constexpr float kInputLimit = 1000.0f;

int samplesFor (double seconds, double sampleRate) { return static_cast<int> (std::floor (seconds * sampleRate)); }
} // namespace

void OrellinProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    juce::ignoreUnused (maximumExpectedSamplesPerBlock);
    sampleRate = newSampleRate;

    dynEq.attach (state);
    dynEq.prepare (sampleRate);
    spectrumShare.prepare (sampleRate, state);

    for (auto& d : denoiser)
        d.prepare (sampleRate);

    inputGainRamp.reset (samplesFor (0.05, sampleRate));
    inputGainRamp.setCurrentAndTargetValue (tv::dbToGain (read (raw.gain, 0.0f)));
    outputGainRamp.reset (samplesFor (0.05, sampleRate));
    outputGainRamp.setCurrentAndTargetValue (tv::dbToGain (read (raw.out, 0.0f)));

    const int fftSize = denoiser[0].getFftSize();
    for (auto& line : dryDelay)
        line.assign (size_t (fftSize), 0.0f);
    dryIndex = 0;

    bypassRamp.reset (samplesFor (0.03, sampleRate));
    bypassRamp.setCurrentAndTargetValue (read (raw.bypass, 0.0f) > 0.5f ? 1.0f : 0.0f);
    enhAmountRamp.reset (samplesFor (0.05, sampleRate));
    enhAmountRamp.setCurrentAndTargetValue (tv::Enhancer::wetFromPercent (read (raw.enh, 0.0f)));

    if (fftSize != reportedLatency)
    {
        reportedLatency = fftSize;
        setLatencySamples (fftSize);
    }
}

void OrellinProcessor::resetChainState() noexcept
{
    for (auto& d : denoiser)
        d.reset();
}

void OrellinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ignoreUnused (midi);
    lookupAutomixSlot (buffer);
    juce::ScopedNoDenormals noDenormals;

    if (dryDelay[0].empty()) // not prepared yet: nothing valid to play
    {
        buffer.clear();
        return;
    }

    const int numCh = std::min (buffer.getNumChannels(), 2);
    const int n = buffer.getNumSamples();

    // Per-block settings, each parameter read once.
    inputGainRamp.setTargetValue (tv::dbToGain (read (raw.gain, 0.0f)));
    outputGainRamp.setTargetValue (tv::dbToGain (read (raw.out, 0.0f)));
    enhAmountRamp.setTargetValue (read (raw.enhbyp, 0.0f) > 0.5f ? 0.0f
                                                                 : tv::Enhancer::wetFromPercent (read (raw.enh, 0.0f)));
    bypassRamp.setTargetValue (read (raw.bypass, 0.0f) > 0.5f ? 1.0f : 0.0f);
    const float floorGain = read (raw.nrbyp, 0.0f) > 0.5f ? 1.0f : tv::dbToGain (-read (raw.nr, 0.0f));

    std::array<float*, 2> channel {};
    for (int c = 0; c < numCh; ++c)
        channel[size_t (c)] = buffer.getWritePointer (c);

    // The equaliser comes first, in place, and stops at once with the master bypass.
    if (read (raw.bypass, 0.0f) < 0.5f)
        dynEq.process (channel.data(), numCh, n);

    const int j0 = scope.writeIndex.load (std::memory_order_relaxed);
    const int delayLength = static_cast<int> (dryDelay[0].size());
    const float channelShare = 1.0f / float (std::max (numCh, 1));
    bool nonFinite = false;

    for (int i = 0; i < n; ++i)
    {
        const float inGain = inputGainRamp.getNextValue();
        const float outGain = outputGainRamp.getNextValue();
        std::array<float, 2> dry {}, v {};

        for (int c = 0; c < numCh; ++c)
        {
            // A non-finite sample from upstream enters neither the dry path nor the chain.
            float x = channel[size_t (c)][i];
            if (!std::isfinite (x))
                x = 0.0f;

            auto& line = dryDelay[size_t (c)];
            dry[size_t (c)] = line[size_t (dryIndex)];
            line[size_t (dryIndex)] = x;

            float s = std::clamp (x, -kInputLimit, kInputLimit) * inGain;
            s = denoiser[size_t (c)].process (s, floorGain);
            v[size_t (c)] = s;
        }

        enhAmountRamp.getNextValue();

        std::array<float, 2> wet {};
        for (int c = 0; c < numCh; ++c)
            wet[size_t (c)] = v[size_t (c)] * outGain;

        const float r = bypassRamp.getNextValue();
        float outSum = 0.0f;
        for (int c = 0; c < numCh; ++c)
        {
            const auto cc = size_t (c);
            // The settled ends take one side whole: exact dry samples when bypassed.
            float y = r >= 1.0f ? dry[cc] : (r <= 0.0f ? wet[cc] : r * dry[cc] + (1.0f - r) * wet[cc]);
            if (!std::isfinite (y))
            {
                y = 0.0f;
                nonFinite = true;
            }
            channel[cc][i] = y;
            outSum += y;
        }

        scope.write (j0, i, outSum * channelShare, 0.0f, 0.0f);

        if (++dryIndex >= delayLength)
            dryIndex = 0;
    }

    scope.advance (j0, n);
    dynEq.processSolo (soloBand.load (std::memory_order_relaxed), channel.data(), numCh, n);

    for (int c = numCh; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);

    compReductionDb.exchange (0.0f);
    tamerReductionDb.exchange (0.0f);
    harshnessDb.exchange (0.0f);

    if (nonFinite)
        resetChainState();
}
