#pragma once

#include "ChannelRender.h"
#include "Delivery.h"
#include "MatchRender.h"
#include "Preset.h"
#include "Settings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace tv::render
{
struct Options
{
    juce::Array<juce::File> inputs;
    juce::File output; // the INPUT OUTPUT form
    juce::File outDir; // the batch form
    juce::File state, saveState, automate;
    juce::String preset;   // --preset: a factory preset's name or a preset file
    juce::File matchFile;  // --match: the reference recording
    int matchChannel = -1; // --match-channel, 0-based
    Settings settings;
    int blockSize = 512;
    int jobs = 0;               // 0: one per core
    std::vector<int> channels;  // 0-based; empty: every channel
    std::optional<Learn> learn; // unset: the quietest stretch in batch mode, none otherwise
    bool keepLatency = false;
    bool split = false;
    bool automix = false;
    bool floatOutput = false;
    bool forceRf64 = false;
    bool recursive = false;
    bool overwrite = false;
    bool listParams = false;
    bool listPresets = false;
    DeliveryOptions delivery; // --loudness, --true-peak, --loudness-per-channel
    juce::File report;        // --report FILE.json or FILE.csv
    juce::File reportDir;     // --report-dir: a picture per file and an index.html
    bool help = false;

    // Lines worth saying about the options that do not stop the run.
    juce::StringArray notes;

    bool batch() const { return outDir != juce::File(); }
    // Whether each file's loudness is measured and said: always in batch mode, else when asked.
    bool measures() const { return batch() || delivery.target || report != juce::File() || reportDir != juce::File(); }
};

// Parses the command line (without the program name). Returns an error text on failure.
std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// One line per parameter: index, id, name, range, default, unit.
juce::String describeParameters (juce::AudioProcessor& processor);

// One line per factory preset: name, label, description.
juce::String describePresets();

// What every instance starts from: the preset, then the state block, then the --set values.
struct InstanceSetup
{
    std::optional<Preset> preset;
    juce::MemoryBlock state;
    Settings settings;
    juce::String automation, automationName;           // the --automate text (timed per file) and its file
    std::optional<MatchRender::Levels> matchReference; // the --match recording's long-term spectrum
};

// Reads the state and automation files; with a processor to try them on, checks the settings and writes
// --save-state.
std::optional<juce::String> loadSetup (const Options& options, InstanceSetup& setup);
std::optional<juce::String> applySetup (juce::AudioProcessor& processor, const InstanceSetup& setup);

// How a file of this many channels is rendered: more than two channels, or --split, give one
// mono instance per channel, else one instance takes them all; --channels picks the channels;
// every instance is an OrellinProcessor with the setup applied. Options that act per instance
// or per block (automation, an automix companion) add their hooks to the plan here.
std::optional<juce::String> planChannels (const Options& options,
                                          const InstanceSetup& setup,
                                          int fileChannels,
                                          double sampleRate,
                                          ChannelPlan& plan);
} // namespace tv::render
