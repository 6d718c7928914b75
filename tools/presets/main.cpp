// Writes the factory presets into the plug-in formats' preset files; the build runs it.
//   orellin-presets lv2 PLUGIN_URI BUNDLE_DIR
//       presets.ttl in the LV2 bundle, and the presets listed in its manifest.ttl
//   orellin-presets vst3 MANUFACTURER_CODE PLUGIN_CODE PLUGIN_NAME CATEGORY OUT_DIR
//       one LABEL.vstpreset per preset in OUT_DIR
#include "PresetFormats.h"

#include <cstdio>

namespace
{
bool write (const juce::File& file, const void* data, size_t size)
{
    juce::TemporaryFile temp (file);
    if (temp.getFile().replaceWithData (data, size) && temp.overwriteTargetFileWithTemporary())
        return true;
    std::fprintf (stderr, "orellin-presets: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}

bool writeText (const juce::File& file, const juce::String& text)
{
    return write (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = tv::render::commandLine (argc, argv);
    const auto& presets = tv::render::factoryPresets();

    if (args.size() == 3 && args[0] == "lv2")
    {
        const juce::File bundle (args[2]);
        const auto manifest = bundle.getChildFile ("manifest.ttl");
        if (!manifest.existsAsFile())
        {
            std::fprintf (stderr, "orellin-presets: no manifest.ttl in %s\n", bundle.getFullPathName().toRawUTF8());
            return 1;
        }
        return writeText (bundle.getChildFile ("presets.ttl"), tv::presets::lv2PresetsTtl (args[1], presets))
                       && writeText (manifest, tv::presets::lv2Manifest (manifest.loadFileAsString(), args[1], presets))
                   ? 0
                   : 1;
    }
    if (args.size() == 6 && args[0] == "vst3" && args[1].length() == 4 && args[2].length() == 4)
    {
        const juce::File dir (args[5]);
        dir.deleteRecursively(); // a renamed preset leaves no stale file behind
        if (!dir.createDirectory())
        {
            std::fprintf (stderr, "orellin-presets: cannot create %s\n", dir.getFullPathName().toRawUTF8());
            return 1;
        }
        const auto classId = tv::presets::vst3ClassId (args[1], args[2]);
        for (const auto& preset : presets)
        {
            const auto file = tv::presets::vstPreset (classId, args[3], args[4], preset);
            if (!write (dir.getChildFile (preset.label + ".vstpreset"), file.getData(), file.getSize()))
                return 1;
        }
        return 0;
    }
    std::fputs ("usage: orellin-presets lv2 PLUGIN_URI BUNDLE_DIR\n"
                "       orellin-presets vst3 MANUFACTURER_CODE PLUGIN_CODE PLUGIN_NAME CATEGORY OUT_DIR\n",
                stderr);
    return 2;
}
