#include "Processor/SavedState.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace tv
{
namespace
{
constexpr uint32_t kMagic = 0x21324356; // "VC2!"

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == '.' || c == ':' || static_cast<unsigned char> (c) >= 0x80;
}

bool equalsIgnoringCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (juce::CharacterFunctions::toLowerCase (juce::juce_wchar (a[i]))
            != juce::CharacterFunctions::toLowerCase (juce::juce_wchar (b[i])))
            return false;
    return true;
}

// An attribute value with the five predefined entities and character references resolved; an
// empty text for anything else, which no reader of ours accepts.
juce::String decodeAttribute (std::string_view raw)
{
    if (raw.find ('&') == std::string_view::npos)
        return juce::String::fromUTF8 (raw.data(), int (raw.size()));

    static constexpr std::pair<std::string_view, char> kEntities[] = { { "amp", '&' },
                                                                       { "lt", '<' },
                                                                       { "gt", '>' },
                                                                       { "quot", '"' },
                                                                       { "apos", '\'' } };
    juce::String out;
    size_t i = 0;
    while (i < raw.size())
    {
        const size_t amp = raw.find ('&', i);
        out += juce::String::fromUTF8 (raw.data() + i, int (std::min (amp, raw.size()) - i));
        if (amp == std::string_view::npos)
            break;
        const size_t semi = raw.find (';', amp);
        if (semi == std::string_view::npos)
            return {};
        const auto name = raw.substr (amp + 1, semi - amp - 1);
        bool known = false;
        for (const auto& [entity, c] : kEntities)
            if (name == entity)
            {
                out += juce::juce_wchar (c);
                known = true;
            }
        if (!known && name.size() > 1 && name[0] == '#')
        {
            const bool hex = name[1] == 'x';
            const auto digits = name.substr (hex ? 2 : 1);
            uint32_t code = 0;
            const auto [end, error] =
                std::from_chars (digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            known = error == std::errc() && end == digits.data() + digits.size() && code > 0 && code <= 0x10FFFF;
            if (known)
                out += juce::juce_wchar (code);
        }
        if (!known)
            return {};
        i = semi + 1;
    }
    return out;
}

// One pass over the document, no recursion: the open elements are a stack of names bounded by
// kMaxDepth, and only the root's attributes and its PARAM children are kept.
class Reader
{
public:
    Reader (std::string_view document, const char* root) : text (document), rootName (root) {}

    std::optional<SavedState> read()
    {
        if (text.substr (0, 3) == "\xEF\xBB\xBF")
            pos = 3;
        if (!skipOutsideRoot() || !startsWith ("<"))
            return std::nullopt;

        do
        {
            if (!step())
                return std::nullopt;
        } while (!open.empty());

        if (!rootSeen || !skipOutsideRoot() || pos != text.size())
            return std::nullopt;
        return std::move (result);
    }

private:
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    void skipSpace()
    {
        while (pos < text.size() && isSpace (text[pos]))
            ++pos;
    }

    // Moves past the closing mark of a comment, processing instruction or CDATA section.
    bool skipPast (std::string_view close)
    {
        const size_t end = text.find (close, pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + close.size();
        return true;
    }

    // Whitespace, comments and processing instructions (the XML declaration among them). A DOCTYPE
    // or any other declaration is refused: we never write one, and entities are how a small block
    // becomes a huge or endless one.
    bool skipOutsideRoot()
    {
        for (;;)
        {
            skipSpace();
            if (startsWith ("<!--"))
            {
                if (!skipPast ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (!skipPast ("?>"))
                    return false;
            }
            else
                return !startsWith ("<!");
        }
    }

    std::string_view readName()
    {
        const size_t start = pos;
        while (pos < text.size() && isNameChar (text[pos]))
            ++pos;
        return text.substr (start, pos - start);
    }

    // Text, markup that carries nothing for us, an end tag or a start tag.
    bool step()
    {
        if (!startsWith ("<"))
        {
            const size_t next = text.find ('<', pos);
            pos = next == std::string_view::npos ? text.size() : next;
            return pos < text.size();
        }
        if (startsWith ("<!--"))
            return skipPast ("-->");
        if (startsWith ("<?"))
            return skipPast ("?>");
        if (startsWith ("<![CDATA["))
            return skipPast ("]]>");
        if (startsWith ("<!"))
            return false;
        if (startsWith ("</"))
            return endTag();
        return startTag();
    }

    bool endTag()
    {
        pos += 2;
        const auto name = readName();
        skipSpace();
        if (open.empty() || name != open.back() || !startsWith (">"))
            return false;
        ++pos;
        open.pop_back();
        return true;
    }

    bool startTag()
    {
        ++pos;
        const auto name = readName();
        if (name.empty() || int (open.size()) >= SavedState::kMaxDepth)
            return false;

        const bool isRoot = open.empty();
        if (isRoot && (rootSeen || !equalsIgnoringCase (name, rootName)))
            return false;
        rootSeen = true;
        const bool isParam = open.size() == 1 && name == "PARAM";

        std::optional<juce::String> id, value, eqOpen;
        for (;;)
        {
            const bool spaced = pos < text.size() && isSpace (text[pos]);
            skipSpace();
            if (startsWith ("/>") || startsWith (">"))
                break;
            const auto attribute = readName();
            if (attribute.empty() || !spaced)
                return false;
            skipSpace();
            if (!startsWith ("="))
                return false;
            ++pos;
            skipSpace();
            if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\''))
                return false;
            const char quote = text[pos++];
            const size_t end = text.find (quote, pos);
            if (end == std::string_view::npos)
                return false;
            const auto raw = text.substr (pos, end - pos);
            pos = end + 1;
            if (raw.find ('<') != std::string_view::npos)
                return false;

            std::optional<juce::String>* wanted = nullptr;
            if (isParam && attribute == "id")
                wanted = &id;
            else if (isParam && attribute == "value")
                wanted = &value;
            else if (isRoot && attribute == "eqOpen")
                wanted = &eqOpen;
            if (wanted != nullptr)
            {
                if (wanted->has_value())
                    return false; // the same attribute twice is not XML
                *wanted = decodeAttribute (raw);
            }
        }

        if (isRoot)
            result.eqOpen = eqOpen;
        if (isParam && id.has_value() && id->isNotEmpty())
        {
            auto& param = result.params[*id];
            ++param.count;
            param.hasValue = value.has_value();
            param.value = value.value_or (juce::String());
        }

        if (startsWith ("/>"))
        {
            pos += 2;
            return true;
        }
        ++pos;
        open.push_back (name);
        return true;
    }

    std::string_view text;
    const char* rootName;
    size_t pos = 0;
    std::vector<std::string_view> open;
    bool rootSeen = false;
    SavedState result;
};
} // namespace

