#pragma once

#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tv::render
{
struct Options
{
    juce::File input, output, state, saveState, automate;
    Settings settings;
    int blockSize = 512;
    bool keepLatency = false;
    bool listParams = false;
    bool help = false;
};

// Parses the command line (without the program name). Returns an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// One line per parameter: index, id, name, range, default, unit.
juce::String describeParameters (juce::AudioProcessor& processor);

// Renders options.input to options.output. progress receives 0..1. Returns an error text on
// failure, in which case no output file is left behind.
std::optional<juce::String> render (const Options& options, const std::function<void (double)>& progress);
} // namespace tv::render
