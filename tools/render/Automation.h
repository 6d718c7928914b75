#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

namespace tv::render
{
// Parameter changes at exact samples, read from a text file of lines "SECONDS ID VALUE" (the value
// in the parameter's own units or a choice's text; "#" starts a comment). Lines may come in any
// order; changes at the same time apply in the order of the file.
class Automation
{
public:
    struct Change
    {
        juce::int64 sample = 0;
        juce::String id, value;
        int line = 0;
    };

    // Reads the text for a processor at sampleRate. Every id and value is checked on a processor of
    // the same kind as the one that will play the changes. Returns "line N: ..." on the first error.
    static std::optional<juce::String>
        parse (const juce::String& text, double sampleRate, juce::AudioProcessor& checker, Automation& result);

    // Samples from position until the next change, at most wanted: a block ends where a change is due.
    int samplesUntilNext (juce::int64 position, int wanted) const noexcept;

    // Applies every change due at or before position that has not been applied yet.
    void applyDue (juce::AudioProcessor& processor, juce::int64 position);

    std::vector<Change> changes; // in playing order
    size_t next = 0;
};
} // namespace tv::render
