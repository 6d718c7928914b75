#include "TtlFix.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

namespace tv::lv2ttl
{
namespace
{
constexpr const char* kMarker = "# Completed after export by orellin-lv2-ttl.\n";

// The LV2 units vocabulary's terms for the units our parameters name.
const std::map<std::string, std::string> kUnitTerms { { "dB", "units:db" },
                                                      { "Hz", "units:hz" },
                                                      { "ms", "units:ms" },
                                                      { "%", "units:pc" } };

bool startsWith (const std::string& line, const std::string& prefix) { return line.rfind (prefix, 0) == 0; }

// The number after a "\tkey " prefix, up to the statement's separator.
std::optional<double> numberAfter (const std::string& line, const std::string& prefix)
{
    if (!startsWith (line, prefix))
        return std::nullopt;
    double value = 0.0;
    const char* begin = line.data() + prefix.size();
    const auto [end, error] = std::from_chars (begin, line.data() + line.size(), value);
    if (error != std::errc() || end == begin)
        return std::nullopt;
    return value;
}

std::string format (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

bool isInteger (std::string_view text)
{
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix (1);
    return !text.empty()
           && std::all_of (text.begin(), text.end(), [] (char c) { return std::isdigit ((unsigned char) c) != 0; });
}

// An integer literal after one of the keys whose values are floats ("36") becomes the decimal it
// stands for ("36.0"); every other literal stays as it is written.
void makeDecimal (std::string& line)
{
    const auto start = line.find_first_not_of ('\t');
    if (start == std::string::npos)
        return;
    for (const char* key : { "lv2:default ", "lv2:minimum ", "lv2:maximum ", "rdf:value " })
    {
        const auto keyLength = std::strlen (key);
        if (line.compare (start, keyLength, key) != 0)
            continue;
        const auto from = start + keyLength;
        const auto to = std::min (line.find_first_of (" \t;", from), line.size());
        if (isInteger (std::string_view (line).substr (from, to - from)))
            line.insert (to, ".0");
        return;
    }
}

std::string literal (const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text)
    {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '"' || c == '\\')
            quoted += std::string ("\\") + c;
        else
            quoted += c;
    }
    return quoted + "\"";
}

// An IRI of the kind we write: absolute, nothing Turtle would have to escape.
bool isIri (const std::string& text)
{
    return text.find (':') != std::string::npos
           && std::none_of (text.begin(),
                            text.end(),
                            [] (char c) { return std::isspace ((unsigned char) c) || std::strchr ("<>\"{}|^`\\", c); });
}

std::optional<std::string> check (const Metadata& m)
{
    if (m.pluginClass.empty() || m.projectName.empty() || m.comment.empty())
        return "the class, the project's name and the comment must not be empty";
    for (const auto* iri : { &m.license, &m.project })
        if (!isIri (*iri))
            return "'" + *iri + "' is not an IRI";
    if (!lv2Version (m.version))
        return "the version '" + m.version + "' is not MAJOR.MINOR.PATCH with MINOR below 500";
    return std::nullopt;
}
} // namespace

std::optional<Lv2Version> lv2Version (const std::string& version)
{
    int parts[3] = {};
    const char* at = version.data();
    const char* end = version.data() + version.size();
    for (int i = 0; i < 3; ++i)
    {
        if (i > 0 && (at == end || *at++ != '.'))
            return std::nullopt;
        const auto [next, error] = std::from_chars (at, end, parts[i]);
        if (error != std::errc() || next == at || parts[i] < 0 || parts[i] > 999999)
            return std::nullopt;
        at = next;
    }
    if (at != end || parts[1] >= 500)
        return std::nullopt;
    return Lv2Version { 1000 * parts[0] + 2 * parts[1], 2 * parts[2] };
}

std::optional<std::string> fixDspTtl (const std::string& ttl, const Metadata& metadata, std::string& fixed)
{
    if (startsWith (ttl, kMarker))
    {
        fixed = ttl;
        return std::nullopt;
    }
    if (auto error = check (metadata))
        return error;
    const auto version = *lv2Version (metadata.version);

    std::istringstream in (ttl);
    std::string out = kMarker;
    std::string line, subject;
    double minimum = 0.0, maximum = 1.0;
    int pluginLines = 0, versionLines = 0;
    const std::string valueKey = "\t\trdf:value ", mboxKey = "\t\tfoaf:mbox <";

    while (std::getline (in, line))
    {
        if (!line.empty() && line[0] != '\t') // a new subject: its range comes before its points
        {
            subject = line;
            minimum = 0.0, maximum = 1.0;
        }
        else if (line == "\ta lv2:Parameter ;" && startsWith (subject, "plug:"))
        {
            const auto id = subject.substr (5);
            const auto unit = metadata.units.find (id);
            if (unit == metadata.units.end())
                return "the parameter '" + id + "' is not one of the plug-in's";
            if (!unit->second.empty())
            {
                const auto term = kUnitTerms.find (unit->second);
                if (term == kUnitTerms.end())
                    return "the unit '" + unit->second + "' of '" + id + "' has no LV2 term";
                line += "\n\tunits:unit " + term->second + " ;";
            }
        }
        else if (line == "\ta lv2:Plugin ;")
        {
            ++pluginLines;
            line = "\ta lv2:Plugin , " + metadata.pluginClass + " , doap:Project ;\n\tdoap:license <" + metadata.license
                   + "> ;\n\tlv2:project <" + metadata.project + "> ;\n\trdfs:comment " + literal (metadata.comment)
                   + " ;";
        }
        else if (numberAfter (line, "\tlv2:minorVersion "))
        {
            line = "\tlv2:minorVersion " + std::to_string (version.minor) + " ;";
            ++versionLines;
        }
        else if (numberAfter (line, "\tlv2:microVersion "))
        {
            line = "\tlv2:microVersion " + std::to_string (version.micro) + " ;";
            ++versionLines;
        }
        else if (const auto low = numberAfter (line, "\tlv2:minimum "))
            minimum = *low;
        else if (const auto high = numberAfter (line, "\tlv2:maximum "))
            maximum = *high;
        else if (const auto point = numberAfter (line, valueKey))
            line = valueKey + format (minimum + *point * (maximum - minimum)) + " ;";
        else if (startsWith (line, mboxKey) && !startsWith (line, mboxKey + "mailto:"))
            line = mboxKey + "mailto:" + line.substr (mboxKey.size());

        makeDecimal (line);
        out += line;
        out += '\n';
    }

    // Without these the bundle would go out without its class, licence or version: JUCE's layout
    // has changed, and this needs to follow it.
    if (pluginLines != 1 || versionLines != 2)
        return std::string ("no plug-in with lv2:minorVersion and lv2:microVersion in the text");

    out += "\n<" + metadata.project + ">\n\ta doap:Project ;\n\tdoap:name " + literal (metadata.projectName)
           + " ;\n\tdoap:license <" + metadata.license + "> .\n";
    fixed = out;
    return std::nullopt;
}
} // namespace tv::lv2ttl
