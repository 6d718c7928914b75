#pragma once

#include "Measures.h"
#include "Mixes.h"
#include "Settings.h"

#include <functional>
#include <optional>
#include <vector>

// Renders takes through the plug-in and gathers their scores: for every noise kind and SNR, the
// noise reducer alone and the typical chain, with each noise law.
namespace tv::quality
{
// What the plug-in runs in a render: a name for the table and the settings on top of the defaults.
struct Setup
{
    juce::String name;
    tv::render::Settings settings;
};

// The noise reducer alone at 12 dB, and the chain as a dialogue editor typically sets it.
const Setup& noiseReducerAlone();
const Setup& typicalChain();

// The input through the plug-in with the settings, aligned with the input (the latency taken out)
// and of the same length; an error text when a setting is refused.
std::optional<juce::String> render (const Signal& input, const tv::render::Settings& settings, Signal& output);

// One clean voice with the noisy version of it to score, and how much of the start is lead-in.
struct Pair
{
    juce::String name;
    Signal clean, noisy;
    size_t leadIn = 0;
};

// A row of the table: the mean scores of a group of pairs under one setup and one law.
struct Row
{
    juce::String noise, snr, setup, law, pair; // pair is empty for a mean over all pairs
    Scores scores;
};

struct RunOptions
{
    std::vector<Setup> setups;
    juce::StringArray laws;        // "nrmode" choices to render
    tv::render::Settings settings; // applied after each setup's own
    bool perPair = false;          // a row for every pair as well as the mean
    bool ideal = false;            // rows for the ideal gains with the noise reducer alone
};

// Gains that know the clean voice and the noise of every bin of every frame.
enum class IdealGain
{
    // sqrt (voice / (voice + noise)): what no law can beat at that depth, the ceiling of the figures
    ratioMask,
    // the log-spectral amplitude gain (Ephraim and Malah 1985) under the true a priori SNR
    // voice / noise variance and a posteriori SNR mix / noise variance, the variance being the
    // noise's power over a fifth of a second about the frame: the ceiling of any law built on that
    // gain
    spectralAmplitude,
    // the Voice law with that true a priori SNR in place of its own estimate of it (its noise
    // estimate, speech presence and smoothing its own): what the estimate costs the law, and what
    // the rest of it costs
    voiceLaw
};

// The noisy mix weighted bin by bin at the plug-in's frame by the ideal gain, never below floorGain.
Signal idealMask (const Signal& clean, const Signal& noisy, float floorGain, IdealGain gain);

// Scores every pair under every setup and law. Rows go to the sink as they are made (means last);
// an error stops the run.
std::optional<juce::String> scorePairs (const std::vector<Pair>& pairs,
                                        const juce::String& noise,
                                        const juce::String& snr,
                                        const RunOptions& options,
                                        const std::function<void (const Row&)>& sink);

// A markdown table of the rows.
juce::String tableHeader();
juce::String tableRow (const Row& row);
} // namespace tv::quality
