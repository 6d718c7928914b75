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

// A line saying that an INPUT folder is the output folder or lies inside it, so that its files
// are outputs and not inputs; none when no input is.
std::optional<juce::String> inputsSkippedAsOutputs (const Options& options);

// Whether file is one of the jobs' inputs (also through a link): a report never overwrites one.
bool isAnInput (const juce::File& file, const std::vector<Job>& jobs);

// How a run talks to the person at the terminal.
struct Console
{
    std::function<void (double fraction)> progress; // may be empty
    std::function<void (const juce::String& line, bool problem)> print;
    std::function<int()> stopSignal; // a signal asking the run to stop, or 0; may be empty
};

struct RunResult
{
    int failed = 0;
    int rendered = 0;
    int stoppedBy = 0;               // the signal that stopped the run before every file was done, or 0
    std::vector<FileReport> reports; // per job, in order
};

// Renders every job, files and instances in parallel over options.jobs threads, and reports one
// line per file (in batch mode) and every clipped channel. First removes the partial files an
// interrupted run left in the output folders. When asked to stop, it stops the workers and
// leaves no partial file behind. Call on the message thread.
RunResult
    runJobs (const Options& options, const InstanceSetup& setup, const std::vector<Job>& jobs, const Console& console);
} // namespace tv::render
