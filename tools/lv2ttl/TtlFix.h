#pragma once

#include <map>
#include <optional>
#include <string>

namespace tv::lv2ttl
{
// What a bundle's description should say beyond what JUCE 7.0.5 writes.
struct Metadata
{
    std::string pluginClass; // a class of LV2 core beside lv2:Plugin, "lv2:DynamicsPlugin"
    std::string license;     // IRI
    std::string project;     // IRI of the project every product belongs to
    std::string projectName;
    std::string comment;
    std::string version; // the project's MAJOR.MINOR.PATCH
    // Every parameter of the plug-in by id, with the unit its attributes name ("dB", "Hz", "ms",
    // "%" or nothing).
    std::map<std::string, std::string> units;
};

struct Lv2Version
{
    int minor = 0, micro = 0;
};

// LV2 hosts read an odd or zero lv2:minorVersion, and an odd lv2:microVersion, as a development
// release. So MAJOR.MINOR.PATCH becomes minor 1000 * MAJOR + 2 * MINOR and micro 2 * PATCH: even,
// not zero from 1.0.0 on, and in the releases' own order (1.0.0 is 1000.0, 1.2.3 is 1004.6).
// Nothing for a text that is not three numbers or a MINOR of 500 or more.
std::optional<Lv2Version> lv2Version (const std::string& version);

// Corrects and completes the LV2 plug-in description JUCE writes (the bundle's dsp.ttl) into
// `fixed`, or returns why it cannot:
// - lv2:default, lv2:minimum, lv2:maximum and scale-point values become decimal literals ("36.0"
//   for "36", the value unchanged): the parameters are floats, and an integer literal is not one;
// - a discrete parameter's scale points carry normalised values (0, 0.5, 1) while its range, and
//   the value the plug-in reads, run from lv2:minimum to lv2:maximum; each becomes
//   minimum + value * (maximum - minimum);
// - every parameter with a unit gets its units:unit;
// - the plug-in gets its class, doap:Project (the type the doap terms JUCE writes belong to),
//   licence, project, comment and the mapped version; the project is described at the end;
// - foaf:mbox gets the "mailto:" scheme an address needs to be an IRI.
// A text that has been corrected already is returned unchanged.
std::optional<std::string> fixDspTtl (const std::string& ttl, const Metadata& metadata, std::string& fixed);
} // namespace tv::lv2ttl
