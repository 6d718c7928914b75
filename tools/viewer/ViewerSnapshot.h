#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tv::viewer
{
struct Options
{
    juce::File snapshot; // the picture to write; none: open the window
    int select = -1;     // table slots, -1 for the viewer's own choice
    int reference = -1;
    int waitMs = 1500;
    bool propose = false;
    bool help = false;
};

// Parses the command line (without the program name). Returns an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// Draws the viewer's window, as it shows the spectra table of $TMPDIR after options.waitMs, to
// options.snapshot as a PNG, without a display. Returns an error text on failure, in which case
// no picture is left behind.
std::optional<juce::String> takeSnapshot (const Options& options);
} // namespace tv::viewer
