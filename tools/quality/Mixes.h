#pragma once

#include "Measures.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

// The material of a quality run: clean voices and noises at the plug-in's rate, and noisy mixes
// made from them at a chosen SNR.
namespace tv::quality
{
constexpr double kRate = 48000.0;

struct Recording
{
    juce::String name;
    Signal samples; // mono, at kRate
};

// A WAV or AIFF file as mono (channels averaged) at kRate; an error text when it cannot be read.
std::optional<juce::String> load (const juce::File& file, Recording& recording);

// Changes a signal's rate with a windowed-sinc interpolator.
Signal resample (const Signal& x, double fromRate, double toRate);

// Seeded Gaussian noise: white, or pink (-3 dB per octave) through a 1/f filter.
Signal whiteNoise (size_t length, unsigned seed);
Signal pinkNoise (size_t length, unsigned seed);

// length samples of a recording from offset on, wrapping round to its start through a 50 ms
// crossfade, so that a short noise can cover a long take.
Signal looped (const Signal& x, size_t offset, size_t length);

// Several talkers at once: every voice brought to the same active level and looped from its own
// seeded offset.
Signal babble (const std::vector<const Signal*>& voices, size_t length, unsigned seed);

// A take's two inputs. The clean voice gets pauses before and after it and a stretch of silence
// ahead (the lead-in, leadInSeconds long and not scored), during which the mix holds noise alone so
// that the noise reducer has learnt it before the voice starts, as after a render's learning pass;
// with no lead-in the scores take in how a law starts. The noise is scaled so that the voice's
// active level stands snrDb above the noise's mean level.
struct Mix
{
    Signal clean, noisy;
    size_t leadIn = 0; // samples before the measured part
};

constexpr double kLeadInSeconds = 2.0;

Mix makeMix (const Signal& voice,
             const Signal& noise,
             double snrDb,
             unsigned seed,
             double leadInSeconds = kLeadInSeconds);
} // namespace tv::quality
