#include "PresetFormats.h"

namespace tv::presets
{
namespace
{
const juce::String kManifestMark = "# Factory presets, listed after export by orellin-presets.";

// A float's text as a Turtle decimal writes it ("70.0", never "70").
juce::String decimal (float v)
{
    auto text = juce::String (v, 6).trimCharactersAtEnd ("0");
    return text.endsWithChar ('.') ? text + "0" : text;
}

juce::String presetHead (const juce::String& pluginUri, const tv::render::Preset& preset)
{
    return "<" + lv2PresetUri (pluginUri, preset) + ">\n\ta pset:Preset ;\n\tlv2:appliesTo <" + pluginUri
           + "> ;\n\trdfs:label \"" + preset.label + "\" ;\n";
}

void writeLe (juce::MemoryOutputStream& out, juce::int64 value) { out.writeInt64 (value); }
} // namespace

juce::String lv2PresetUri (const juce::String& pluginUri, const tv::render::Preset& preset)
{
    return pluginUri + "/preset/" + preset.name;
}

juce::String lv2PresetsTtl (const juce::String& pluginUri, const std::vector<tv::render::Preset>& presets)
{
    juce::String ttl = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                       "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                       "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                       "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                       "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n"
                       "@prefix plug:  <"
                       + pluginUri + ":> .\n";
    for (const auto& preset : presets)
    {
        ttl << "\n" << presetHead (pluginUri, preset);
        if (preset.description.isNotEmpty())
            ttl << "\trdfs:comment \"" << preset.description.replace ("\\", "\\\\").replace ("\"", "\\\"") << "\" ;\n";
        ttl << "\tstate:state [\n\t\tplug:StateString \"" << tv::render::presetState (preset).toBase64Encoding()
            << "\"";
        for (const auto& [id, value] : tv::render::presetValues (preset))
            ttl << " ;\n\t\tplug:" << id << " \"" << decimal (value) << "\"^^xsd:float";
        ttl << "\n\t] .\n";
    }
    return ttl;
}

juce::String lv2Manifest (const juce::String& manifest,
                          const juce::String& pluginUri,
                          const std::vector<tv::render::Preset>& presets)
{
    auto text =
        manifest.contains (kManifestMark) ? manifest.upToFirstOccurrenceOf (kManifestMark, false, false) : manifest;
    text = text.trimEnd() + "\n\n" + kManifestMark + "\n";
    for (const auto& preset : presets)
        text << "\n" << presetHead (pluginUri, preset) << "\trdfs:seeAlso <presets.ttl> .\n";
    return text;
}

juce::String vst3ClassId (const juce::String& manufacturerCode, const juce::String& pluginCode)
{
    auto code = [] (const juce::String& four)
    {
        juce::uint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | juce::uint32 (juce::uint8 (four.toRawUTF8()[i]));
        return juce::String::toHexString (juce::int64 (v)).paddedLeft ('0', 8);
    };
    // The framework declares its component's class id as these four 32-bit words.
    return ("abcdef019182faeb" + code (manufacturerCode) + code (pluginCode)).toUpperCase();
}

juce::MemoryBlock vstPreset (const juce::String& classId,
                             const juce::String& pluginName,
                             const juce::String& category,
                             const tv::render::Preset& preset)
{
    jassert (classId.length() == 32);
    const auto state = tv::render::presetState (preset);

    juce::XmlElement meta ("MetaInfo");
    for (const auto& [id, value] : { std::pair<juce::String, juce::String> { "MediaType", "VstPreset" },
                                     { "PlugInName", pluginName },
                                     { "PlugInCategory", category },
                                     { "Name", preset.label } })
    {
        auto* attr = meta.createNewChildElement ("Attr");
        attr->setAttribute ("id", id);
        attr->setAttribute ("value", value);
        attr->setAttribute ("type", "string");
        attr->setAttribute ("flags", "writeProtected");
    }
    const auto info = meta.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    const auto infoText = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + info + "\n";

    // Little-endian throughout: the header, the chunks, then the list of chunks at the offset the
    // header gives.
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (classId.toRawUTF8(), 32);
    const auto compOffset = juce::int64 (48), compSize = juce::int64 (state.getSize());
    const auto infoOffset = compOffset + compSize, infoSize = juce::int64 (infoText.getNumBytesAsUTF8());
    writeLe (out, infoOffset + infoSize);
    out.write (state.getData(), state.getSize());
    out.write (infoText.toRawUTF8(), size_t (infoSize));
    out.write ("List", 4);
    out.writeInt (2);
    for (const auto& [id, offset, size] :
         { std::tuple { "Comp", compOffset, compSize }, std::tuple { "Info", infoOffset, infoSize } })
    {
        out.write (id, 4);
        writeLe (out, offset);
        writeLe (out, size);
    }
    return out.getMemoryBlock();
}
} // namespace tv::presets
