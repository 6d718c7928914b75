#include "Processor/ParameterText.h"

#include <cmath>

namespace tv
{
int decimalsOf (float interval)
{
    if (!(interval > 0.0f) || interval >= 1.0f)
        return 0;
    // The interval as written (0.1f is a hair above 0.1): the digits up to the last one that counts.
    int decimals = 7;
    for (auto digits = std::lround (double (interval) * 1.0e7); digits % 10 == 0 && decimals > 0; digits /= 10)
        --decimals;
    return decimals;
}

juce::String valueText (double value, int decimals, const juce::String& unit)
{
    const auto number = juce::String (value, decimals);
    return unit.isEmpty() ? number : number + " " + unit;
}

namespace
{
// Reads an unsigned decimal number ("12", "1.5", ".5", "1,5") at pos, moving pos past it.
std::optional<double> readNumber (const juce::String& text, int& pos)
{
    double value = 0.0, scale = 0.0;
    bool digits = false;
    for (; pos < text.length(); ++pos)
    {
        const auto c = text[pos];
        if (c >= '0' && c <= '9')
        {
            digits = true;
            if (scale == 0.0)
                value = value * 10.0 + double (c - '0');
            else
            {
                value += double (c - '0') * scale;
                scale /= 10.0;
            }
        }
        else if ((c == '.' || c == ',') && scale == 0.0)
            scale = 0.1;
        else
            break;
    }
    if (!digits)
        return std::nullopt;
    return value;
}
} // namespace

std::optional<double> parseValue (const juce::String& typed, const juce::String& unit)
{
    const auto text = typed.trim();
    int pos = 0;
    double sign = 1.0;
    if (text.startsWithChar ('+') || text.startsWithChar ('-') || text.startsWithChar (0x2212))
    {
        sign = text[0] == '+' ? 1.0 : -1.0;
        ++pos;
    }
    auto value = readNumber (text, pos);
    if (!value)
        return std::nullopt;

    auto rest = text.substring (pos).trimStart();
    double factor = 1.0;
    if (rest.isNotEmpty() && !rest.equalsIgnoreCase (unit))
    {
        if (unit == "Hz" && (rest.startsWithChar ('k') || rest.startsWithChar ('K')))
        {
            factor = 1000.0;
            rest = rest.substring (1).trimStart();
        }
        else if (unit == "ms" && rest.equalsIgnoreCase ("s"))
        {
            factor = 1000.0;
            rest = {};
        }
        if (rest.isNotEmpty() && !rest.equalsIgnoreCase (unit))
            return std::nullopt;
    }

    const double result = sign * *value * factor;
    return std::isfinite (result) ? std::optional<double> (result) : std::nullopt;
}

std::unique_ptr<juce::AudioParameterFloat> makeFloatParameter (const juce::ParameterID& id,
                                                               const juce::String& name,
                                                               juce::NormalisableRange<float> range,
                                                               float defaultValue,
                                                               const juce::String& unit)
{
    const int decimals = decimalsOf (range.interval);
    // The reading function belongs to the parameter it reads back from: it dies with it.
    auto self = std::make_shared<juce::AudioParameterFloat*> (nullptr);
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel (unit)
                          .withStringFromValueFunction (
                              [decimals, unit] (float value, int maxLength)
                              {
                                  const auto text = valueText (value, decimals, unit);
                                  return maxLength > 0 ? text.substring (0, maxLength) : text;
                              })
                          .withValueFromStringFunction (
                              [self, unit] (const juce::String& text)
                              {
                                  if (const auto value = parseValue (text, unit))
                                      return float (*value);
                                  return *self != nullptr ? (*self)->get() : 0.0f;
                              });
    auto parameter = std::make_unique<juce::AudioParameterFloat> (id, name, range, defaultValue, attributes);
    *self = parameter.get();
    return parameter;
}
} // namespace tv
