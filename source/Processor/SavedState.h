#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

namespace tv
{
// What a saved state block says, taken from it without trusting it: the root's "eqOpen" attribute
// and the "id" and "value" attributes of the root's PARAM children. Nothing else of the document is
// read, so nothing else can reach the parameters or the next save.
struct SavedState
{
    // Blocks we write are a few kilobytes and two levels deep; anything far beyond is refused
    // unread, so a load of any block costs at most one pass over this many bytes.
    static constexpr int kMaxBytes = 1 << 20;
    static constexpr int kMaxDepth = 32;

    struct Param
    {
        juce::String value;
        bool hasValue = false;
        int count = 0; // an id that occurs more than once is ambiguous
    };

    std::map<juce::String, Param> params;
    std::optional<juce::String> eqOpen;

    // Reads a block in the framework's binary frame (magic "VC2!", 32-bit length, XML text, zero)
    // whose root element is rootName in any letter case. Nothing for a foreign, truncated or
    // malformed block, a document with a DOCTYPE or any other declaration, more text than
    // kMaxBytes or elements nested deeper than kMaxDepth.
    static std::optional<SavedState> read (const void* data, int sizeInBytes, const char* rootName);
};

// A stored value text as a parameter's plain value: only when the whole text is one finite number
// inside the parameter's range. Anything else (empty, "nan", "5-3", "1.2.3", out of range) is none.
std::optional<float> storedParameterValue (const juce::String& text, const juce::NormalisableRange<float>& range);
} // namespace tv
