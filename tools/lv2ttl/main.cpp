// orellin-lv2-ttl OPTIONS DSP_TTL: corrects and completes, in place, the dsp.ttl JUCE writes into an
// LV2 bundle.
#include "TtlFix.h"

#include "Processor/OrellinProcessor.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace
{
constexpr const char* kUsage = "usage: orellin-lv2-ttl --class CURIE --license IRI --project IRI --project-name NAME\n"
                               "                      --comment TEXT --version MAJOR.MINOR.PATCH DSP_TTL\n";

int fail (const std::string& message)
{
    std::cerr << "orellin-lv2-ttl: " << message << "\n";
    return 1;
}

// Every product's parameters are TV Orellin's (a companion has none), with the units their
// attributes name; the processor that owns them says so, not a copy of its table.
std::map<std::string, std::string> parameterUnits()
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::map<std::string, std::string> units;
    OrellinProcessor processor;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            units[ranged->getParameterID().toStdString()] = p->getLabel().toStdString();
    return units;
}
} // namespace

int main (int argc, char** argv)
{
    tv::lv2ttl::Metadata metadata;
    const std::pair<const char*, std::string*> options[] {
        { "--class", &metadata.pluginClass }, { "--license", &metadata.license },
        { "--project", &metadata.project },   { "--project-name", &metadata.projectName },
        { "--comment", &metadata.comment },   { "--version", &metadata.version },
    };
    std::string path;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto* option =
            std::find_if (std::begin (options), std::end (options), [&] (const auto& o) { return arg == o.first; });
        if (option != std::end (options) && i + 1 < argc)
            *option->second = argv[++i];
        else if (option == std::end (options) && path.empty() && arg.rfind ("-", 0) != 0)
            path = arg;
        else
        {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (path.empty())
    {
        std::cerr << kUsage;
        return 2;
    }

    std::ifstream in (path, std::ios::binary);
    if (!in.is_open())
        return fail ("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();

    metadata.units = parameterUnits();
    std::string fixed;
    if (auto error = tv::lv2ttl::fixDspTtl (text.str(), metadata, fixed))
        return fail (path + ": " + *error);

    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << fixed;
    out.close();
    if (!out)
        return fail ("cannot write " + path);
    return 0;
}
