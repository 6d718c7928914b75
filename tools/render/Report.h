#pragma once

#include "Delivery.h"

#include <optional>
#include <vector>

// What a batch render says about each file: the loudness figures on the summary line, and the
// same in a report file for machines (JSON or CSV).
namespace tv::render
{
// A gain in dB; none for 0.
std::optional<double> decibels (double gain);
// A level rounded to 0.1 with its unit, "-inf" for none; sign puts "+" before a positive one.
juce::String number (std::optional<double> value, const char* unit, bool sign = false);
// A channel's or a file's figures in a few words: "-23.0 LUFS, LRA 5.1 LU, peak ..., true peak ...".
juce::String figures (const LoudnessFigures& f);

// Text for the end of a file's summary line: its loudness before and after, and the level stage.
juce::String describeLoudness (const FileReport& report);
// One line per channel of a file of more than one channel, the same figures for each.
juce::StringArray describeChannels (const FileReport& report);

// Writes the report as JSON or CSV, by the file's extension; the system's reason on failure.
std::optional<juce::String> writeReport (const juce::File& file, const std::vector<FileReport>& reports);
} // namespace tv::render
