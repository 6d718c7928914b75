#pragma once

#include <string>

namespace tv::lv2ttl
{
// Corrects the LV2 plug-in description JUCE 7.0.5 writes (the bundle's dsp.ttl):
// - a discrete parameter's scale points carry normalised values (0, 0.5, 1) while the parameter's
//   range, and the value the plug-in reads, run from lv2:minimum to lv2:maximum; each becomes
//   minimum + value * (maximum - minimum);
// - foaf:mbox gets the "mailto:" scheme an address needs to be an IRI.
// A text that has been corrected already is returned unchanged.
std::string fixDspTtl (const std::string& ttl);
} // namespace tv::lv2ttl
