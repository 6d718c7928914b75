#include "QualityRun.h"

#include "Processor/OrellinProcessor.h"
#include "dsp/RealFft.h"
#include "dsp/VoiceLaw.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::quality
{
namespace
{
constexpr int kBlock = 512;

// Every figure of the scores, for sums and means.
constexpr double Scores::*kFigures[] = {
    &Scores::snrIn,           &Scores::snrOut,    &Scores::segSnrIn,      &Scores::segSnrOut,
    &Scores::lsdIn,           &Scores::lsdOut,    &Scores::pauseLowered,  &Scores::voiceToPauseIn,
    &Scores::voiceToPauseOut, &Scores::voiceLoss, &Scores::weakVoiceLoss, &Scores::onsetLoss,
    &Scores::peaksIn,         &Scores::peaksOut,  &Scores::peaksAdded,
};

void add (Scores& sum, const Scores& s, double weight)
{
    for (auto figure : kFigures)
        sum.*figure += weight * s.*figure;
}

Signal measured (const Signal& x, size_t leadIn) { return Signal (x.begin() + long (leadIn), x.end()); }

juce::String fixed (double v, int decimals = 1) { return juce::String (v, decimals); }
juce::String whole (double v) { return juce::String (juce::roundToInt (v)); }
} // namespace

const Setup& noiseReducerAlone()
{
    static const Setup setup { "nr", { { "nr", "12" } } };
    return setup;
}

const Setup& typicalChain()
{
    static const Setup setup { "chain",
                               { { "nr", "12" },
                                 { "body", "6" },
                                 { "chest", "3" },
                                 { "pres", "4" },
                                 { "air", "6" },
                                 { "thr", "-25" },
                                 { "enh", "50" } } };
    return setup;
}

std::optional<juce::String> render (const Signal& input, const tv::render::Settings& settings, Signal& output)
{
    OrellinProcessor processor;
    for (const auto& [id, value] : settings)
        if (auto error = tv::render::applySetting (processor, id, value))
            return error;
    if (auto error = tv::render::prepareProcessor (processor, 1, kRate, kBlock))
        return error;

    const auto latency = size_t (processor.getLatencySamples());
    Signal x (input);
    x.resize (input.size() + latency, 0.0f);
    juce::MidiBuffer midi;
    for (size_t start = 0; start < x.size(); start += kBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (kBlock, x.size() - start));
        float* channels[] = { x.data() + start };
        juce::AudioBuffer<float> block (channels, 1, n);
        processor.processBlock (block, midi);
    }
    output.assign (x.begin() + long (latency), x.end());
    return std::nullopt;
}

namespace
{
// The ideal gains' frame: the plug-in's, a square-root Hann window of 1024 points with a hop of a
// quarter.
constexpr int kIdealOrder = 10, kIdealSize = 1 << kIdealOrder, kIdealHop = kIdealSize / 4;
// The log-spectral amplitude gain is defined on the noise's variance in the bin, not on the power
// the noise happens to have in one frame, which scatters about it by chance (exponentially, for
// Gaussian noise): a gain told that draw would know more than any law can. The variance is the
// noise's power averaged over this long either side of the frame, short enough to follow noise that
// comes and goes.
constexpr double kNoiseVarianceSeconds = 0.1;

std::vector<float> idealWindow()
{
    std::vector<float> window (static_cast<size_t> (kIdealSize));
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = float (std::sqrt (0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * double (i) / kIdealSize)));
    return window;
}

