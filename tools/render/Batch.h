#pragma once

#include "Renderer.h"

#include <functional>
#include <vector>

namespace tv::render
{
// One file to render and where its output goes; a problem found while planning (a missing
// input, two inputs with one output) fails the file without stopping the others.
struct Job
{
    juce::File input, output;
    juce::String problem;
};

// The files of the INPUT arguments: a folder stands for its WAV and AIFF files (hidden files
// and DIR itself left out), with sub-folders under --recursive.
std::vector<Job> planJobs (const Options& options);

// How a run talks to the person at the terminal.
struct Console
{
    std::function<void (double fraction)> progress; // may be empty
    std::function<void (const juce::String& line, bool problem)> print;
};

// Renders every job, files and instances in parallel over options.jobs threads, and reports one
// line per file (in batch mode) and every clipped channel. Returns how many files failed. Call
// on the message thread.
int runJobs (const Options& options, const InstanceSetup& setup, const std::vector<Job>& jobs, const Console& console);
} // namespace tv::render
