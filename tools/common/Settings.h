#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What the command-line tools share: parameter settings from text, the input file and the
// processor's preparation.
namespace tv::render
{
// The program's arguments after its name, read as UTF-8.
juce::StringArray commandLine (int argc, char** argv);

// A finite number filling the whole (trimmed) text, or nothing.
std::optional<double> parseNumber (const juce::String& text);

juce::String quoted (const juce::String& s);

// A value without trailing zeros: 40, 0.25.
juce::String formatValue (float v);

// Sets a parameter from a value in its own units (or, for a choice, its index or exact text).
// Returns an error text when the id or the value is not accepted.
std::optional<juce::String>
    applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value);
using Settings = std::vector<std::pair<juce::String, juce::String>>; // id, value text, in order given

// Adds the value of a "--set ID=VALUE" argument to settings.
std::optional<juce::String> addSetting (const juce::String& argument, Settings& settings);

// Opens a mono or stereo WAV or AIFF file at a sample rate the processor supports.
std::optional<juce::String> openAudioFile (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader);

// Gives the processor a mono or stereo layout and prepares it.
std::optional<juce::String>
    prepareProcessor (juce::AudioProcessor& processor, int channels, double sampleRate, int blockSize);
// Reads a state block saved by a host (or --save-state) and checks that it is one of ours.
std::optional<juce::String> readStateFile (const juce::File& file, juce::MemoryBlock& block);

// Loads a state block saved by a host (or --save-state) into the processor.
std::optional<juce::String> loadStateFile (juce::AudioProcessor& processor, const juce::File& file);

// Writes the processor's state block, as a host stores it, replacing the file only when complete.
std::optional<juce::String> saveStateFile (juce::AudioProcessor& processor, const juce::File& file);
} // namespace tv::render
