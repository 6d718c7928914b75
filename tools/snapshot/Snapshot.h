#pragma once

#include "MouseScript.h"
#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace tv::snapshot
{
struct Options
{
    juce::File input, output, state, saveState;
    render::Settings settings;
    std::optional<bool> eqOpen; // the drawer as the state says when not given
    int zoom = 100;
    MouseScript mouse;
    bool panel = false;
    bool help = false;
};

// Parses the command line (without the program name). Returns an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// Runs the processor over the input, opens its window, lets the timers run for half a second,
// plays the mouse script and writes what the window shows to options.output as a PNG (and the
// state block to options.saveState). Returns an error text on failure, in which case no output
// file is left behind.
std::optional<juce::String> takeSnapshot (const Options& options);
} // namespace tv::snapshot
