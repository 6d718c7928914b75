#pragma once

#include "share/SharedTables.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace tv
{
// Reading other writers' spectra slots. Whatever a slot holds was written by another program and
// is taken as found, but never trusted: these helpers keep a hostile or torn slot harmless.

// Text of at most maxBytes bytes, up to the first zero byte if there is one. Only well-formed UTF-8
// is decoded; every byte of a malformed sequence and every control character becomes U+FFFD, so
// the text is safe to show and to print. A multi-byte character cut off by the end of the text is
// dropped: writers may cut a label in the middle of one.
juce::String safeText (const char* bytes, size_t maxBytes);

// A slot's label, read within its 96 bytes.
juce::String readSlotLabel (const SpectraSlot& slot);
} // namespace tv
