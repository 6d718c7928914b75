#include "Mixes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace tv::quality
{
namespace
{
constexpr double kPauseSeconds = 0.6;
constexpr double kSeamSeconds = 0.05;

double meanPower (const Signal& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += double (x[i]) * x[i];
    return to > from ? s / double (to - from) : 0.0;
}
} // namespace

std::optional<juce::String> load (const juce::File& file, Recording& recording)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read " + file.getFullPathName() + " as WAV or AIFF";
    const auto length = reader->lengthInSamples;
    if (length <= 0 || length > static_cast<juce::int64> (3600.0 * reader->sampleRate) || reader->numChannels < 1
        || reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return file.getFullPathName() + " is empty, longer than an hour or at an unusable rate";

    juce::AudioBuffer<float> buffer (int (reader->numChannels), int (length));
    if (!reader->read (&buffer, 0, int (length), 0, true, true))
        return "cannot read the samples of " + file.getFullPathName();
    Signal mono (size_t (length), 0.0f);
    const float share = 1.0f / float (buffer.getNumChannels());
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < int (length); ++i)
            mono[size_t (i)] += share * buffer.getSample (c, i);

    recording.name = file.getFileNameWithoutExtension();
    recording.samples = resample (mono, reader->sampleRate, kRate);
    return std::nullopt;
}

Signal resample (const Signal& x, double fromRate, double toRate)
{
    if (fromRate == toRate || x.empty())
        return x;
    const double ratio = fromRate / toRate; // input samples per output sample
    // The interpolator answers its latency late: feed zeros after the input and drop as many
    // output samples at the start, so that the result lines up with the input.
    const auto latency = static_cast<size_t> (juce::WindowedSincInterpolator::getBaseLatency());
    Signal padded (x);
    padded.resize (x.size() + latency + 2, 0.0f);
    const auto skip = static_cast<size_t> (std::lround (double (latency) / ratio));
    const auto length = static_cast<size_t> (std::floor (double (x.size()) / ratio));
    Signal out (length + skip);
    juce::WindowedSincInterpolator interpolator;
    interpolator.process (ratio, padded.data(), out.data(), int (out.size()));
    return Signal (out.begin() + long (skip), out.end());
}

Signal whiteNoise (size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    Signal x (length);
    for (auto& v : x)
        v = gauss (rng);
    return x;
}

Signal pinkNoise (size_t length, unsigned seed)
{
    // Paul Kellet's refined 1/f filter: seven one-pole sections whose sum stays within 0.05 dB of
    // -3 dB per octave over the audio band.
    const auto white = whiteNoise (length, seed);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    Signal x (length);
    for (size_t i = 0; i < length; ++i)
    {
        const double w = white[i];
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x[i] = static_cast<float> (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    return x;
}

Signal looped (const Signal& x, size_t offset, size_t length)
{
    Signal out (length, 0.0f);
    if (x.empty())
        return out;
    const size_t seam = std::min (x.size() / 4, static_cast<size_t> (kSeamSeconds * kRate));
    // Each pass plays x[0 .. size - seam) and fades its last seam samples into the next pass's start.
    const size_t period = x.size() - seam;
    for (size_t i = 0; i < length; ++i)
    {
        const size_t at = (offset + i) % period;
        float v = x[at];
        if (at < seam && offset + i >= period)
        {
            const float t = (float (at) + 0.5f) / float (seam);
            // Equal power: uncorrelated noise keeps its level through the seam.
            v = std::sqrt (t) * v + std::sqrt (1.0f - t) * x[period + at];
        }
        out[i] = v;
    }
    return out;
}

Signal babble (const std::vector<const Signal*>& voices, size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    Signal out (length, 0.0f);
    for (const auto* voice : voices)
    {
        const double level = activePower (*voice, kRate);
        if (voice->empty() || level <= 0.0)
            continue;
        const auto gain = static_cast<float> (1.0 / std::sqrt (level));
        const auto part = looped (*voice, rng() % voice->size(), length);
        for (size_t i = 0; i < length; ++i)
            out[i] += gain * part[i];
    }
    return out;
}

Mix makeMix (const Signal& voice, const Signal& noise, double snrDb, unsigned seed, double leadInSeconds)
{
    Mix mix;
    const auto pause = static_cast<size_t> (kPauseSeconds * kRate);
    mix.leadIn = static_cast<size_t> (leadInSeconds * kRate);
    mix.clean.assign (mix.leadIn + pause, 0.0f);
    mix.clean.insert (mix.clean.end(), voice.begin(), voice.end());
    mix.clean.resize (mix.clean.size() + pause, 0.0f);

    std::mt19937 rng (seed);
    const auto offset = noise.empty() ? 0 : rng() % noise.size();
    auto part = looped (noise, offset, mix.clean.size());
    const double noiseLevel = meanPower (part, mix.leadIn, part.size());
    const double voiceLevel = activePower (voice, kRate);
    const auto gain = noiseLevel > 0.0
                          ? static_cast<float> (std::sqrt (voiceLevel / noiseLevel * std::pow (10.0, -snrDb / 10.0)))
                          : 0.0f;
    mix.noisy.resize (mix.clean.size());
    for (size_t i = 0; i < mix.noisy.size(); ++i)
        mix.noisy[i] = mix.clean[i] + gain * part[i];
    return mix;
}
} // namespace tv::quality
