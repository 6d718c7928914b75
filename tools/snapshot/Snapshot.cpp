/*
 * Renders the plugin's window to a PNG without a display. The arguments become options; a snapshot
 * then builds a processor, applies state and settings, runs audio through it, opens its editor in
 * a headless window, plays the mouse script and draws the result. The order matters: settings
 * override the loaded state, the audio is processed with both, and the editor opens on a processor
 * that already holds its final values. Errors come back as text, and the first one ends the work.
 */
#include "Snapshot.h"
#include "Settings.h"

#include "Processor/OrellinProcessor.h"
#include "editor/Editor.h"
#include "editor/ScaledEditor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace tv::snapshot
{
namespace
{
// Half of this rate is the length of the default silence: 24000 samples, which make 46 blocks of
// 512 and a last one of 448.
constexpr double kSilenceRate = 48000.0;
constexpr int kBlock = 512;
// Run before the picture, and again after a script, so that timer-driven parts of the window catch
// up with the processor.
constexpr double kTimerRunMs = 500.0;

// Runs the processor over the file, block by block as a host would, or over half a second of
// stereo silence when no file is given.
std::optional<juce::String> feed (OrellinProcessor& processor, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (file != juce::File())
        if (auto error = render::openAudioFile (file, reader))
            return error;

    // A file sets its own channel count and rate; the processor is prepared for those before the
    // first block.
    const int channels = reader != nullptr ? int (reader->numChannels) : 2;
    const double rate = reader != nullptr ? reader->sampleRate : kSilenceRate;
    const juce::int64 length = reader != nullptr ? reader->lengthInSamples : juce::int64 (kSilenceRate / 2);
    if (auto error = render::prepareProcessor (processor, channels, rate, kBlock))
        return error;

    juce::AudioBuffer<float> block (channels, kBlock);
    juce::MidiBuffer midi;
    for (juce::int64 pos = 0; pos < length; pos += kBlock)
    {
        const int n = int (std::min<juce::int64> (kBlock, length - pos));
        // The last block may be shorter. The final argument avoids reallocation, so the buffer
        // keeps the memory of a full block.
        block.setSize (channels, n, false, false, true);
        // The processor works in place, so the buffer still holds the previous output; without a
        // file, that would be fed back in instead of silence.
        block.clear();
        // The file position advances with pos while the buffer is always filled from 0. The last
        // flag asks for the right channel only when there is one.
        if (reader != nullptr && !reader->read (&block, 0, n, pos, true, channels > 1))
            return "cannot read " + render::quoted (file.getFullPathName()) + " at sample " + juce::String (pos);
        processor.processBlock (block, midi);
    }
    return std::nullopt;
}

// Searches depth first and tests the root itself before its children; the first match wins, and
// null means there is none.
juce::Component* findPanel (juce::Component& root)
{
    if (dynamic_cast<tv::Editor*> (&root) != nullptr)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findPanel (*child))
            return found;
    return nullptr;
}

} // namespace

juce::String usage()
{
    // The zoom levels, key names and wheel limits are written out here as plain text, so a change
    // to the parsers has to be repeated in it.
    return "usage: orellin-snapshot [options] OUTPUT.png\n"
           "Renders TV Orellin's window, as a host shows it (zoom bar, panel, EQ drawer), to a PNG.\n"
           "\n"
           "  --panel            the control panel alone instead of the whole window\n"
           "  --set ID=VALUE     set a parameter in its own units; a choice takes its index or text\n"
           "                     (repeatable; orellin-render --list-params lists them)\n"
           "  --state FILE       load a saved state block before the --set values\n"
           "  --input FILE       process this WAV or AIFF file first, so that meters show it\n"
           "                     (default: half a second of silence)\n"
           "  --eq open|closed   open or close the EQ drawer (default: as the state says)\n"
           "  --zoom 100|85|75   window zoom in percent (default 100; the user's zoom is not read)\n"
           "  --mouse SCRIPT     play input on the window, in window pixels (zoom bar included), as\n"
           "                     ';'-separated steps: move X,Y  down X,Y [right] [alt] [ctrl] [shift]\n"
           "                     drag X,Y [shift]  up X,Y  double X,Y  wheel X,Y DY\n"
           "                     key NAME [shift] [ctrl] [alt]  type TEXT  wait MS\n"
           "                     (NAME: return, escape, delete, backspace, tab, left, right, up,\n"
           "                     down or one character; TEXT goes to the focused component);\n"
           "                     points lie inside the window, DY from -10 to 10\n"
           "  --save-state FILE  write the state block after the script (what a host would save)\n"
           "  -h, --help         print this help and exit\n";
}