// The noise's variance per frame and bin: its power in the frames within kNoiseVarianceSeconds,
// averaged.
std::vector<std::vector<float>> noiseVariance (const Signal& clean, const Signal& noisy)
{
    constexpr size_t bins = kIdealSize / 2 + 1;
    const auto window = idealWindow();
    tv::RealFft fft;
    fft.prepare (kIdealOrder);
    // Running sums over the frames, one row ahead of the frame count, for the averages.
    std::vector<std::vector<double>> sums { std::vector<double> (bins, 0.0) };
    for (size_t start = 0; start + size_t (kIdealSize) <= noisy.size(); start += size_t (kIdealHop))
    {
        for (size_t i = 0; i < size_t (kIdealSize); ++i)
            fft.time()[i] = (noisy[start + i] - clean[start + i]) * window[i];
        fft.forward();
        auto row = sums.back();
        for (size_t k = 0; k < bins; ++k)
            row[k] += double (fft.spectrum()[2 * k]) * fft.spectrum()[2 * k]
                      + double (fft.spectrum()[2 * k + 1]) * fft.spectrum()[2 * k + 1];
        sums.push_back (std::move (row));
    }
    const size_t frames = sums.size() - 1;
    const auto reach = static_cast<size_t> (std::lround (kNoiseVarianceSeconds * kRate / kIdealHop));
    std::vector<std::vector<float>> variance (frames, std::vector<float> (bins));
    for (size_t t = 0; t < frames; ++t)
    {
        const size_t from = t > reach ? t - reach : 0, to = std::min (frames, t + reach + 1);
        for (size_t k = 0; k < bins; ++k)
            variance[t][k] = float ((sums[to][k] - sums[from][k]) / double (to - from));
    }
    return variance;
}

// The log-spectral amplitude gain of a bin from the power of its voice, its noise's variance and
// the mix's power, at most 1.
float spectralAmplitudeGain (double voice, double noise, double mix)
{
    const double wiener = voice / (voice + noise);
    const double exponent = std::max (wiener * mix / noise, 1.0e-10);
    return static_cast<float> (std::min (1.0, wiener * std::exp (-0.5 * std::expint (-exponent))));
}
} // namespace

Signal idealMask (const Signal& clean, const Signal& noisy, float floorGain, IdealGain gain)
{
    const auto window = idealWindow();
    tv::RealFft voice, rest;
    voice.prepare (kIdealOrder);
    rest.prepare (kIdealOrder);
    const auto variance =
        gain == IdealGain::ratioMask ? std::vector<std::vector<float>>() : noiseVariance (clean, noisy);
    tv::VoiceLaw law;
    law.prepare (kRate, kIdealSize, kIdealHop);
    // Per bin: the mix's power, the true a priori SNR and the gain, over the law's lanes.
    std::vector<float> mixPower (size_t (law.lanes), 0.0f), prior (mixPower.size(), 0.0f), gains (mixPower.size());

    Signal out (noisy.size(), 0.0f);
    for (size_t start = 0, t = 0; start + size_t (kIdealSize) <= noisy.size(); start += size_t (kIdealHop), ++t)
    {
        for (size_t i = 0; i < size_t (kIdealSize); ++i)
        {
            voice.time()[i] = clean[start + i] * window[i];
            rest.time()[i] = (noisy[start + i] - clean[start + i]) * window[i];
        }
        voice.forward();
        rest.forward();
        float* bins = voice.spectrum();
        const float* noise = rest.spectrum();
        constexpr size_t count = kIdealSize / 2 + 1;
        for (size_t k = 0; k < count; ++k)
        {
            const float v = bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1];
            const float n = noise[2 * k] * noise[2 * k] + noise[2 * k + 1] * noise[2 * k + 1] + 1.0e-30f;
            const float re = bins[2 * k] + noise[2 * k], im = bins[2 * k + 1] + noise[2 * k + 1];
            mixPower[k] = re * re + im * im;
            if (gain == IdealGain::ratioMask)
                gains[k] = std::sqrt (v / (v + n));
            else
            {
                const float nv = variance[t][k] + 1.0e-30f;
                prior[k] = v / nv;
                gains[k] = spectralAmplitudeGain (v, nv, mixPower[k]);
            }
            bins[2 * k] = re;
            bins[2 * k + 1] = im;
        }
        if (gain == IdealGain::voiceLaw)
            law.process (mixPower.data(), floorGain, gains.data(), prior.data());
        for (size_t k = 0; k < count; ++k)
        {
            const float g = std::max (gains[k], floorGain);
            bins[2 * k] *= g;
            bins[2 * k + 1] *= g;
        }
        voice.inverse();
        // The square-root Hann window on both sides with a hop of a quarter adds up to 2.
        for (size_t i = 0; i < size_t (kIdealSize); ++i)
            out[start + i] += voice.time()[i] * window[i] * 0.5f / float (kIdealSize);
    }
    return out;
}

