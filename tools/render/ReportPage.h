#pragma once

#include "Batch.h"

#include <optional>
#include <vector>

namespace tv::render
{
// A folder to look at a batch in a browser: a picture per file and an index.html that lists
// every file with its figures, its picture, or why it was not rendered.
class ReportPage
{
public:
    explicit ReportPage (const juce::File& folder);

    // Every file the page writes for these jobs, known before anything is rendered: none of them
    // may be an input.
    std::vector<juce::File> files (const std::vector<Job>& jobs) const;

    // Writes the pictures and the page; the first problem on failure.
    std::optional<juce::String> write (const std::vector<FileReport>& reports) const;

    juce::File index() const { return folder.getChildFile ("index.html"); }

private:
    juce::File folder;

    // Numbered in the batch's order, with the input's name made safe for a URL and a file system.
    juce::File picture (size_t index, const juce::File& input) const;
};

// Text for HTML: the five characters that could end an element or an attribute, escaped.
juce::String escapeHtml (const juce::String& text);
} // namespace tv::render
