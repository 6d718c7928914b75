#pragma once

#include "share/SharedTables.h"

#include <optional>

namespace tv::tables
{
struct Options
{
    bool show = false;
    bool watch = false;
    bool help = false;
    int intervalMs = 500;
};

// Parses the command line (without the program name); an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// A readable page of both tables as they are at time now. Either table may be missing (null),
// with the reason given.
juce::String describe (const SpectraTable* spectra,
                       const juce::String& spectraProblem,
                       const MicTable* mics,
                       const juce::String& micsProblem,
                       uint32_t now);
} // namespace tv::tables
