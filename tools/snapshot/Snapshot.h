#pragma once

#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace tv::snapshot
{
struct Options
{
    juce::File input, output;
    render::Settings settings;
    bool panel = false;
    bool help = false;
};

// Parses the command line (without the program name). Returns an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// Runs the processor over the input, opens its editor, lets the editor's timers run for half a
// second and writes what it shows to options.output as a PNG. Returns an error text on failure,
// in which case no output file is left behind.
std::optional<juce::String> takeSnapshot (const Options& options);
} // namespace tv::snapshot
