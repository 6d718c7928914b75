#pragma once

#include "Delivery.h"

#include <optional>
#include <vector>

// What a batch render says about each file: the loudness figures on the summary line, and the
// same in a report file for machines (JSON or CSV).
namespace tv::render
{
// Text for the end of a file's summary line: its loudness before and after, and the level stage.
juce::String describeLoudness (const FileReport& report);
// One line per channel of a file of more than one channel, the same figures for each.
juce::StringArray describeChannels (const FileReport& report);

// Writes the report as JSON or CSV, by the file's extension; the system's reason on failure.
std::optional<juce::String> writeReport (const juce::File& file, const std::vector<FileReport>& reports);
} // namespace tv::render
