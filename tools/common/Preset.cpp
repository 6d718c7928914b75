/*
 * Turns preset text into a Preset, and a Preset into processor settings or a state block. Text
 * from a file or from the built-in table goes through parsePreset(), which hands out a result only
 * after applyPreset() has accepted it on a throwaway processor. A filled optional string means
 * failure, so a true condition on it is the error path. presetValues() and presetState() each set
 * up a processor of their own and do not look at applyPreset()'s result, so they expect a preset
 * that has parsed.
 */
#include "Preset.h"

#include "PresetFiles.h"
#include "Processor/OrellinProcessor.h"

#include <set>

namespace tv::render
{
namespace
{
// What hosts show and what names the preset's files: printable, and free of the characters that a
// file name or a Turtle string would have to escape.
bool isSafeLabel (const juce::String& label)
{
    // Spaces inside a label pass, but one at either end does not. The limit of 64 counts
    // characters, not UTF-8 bytes.
    if (label.isEmpty() || label.length() > 64 || label != label.trim())
        return false;
    for (const auto c : label)
        if (c < 0x20 || c == 0x7f || juce::String ("\"\\/#<>:*?|`").containsChar (c))
            return false;
    return true;
}

bool isSafeName (const juce::String& name)
{
    // Lower case only: "lav-2" passes, "Lav 2" and "-lav" do not.
    return name.isNotEmpty() && name.length() <= 64 && name.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789-")
           && !name.startsWithChar ('-');
}
} // namespace

std::optional<juce::String> parsePreset (const juce::String& text, const juce::String& name, Preset& preset)
{
    // Filled apart from the caller's preset, which stays as it was on every error return.
    Preset parsed;
    parsed.name = name;
    std::set<juce::String> seen;
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        // A "#" anywhere ends the statement, so no value can hold one, and a line with only a
        // comment counts as blank.
        const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();
        if (line.isEmpty())
            continue;
        const auto where = "line " + juce::String (i + 1) + ": ";
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        // Split at the first "=", so "description = a = b" keeps "a = b" as its text.
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        if (!line.containsChar ('=') || key.isEmpty() || value.isEmpty())
            return where + "expected ID = VALUE, not " + quoted (line);
        // insert() gives false for a key already met. Case counts, and label and description are
        // covered as well as parameters.
        if (!seen.insert (key).second)
            return where + key + " is named twice";
        if (key == "label")
        {
            if (!isSafeLabel (value))
                return where + "the label must be 1 to 64 printable characters without \"\\/#<>:*?|`";
            parsed.label = value;
        }
        else if (key == "description")
            parsed.description = value;
        else
            parsed.settings.emplace_back (key, value);
    }
    if (parsed.label.isEmpty())
        return juce::String ("no label (a line \"label = NAME\")");

    // Ids and values are checked only here, after the last line is read, so these errors carry no
    // line number.
    OrellinProcessor probe;
    if (auto error = applyPreset (probe, parsed))
        return error;
    preset = std::move (parsed);
    return std::nullopt;
}

std::optional<juce::String> readPresetFile (const juce::File& file, Preset& preset)
{
    const auto path = quoted (file.getFullPathName());
    juce::String text;
    if (!file.existsAsFile() || file.getSize() > 64 * 1024)
        return "cannot read preset " + path + (file.existsAsFile() ? ": larger than a preset" : ": no such file");
    text = file.loadFileAsString();
    if (auto error = parsePreset (text, file.getFileNameWithoutExtension(), preset))
        return "preset " + path + " " + *error;
    return std::nullopt;
}

const std::vector<Preset>& factoryPresets()
{
    // Built once, on the first call; other threads calling meanwhile wait for it. The reference
    // returned stays valid until the process's statics are destroyed.
    static const std::vector<Preset> presets = []
    {
        std::vector<Preset> list;
        for (int i = 0; i < kNumPresetFiles; ++i)
        {
            Preset preset;
            const auto name = juce::String (kPresetFiles[i].fileName).upToLastOccurrenceOf (".preset", false, false);
            // The build's own files; a test reads every one of them, so a fault here is a build fault.
            if (!isSafeName (name) || parsePreset (juce::String::fromUTF8 (kPresetFiles[i].text), name, preset))
                continue;
            list.push_back (std::move (preset));
        }
        std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.name < b.name; });
        return list;
    }();
    return presets;
}

std::optional<juce::String> findPreset (const juce::String& nameOrFile, Preset& preset)
{
    // The form of the text decides, not whether a file exists: "./lav" is a path, "lav" is looked
    // up below. getChildFile() takes an absolute path as it stands.
    if (nameOrFile.containsChar ('/') || nameOrFile.endsWith (".preset"))
        return readPresetFile (juce::File::getCurrentWorkingDirectory().getChildFile (nameOrFile), preset);
    // Name and label are both tried on one preset before the next, so if a text fits two presets,
    // the first in name order wins.
    for (const auto& factory : factoryPresets())
        if (factory.name.equalsIgnoreCase (nameOrFile) || factory.label.equalsIgnoreCase (nameOrFile))
        {
            preset = factory;
            return std::nullopt;
        }
    return "no preset " + quoted (nameOrFile) + " (--list-presets shows them; a file needs a \"/\" or \".preset\")";
}

std::optional<juce::String> applyPreset (juce::AudioProcessor& processor, const Preset& preset)
{
    // Defaults go first so that nothing set earlier on this processor shows through. There is no
    // rollback: after an error, the defaults and the settings before the faulty one remain
    // applied.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    for (const auto& [id, value] : preset.settings)
        if (auto error = applySetting (processor, id, value))
            return error;
    return std::nullopt;
}

std::vector<std::pair<juce::String, float>> presetValues (const Preset& preset)
{
    OrellinProcessor processor;
    applyPreset (processor, preset);
    std::vector<std::pair<juce::String, float>> values;
    // getValue() is normalised to 0 to 1, hence the conversion. Parameters that are not ranged are
    // left out.
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values.emplace_back (ranged->getParameterID(), ranged->convertFrom0to1 (ranged->getValue()));
    return values;
}

juce::MemoryBlock presetState (const Preset& preset)
{
    OrellinProcessor processor;
    applyPreset (processor, preset);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace tv::render