std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Help does not end the loop, so an error in a later argument is still reported instead.
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--panel")
            options.panel = true;
        else if (arg == "--set" || arg == "--input" || arg == "--state" || arg == "--save-state" || arg == "--eq"
                 || arg == "--zoom" || arg == "--mouse")
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            // The next argument is taken as the value whatever it looks like, even if it starts
            // with a dash.
            const auto value = args[++i];
            // An absolute path replaces the working directory. Options that take no file simply
            // ignore this.
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            // The last branch of this chain handles --set without testing for it, so a new option
            // with a value needs its own branch before that one.
            if (arg == "--input")
                options.input = file;
            else if (arg == "--state")
                options.state = file;
            else if (arg == "--save-state")
                options.saveState = file;
            else if (arg == "--eq")
            {
                if (value != "open" && value != "closed")
                    return "--eq takes open or closed";
                // Set only when the option is given; otherwise the drawer stays as the state has
                // it.
                options.eqOpen = value == "open";
            }
            else if (arg == "--zoom")
            {
                options.zoom = value.getIntValue();
                // Text without a leading number reads as 0 and is refused by the list; the
                // comparison with the trimmed text refuses blanks around the number.
                if ((options.zoom != 100 && options.zoom != 85 && options.zoom != 75) || value.trim() != value)
                    return "--zoom takes 100, 85 or 75";
            }
            else if (arg == "--mouse")
            {
                // Steps are appended, so several --mouse options play one after the other. Step
                // numbers in a parse error count within one option, those in a playing error
                // across all.
                if (auto error = parseMouseScript (value, options.mouse))
                    return error;
            }
            else if (auto error = render::addSetting (value, options.settings))
                return error;
        }
        else if (arg.startsWith ("-") && arg.length() > 1)
            return "unknown option " + render::quoted (arg);
        else
            positional.add (arg);
    }

    // With help asked for, a missing output file is no error.
    if (options.help)
        return std::nullopt;
    if (positional.size() != 1)
        return positional.isEmpty() ? juce::String ("expected an OUTPUT.png file")
                                    : "too many arguments: " + render::quoted (positional[1]);
    options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    return std::nullopt;
}

std::optional<juce::String> takeSnapshot (const Options& options)
{
    // Fail before any work when the picture could not be written anyway.
    if (!options.output.getParentDirectory().isDirectory())
        return "cannot write " + render::quoted (options.output.getFullPathName()) + ": no such directory";
    if (options.output.isDirectory())
        return "cannot write " + render::quoted (options.output.getFullPathName()) + ": it is a directory";

    OrellinProcessor processor;
    if (options.state != juce::File())
        if (auto error = render::loadStateFile (processor, options.state))
            return error;
    // Applied in the order of the list, on top of the loaded state.
    for (const auto& [id, value] : options.settings)
        if (auto error = render::applySetting (processor, id, value))
            return error;
    if (auto error = feed (processor, options.input))
        return error;
    // Set before the editor exists, so the window is built with the drawer as asked.
    if (options.eqOpen)
        processor.eqOpen = *options.eqOpen;

    // The window the host receives, at the zoom asked for; it neither reads nor writes the user's
    // window-size file.
    auto window = std::make_unique<tv::ScaledEditor> (processor,
                                                      processor.createEditor(),
                                                      float (options.zoom) / 100.0f,
                                                      juce::File());
    // Both cases lay out the whole window and differ only in which component is drawn, so script
    // points count from the window's corner even with --panel.
    auto* target = options.panel ? findPanel (*window) : window.get();
    if (target == nullptr)
        return juce::String ("the window holds no control panel");
    // Gives the editor a peer, which input needs, and takes over its current size.
    auto desktop = std::make_unique<HeadlessWindow> (*window);
    runMessages (kTimerRunMs);
    if (!options.mouse.empty())
    {
        if (auto error = playMouseScript (options.mouse, *desktop, [] (int ms) { runMessages (ms); }))
            return error;
        runMessages (kTimerRunMs);
    }

    // Draws the component tree directly into an image, one pixel per unit of the target's own
    // coordinates.
    const auto image = target->createComponentSnapshot (target->getLocalBounds(), true, 1.0f);
    auto result = writePng (image, options.output);
    // The state is written only after the picture succeeded. The inner condition assigns the
    // result and is true when it holds an error text.
    if (!result && options.saveState != juce::File())
        if ((result = render::saveStateFile (processor, options.saveState)))
            options.output.deleteFile(); // the picture alone is not what was asked for
    // Taken down from the outside in: the headless window refers to the editor, and the editor to
    // the processor. Early returns keep the same order, because locals are destroyed in reverse.
    desktop.reset();
    window.reset();
    processor.releaseResources();
    return result;
}
} // namespace tv::snapshot