std::optional<SavedState> SavedState::read (const void* data, int sizeInBytes, const char* rootName)
{
    if (data == nullptr || sizeInBytes <= 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return std::nullopt;

    const int stored = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    const int length = std::min (stored, sizeInBytes - 8);
    if (length <= 0)
        return std::nullopt;
    // The text ends at the first zero byte, as the framework reads it.
    const auto* xml = bytes + 8;
    const size_t textLength = strnlen (xml, std::min (size_t (length), size_t (kMaxBytes) + 1));
    if (textLength > size_t (kMaxBytes))
        return std::nullopt;
    return Reader ({ xml, textLength }, rootName).read();
}

std::optional<float> storedParameterValue (const juce::String& text, const juce::NormalisableRange<float>& range)
{
    const auto utf8 = text.toStdString();
    std::string_view number (utf8);
    if (number.size() > 1 && number[0] == '+' && number[1] != '-' && number[1] != '+')
        number.remove_prefix (1);

    // from_chars reads the C locale's numbers whatever locale the host has set, and tells whether
    // the whole text was one number.
    double value = 0.0;
    const auto [end, error] = std::from_chars (number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || !std::isfinite (value))
        return std::nullopt;
    if (value < double (range.start) || value > double (range.end))
        return std::nullopt;
    return float (value);
}
} // namespace tv