std::optional<juce::String> scorePairs (const std::vector<Pair>& pairs,
                                        const juce::String& noise,
                                        const juce::String& snr,
                                        const RunOptions& options,
                                        const std::function<void (const Row&)>& sink)
{
    const tv::render::Settings bypassed { { "nrbyp", "Bypass" } };
    std::vector<Row> means;
    for (const auto& setup : options.setups)
        for (const auto& law : options.laws)
            means.push_back ({ noise, snr, setup.name, law, {}, {} });
    const std::pair<const char*, IdealGain> ideals[] = { { "Ideal", IdealGain::ratioMask },
                                                         { "Ideal LSA", IdealGain::spectralAmplitude },
                                                         { "Voice, true SNR", IdealGain::voiceLaw } };
    if (options.ideal)
        for (const auto& ideal : ideals)
            means.push_back ({ noise, snr, noiseReducerAlone().name, ideal.first, {}, {} });
    // The ideal gains work at the depth of the noise reducer alone.
    const float idealDepth = tv::render::parseNumber (noiseReducerAlone().settings[0].second).value_or (12.0);
    const float idealFloor = std::pow (10.0f, -idealDepth / 20.0f);

    for (const auto& pair : pairs)
    {
        // The voice and the mix as they enter: through the plug-in with nothing but the high-pass.
        Signal cleanIn, noisyIn;
        if (auto error = render (pair.clean, bypassed, cleanIn))
            return error;
        if (auto error = render (pair.noisy, bypassed, noisyIn))
            return error;
        cleanIn = measured (cleanIn, pair.leadIn);
        noisyIn = measured (noisyIn, pair.leadIn);

        size_t row = 0;
        for (const auto& setup : options.setups)
        {
            auto settings = setup.settings;
            settings.insert (settings.end(), options.settings.begin(), options.settings.end());
            auto voiceSettings = settings;
            voiceSettings.insert (voiceSettings.end(), bypassed.begin(), bypassed.end());
            Signal cleanOut;
            if (auto error = render (pair.clean, voiceSettings, cleanOut))
                return error;
            cleanOut = measured (cleanOut, pair.leadIn);

            for (const auto& law : options.laws)
            {
                auto lawSettings = settings;
                lawSettings.emplace_back ("nrmode", law);
                Signal noisyOut;
                if (auto error = render (pair.noisy, lawSettings, noisyOut))
                    return error;
                noisyOut = measured (noisyOut, pair.leadIn);

                const auto scores = measure ({ cleanIn, noisyIn, cleanOut, noisyOut, kRate });
                add (means[row++].scores, scores, 1.0 / double (pairs.size()));
                if (options.perPair)
                    sink ({ noise, snr, setup.name, law, pair.name, scores });
            }
        }
        if (options.ideal)
            for (const auto& [name, gain] : ideals)
            {
                // On the signals as they enter.
                const auto out = idealMask (cleanIn, noisyIn, idealFloor, gain);
                const auto scores = measure ({ cleanIn, noisyIn, cleanIn, out, kRate });
                add (means[row++].scores, scores, 1.0 / double (pairs.size()));
                if (options.perPair)
                    sink ({ noise, snr, noiseReducerAlone().name, name, pair.name, scores });
            }
    }
    for (const auto& mean : means)
        sink (mean);
    return std::nullopt;
}

juce::String tableHeader()
{
    return "| noise | SNR | setup | law | voice | SNR gain | segSNR in > out | LSD in > out | pause noise down "
           "| voice/pause out | voice loss | weakest 10 % | onsets | peaks/s in > out (added) |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
}

juce::String tableRow (const Row& row)
{
    const auto& s = row.scores;
    return "| " + row.noise + " | " + row.snr + " | " + row.setup + " | " + row.law + " | "
           + (row.pair.isEmpty() ? juce::String ("mean") : row.pair) + " | " + fixed (s.snrOut - s.snrIn) + " | "
           + fixed (s.segSnrIn) + " > " + fixed (s.segSnrOut) + " | " + fixed (s.lsdIn) + " > " + fixed (s.lsdOut)
           + " | " + fixed (s.pauseLowered) + " | " + fixed (s.voiceToPauseOut) + " | " + fixed (s.voiceLoss, 2) + " | "
           + fixed (s.weakVoiceLoss, 2) + " | " + fixed (s.onsetLoss, 2) + " | " + whole (s.peaksIn) + " > "
           + whole (s.peaksOut) + " (" + whole (s.peaksAdded) + ") |\n";
}
} // namespace tv::quality
