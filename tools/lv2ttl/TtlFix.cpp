#include "TtlFix.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <sstream>

namespace tv::lv2ttl
{
namespace
{
constexpr const char* kMarker = "# Scale points hold plain values.\n";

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
} // namespace

std::string fixDspTtl (const std::string& ttl)
{
    if (startsWith (ttl, kMarker))
        return ttl;

    std::istringstream in (ttl);
    std::string out = kMarker;
    std::string line;
    double minimum = 0.0, maximum = 1.0;
    const std::string valueKey = "\t\trdf:value ", mboxKey = "\t\tfoaf:mbox <";

    while (std::getline (in, line))
    {
        if (!line.empty() && line[0] != '\t') // a new subject: its range comes before its points
            minimum = 0.0, maximum = 1.0;
        else if (const auto low = numberAfter (line, "\tlv2:minimum "))
            minimum = *low;
        else if (const auto high = numberAfter (line, "\tlv2:maximum "))
            maximum = *high;
        else if (const auto point = numberAfter (line, valueKey))
            line = valueKey + format (minimum + *point * (maximum - minimum)) + " ;";
        else if (startsWith (line, mboxKey) && !startsWith (line, mboxKey + "mailto:"))
            line = mboxKey + "mailto:" + line.substr (mboxKey.size());

        out += line;
        out += '\n';
    }
    return out;
}
} // namespace tv::lv2ttl
