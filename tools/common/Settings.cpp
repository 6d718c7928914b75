#include "Settings.h"

#include <cmath>
#include <cstdlib>

namespace tv::render
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto utf8 = text.trim().toStdString();
    if (utf8.empty())
        return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || !std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String quoted (const juce::String& s) { return "'" + s + "'"; }

juce::String formatValue (float v) { return juce::String (v, 3).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); }

std::optional<juce::String>
    applySetting (juce::AudioProcessor& processor, const juce::String& id, const juce::String& value)
{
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
        if (*number < r.start || *number > r.end)
            return id + " takes " + formatValue (r.start) + " to " + formatValue (r.end) + ", not " + value;
        plain = float (*number);
    }

    param->setValueNotifyingHost (param->convertTo0to1 (plain));
    return std::nullopt;
}

} // namespace tv::render
