/*
 * Carries command-line text, audio files and state files to a processor, and writes its state back
 * out. addSetting() only splits an argument; applySetting() checks the id and value later, when
 * there is a processor whose parameters can be asked. A filled optional string is an error message
 * and an empty one means success, while parseNumber() is the other way round and is empty on
 * failure. Saved state reaches a processor only through readStateFile(), which must accept the
 * block first.
 */
#include "Settings.h"

#include "Processor/ParameterRange.h"
#include "Processor/SavedState.h"

#include <cmath>
#include <cstdlib>

namespace tv::render
{
// Starts at 1 to leave out the program's own name.
juce::StringArray commandLine (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

std::optional<double> parseNumber (const juce::String& text)
{
    // Kept in a variable because end points into its buffer.
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // The number must use up the whole text: "1e2" gives 100, but "12 dB" stops early and is
    // refused. The finite check drops "inf" and "nan", and also "1e999", which overflows to
    // infinity.
    if (end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

// Zeros go before the point, which shields those in front of it: 100 becomes "100.000", then
// "100.", then "100". Trimming both at once would leave "1".
juce::String formatValue (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

std::optional<juce::String>
    applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value)
{
    // Stays null when no id matches exactly, case included, and also when the match is not a
    // ranged parameter; both end in the same error.
    juce::RangedAudioParameter* param = nullptr;
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p);
            withId != nullptr && withId->paramID == id)
            param = dynamic_cast<juce::RangedAudioParameter*> (p);

    if (param == nullptr)
        return "unknown parameter " + quoted (id) + " (see --list-params)";

    float plain = 0.0f;
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        // Text goes before index, since a choice's text may itself be a number: among "2", "4" and
        // "8", the value "4" picks index 1. A value that is no choice's text must be a whole
        // index, so with three choices "0" passes while "1.5" and "3" are refused.
        const int byText = choice->choices.indexOf (value);
        const auto number = parseNumber (value);
        if (byText >= 0)
            plain = float (byText);
        else if (number && std::floor (*number) == *number && *number >= 0 && *number < choice->choices.size())
            plain = float (*number);
        else
            return quoted (value) + " is not a choice of " + id + " (" + choice->choices.joinIntoString (", ") + ")";
    }
    else
    {
        const auto number = parseNumber (value);
        const auto& r = param->getNormalisableRange();
        if (!number)
            return quoted (value) + " is not a number for " + id;
        const auto inRange = tv::valueInRange (*number, r);
        if (!inRange)
            return id + " takes " + formatValue (r.start) + " to " + formatValue (r.end) + ", not " + value;
        // Takes the value that valueInRange() gives back, not the number as parsed.
        plain = *inRange;
    }

    // Hosts deal in 0 to 1, so the plain value or choice index is normalised first.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    return std::nullopt;
}

std::optional<juce::String> addSetting (const juce::String& argument, Settings& settings)
{
    const auto id = argument.upToFirstOccurrenceOf ("=", false, false).trim();
    if (!argument.containsChar ('=') || id.isEmpty())
        return "--set takes ID=VALUE, not " + quoted (argument);
    // An empty value is let through here, and a repeated id is stored again; settings are applied
    // in order, so the last one wins.
    settings.emplace_back (id, argument.fromFirstOccurrenceOf ("=", false, false).trim());
    return std::nullopt;
}

std::optional<juce::String> openAudioFile (const juce::File& file, std::unique_ptr<juce::AudioFormatReader>& reader)
{
    const auto name = quoted (file.getFullPathName());
    if (!file.existsAsFile())
        return "cannot read " + name + ": no such file";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The caller owns the reader from here on. The channel and rate checks come after, so their
    // errors leave it filled and the file open: go by the returned error, not by whether reader is
    // null.
    reader.reset (formats.createReaderFor (file));
    if (reader == nullptr)
        return "cannot read " + name + ": not a readable WAV or AIFF file";

    const int numChannels = static_cast<int> (reader->numChannels);
    if (numChannels < 1 || numChannels > 2)
        return name + " has " + juce::String (numChannels) + " channels; only mono and stereo are supported";
    // Both limits are themselves allowed.
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        return name + " has an unsupported sample rate of " + juce::String (reader->sampleRate) + " Hz";
    return std::nullopt;
}

std::optional<juce::String>
    prepareProcessor (juce::AudioProcessor& processor, int channels, double sampleRate, int blockSize)
{
    // Any count other than 1 asks for stereo, so the caller must have ruled out the rest, as
    // openAudioFile() does.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!processor.setBusesLayout (layout))
        return juce::String ("the processor refused a ") + (channels == 1 ? "mono" : "stereo") + " layout";
    // The layout has to be settled by now, because prepareToPlay() sets the processor up for the
    // channels, rate and block size in force when it is called.
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);
    return std::nullopt;
}

std::optional<juce::String> readStateFile (const juce::File& file, juce::MemoryBlock& block)
{
    if (!file.loadFileAsData (block))
        return "cannot read state file " + quoted (file.getFullPathName());
    // Checked by our own reader: a state file is outside input, and the framework's XML parser
    // must never see a crafted document.
    if (!tv::SavedState::read (block.getData(), static_cast<int> (block.getSize()), "TVOrellin").has_value())
        return quoted (file.getFullPathName()) + " is not a TV Orellin state block";
    return std::nullopt;
}

std::optional<juce::String> loadStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    if (auto error = readStateFile (file, block))
        return error;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    return std::nullopt;
}

std::optional<juce::String> saveStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    // Written beside the target and then moved over it, so a failed write leaves the old state
    // file whole. The temporary file is deleted when temp goes out of scope.
    juce::TemporaryFile temp (file);
    if (!temp.getFile().replaceWithData (block.getData(), block.getSize()) || !temp.overwriteTargetFileWithTemporary())
        return "cannot write state file " + quoted (file.getFullPathName());
    return std::nullopt;
}
} // namespace tv::render
