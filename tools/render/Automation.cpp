/*
 * Turns lines of text into parameter changes sorted by sample, then plays them into a processor as
 * a render moves on. parse fills the list once; at each block applyDue comes first, and
 * samplesUntilNext then tells where that block must end. Both rely on next, the index of the first
 * change not yet applied, which applyDue only moves forward.
 */
#include "Automation.h"
#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace tv::render
{
std::optional<juce::String>
    Automation::parse (const juce::String& text, double sampleRate, juce::AudioProcessor& checker, Automation& result)
{
    result = {};
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const int lineNumber = i + 1;
        auto fail = [&] (const juce::String& why) { return "line " + juce::String (lineNumber) + ": " + why; };

        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;

        // SECONDS and ID are single words; the value is the rest of the line, since choice texts
        // such as "High Pass" hold blanks.
        const auto timeText = line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        // "1.5 mode High Pass" splits into "1.5", "mode" and "High Pass". A lone word leaves
        // afterTime empty and fails below.
        const auto afterTime = line.substring (timeText.length()).trim();
        const auto id = afterTime.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
        const auto value = afterTime.substring (id.length()).trim();
        if (id.isEmpty() || value.isEmpty())
            return fail ("expected SECONDS ID VALUE, not " + quoted (line));

        const auto seconds = parseNumber (timeText);
        // The cap stays below 2^53, about 9.007e15, so a double still holds each sample number
        // exactly.
        if (!seconds || *seconds < 0.0 || *seconds * sampleRate > 9.0e15)
            return fail (quoted (timeText) + " is not a time in seconds (0 or more)");

        if (auto error = applySetting (checker, id, value))
            return fail (*error);

        result.changes.push_back (
            { static_cast<juce::int64> (std::llround (*seconds * sampleRate)), id, value, lineNumber });
    }
    std::stable_sort (result.changes.begin(),
                      result.changes.end(),
                      [] (const Change& a, const Change& b) { return a.sample < b.sample; });
    return std::nullopt;
}

int Automation::samplesUntilNext (juce::int64 position, int wanted) const noexcept
{
    // A change at or before position counts as passed, so applyDue must run first. With position
    // 1000, wanted 512 and a change at 1200 the result is 200.
    if (next >= changes.size() || changes[next].sample <= position)
        return wanted;
    return static_cast<int> (std::min<juce::int64> (wanted, changes[next].sample - position));
}

void Automation::applyDue (juce::AudioProcessor& processor, juce::int64 position)
{
    // Checked by parse, so every change applies.
    for (; next < changes.size() && changes[next].sample <= position; ++next)
        applySetting (processor, changes[next].id, changes[next].value);
}
} // namespace tv::render
