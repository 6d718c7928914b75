#pragma once

#include "Processor/OrellinProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tv::test
{
// A processor as a host drives it: parameters set in their own units, then blocks processed.
struct ProcessorHarness
{
    std::unique_ptr<OrellinProcessor> processor = std::make_unique<OrellinProcessor>();

    void set (const juce::String& id, float plainValue)
    {
        auto* p = processor->state.getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void prepare (double sampleRate, int channels = 2, int blockSize = 512)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
    }

    // Processes the signal (the same on every channel) in blocks; returns channel 0 (or every
    // channel interleaved by channel when all is true).
    std::vector<float> run (const std::vector<float>& input, int channels = 2, int blockSize = 512)
    {
        std::vector<float> out (input.size());
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        for (size_t pos = 0; pos < input.size(); pos += size_t (blockSize))
        {
            const int n = int (std::min (size_t (blockSize), input.size() - pos));
            buffer.setSize (channels, n, false, false, true);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, input[pos + size_t (i)]);
            processor->processBlock (buffer, midi);
            for (int i = 0; i < n; ++i)
                out[pos + size_t (i)] = buffer.getSample (0, i);
        }
        return out;
    }
};

inline int latencyOf (double rate) { return rate > 50000.0 ? 2048 : 1024; }

// Level in dB of the sine at freq in the last fifth of a second of the processed signal.
inline double levelDb (const std::vector<float>& y, double freq, double rate)
{
    const int end = int (y.size());
    return toDb (amplitudeAt (y, freq, rate, end - int (0.2 * rate), end));
}

// A sine long enough for the latency, the filters' transient and a 0.2 s measurement.
inline std::vector<float> probe (double freq, double rate, float amplitude = 0.1f, double seconds = 0.5)
{
    return sine (freq, rate, latencyOf (rate) + int (seconds * rate), amplitude);
}

// Gain in dB that the settings add at freq: the processor with them against a fresh one without.
inline double gainThroughProcessor (double rate,
                                    double freq,
                                    const std::function<void (ProcessorHarness&)>& configure,
                                    bool bypass = false)
{
    const auto x = probe (freq, rate);
    ProcessorHarness reference;
    reference.set ("bypass", bypass ? 1.0f : 0.0f);
    reference.prepare (rate);
    const double refDb = levelDb (reference.run (x), freq, rate);

    ProcessorHarness h;
    h.set ("bypass", bypass ? 1.0f : 0.0f);
    configure (h);
    h.prepare (rate);
    return levelDb (h.run (x), freq, rate) - refDb;
}
} // namespace tv::test
