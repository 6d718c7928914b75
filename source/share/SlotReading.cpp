#include "share/SlotReading.h"

#include <cstring>

namespace tv
{
namespace
{
constexpr juce::juce_wchar kReplacement = 0xFFFD;

bool isControl (juce::juce_wchar c) noexcept { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

bool isContinuation (unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Length of the sequence a lead byte starts and its payload bits; 0 for a byte that cannot lead.
int sequenceLength (unsigned char lead, juce::juce_wchar& bits) noexcept
{
    if (lead < 0x80)
    {
        bits = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        bits = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        bits = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4)
    {
        bits = lead & 0x07;
        return 4;
    }
    return 0;
}

// The smallest code point a sequence of this length may carry (shorter forms are overlong).
juce::juce_wchar smallestOfLength (int length) noexcept { return length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000; }
} // namespace

juce::String safeText (const char* bytes, size_t maxBytes)
{
    const auto* text = reinterpret_cast<const unsigned char*> (bytes);
    const size_t n = strnlen (bytes, maxBytes);
    juce::String out;
    out.preallocateBytes (n * 3);

    size_t i = 0;
    while (i < n)
    {
        juce::juce_wchar c = 0;
        const int length = sequenceLength (text[i], c);
        if (length == 0)
        {
            out += kReplacement;
            ++i;
            continue;
        }

        int k = 1;
        while (k < length && i + size_t (k) < n && isContinuation (text[i + size_t (k)]))
            c = (c << 6) | (text[i + size_t (k++)] & 0x3F);
        if (k < length)
        {
            if (i + size_t (k) == n)
                break; // a character cut off at the end
            out += kReplacement;
            ++i;
            continue;
        }

        const bool wellFormed =
            (length == 1 || c >= smallestOfLength (length)) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!wellFormed)
        {
            out += kReplacement;
            ++i;
            continue;
        }
        out += isControl (c) ? kReplacement : c;
        i += size_t (length);
    }
    return out;
}

juce::String readSlotLabel (const SpectraSlot& slot)
{
    char text[SpectraSlot::kLabelBytes];
    loadSharedBlock (slot.label, text, SpectraSlot::kLabelBytes);
    return safeText (text, sizeof (text));
}
} // namespace tv
