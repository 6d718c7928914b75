/*
 * Reads the viewer's command line and draws its window to a PNG without a display. takeSnapshot()
 * checks the output path, puts a ViewerComponent in a headless window, and runs the message loop
 * in stages, so that the viewer can see the instances before a slot is chosen and again before the
 * picture is taken. The order matters: first look, selection, remaining wait, optional match
 * proposal, then the image.
 */
#include "ViewerSnapshot.h"

#include "HeadlessWindow.h"
#include "Settings.h"
#include "viewer/ViewerComponent.h"

namespace tv::viewer
{
namespace
{
// Long enough for instances to notice the viewer and publish a first spectrum.
constexpr double kFirstLookMs = 300.0;

std::optional<int> slotNumber (const juce::String& text)
{
    // Two digits at most limit the number to 0 to 99, so only the upper bound is left to check. A
    // sign or a space is refused here as well.
    if (text.isEmpty() || text.length() > 2 || !text.containsOnly ("0123456789"))
        return std::nullopt;
    const int slot = text.getIntValue();
    if (slot >= SpectraTable::kSlots)
        return std::nullopt;
    return slot;
}
} // namespace

juce::String usage()
{
    return "usage: orellin-viewer                      open the viewer's window\n"
           "       orellin-viewer --snapshot OUT.png [--select N] [--reference N] [--propose] [--wait MS]\n"
           "Shows the spectrum of every TV Orellin instance on this machine (from the directory\n"
           "Tessivane in $TMPDIR, or /tmp), edits their equalisers and matches microphones.\n"
           "\n"
           "  --snapshot FILE    draw the window to a PNG without a display, then exit\n"
           "  --select N         edit the instance in table slot N (as orellin-tables lists them)\n"
           "  --reference N      make the instance in table slot N the reference\n"
           "  --propose          propose a match of the chosen instance to the reference (not applied)\n"
           "  --wait MS          let the viewer watch this long before drawing (default 1500)\n"
           "  -h, --help         print this help and exit\n";
}

std::optional<juce::String> parseArguments (const juce::StringArray& args, Options& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--propose")
            options.propose = true;
        else if (arg == "--snapshot" || arg == "--select" || arg == "--reference" || arg == "--wait")
        {
            if (i + 1 >= args.size())
                return arg + " needs a value";
            // Stepping i here consumes the value, so the loop does not read it again as an
            // argument.
            const auto value = args[++i];
            if (arg == "--snapshot")
                options.snapshot = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            else if (arg == "--wait")
            {
                if (value.isEmpty() || value.length() > 6 || !value.containsOnly ("0123456789"))
                    return "--wait takes milliseconds from 0 to 999999, not " + render::quoted (value);
                options.waitMs = value.getIntValue();
            }
            else if (const auto slot = slotNumber (value))
                (arg == "--select" ? options.select : options.reference) = *slot;
            else
                return arg + " takes a table slot from 0 to " + juce::String (SpectraTable::kSlots - 1) + ", not "
                       + render::quoted (value);
        }
        else
            return "unknown argument " + render::quoted (arg);
    }
    if (options.help)
        return std::nullopt;
    // An empty File means that no picture was asked for and the window is to open. The slots and
    // --propose show in their options, but waitMs starts at 1500 and cannot tell whether --wait
    // was given, so the arguments themselves are searched for it.
    const bool viewing = options.snapshot == juce::File();
    if (viewing && (options.select >= 0 || options.reference >= 0 || options.propose || args.contains ("--wait")))
        return juce::String ("--select, --reference, --propose and --wait go with --snapshot");
    return std::nullopt;
}

std::optional<juce::String> takeSnapshot (const Options& options)
{
    const auto& output = options.snapshot;
    // The path is checked before the viewer is built, so a bad one fails at once and not after the
    // wait.
    if (!output.getParentDirectory().isDirectory())
        return "cannot write " + render::quoted (output.getFullPathName()) + ": no such directory";
    if (output.isDirectory())
        return "cannot write " + render::quoted (output.getFullPathName()) + ": it is a directory";

    ViewerComponent viewer;
    if (spectraTable().get() == nullptr)
        return "the spectra table in " + render::quoted (sharedDirPath().getFullPathName()) + " cannot be used";
    // Declared after viewer, so on an early return the window is destroyed before the component it
    // shows.
    auto desktop = std::make_unique<snapshot::HeadlessWindow> (viewer);
    snapshot::runMessages (kFirstLookMs);

    // A slot can be chosen only once the viewer has found its instance, which is why the first
    // look comes before this. -1 leaves the choice to the viewer.
    if (options.select >= 0 && !viewer.selectSlot (options.select))
        return "no live instance in table slot " + juce::String (options.select);
    if (options.reference >= 0 && !viewer.referenceSlot (options.reference))
        return "no live instance in table slot " + juce::String (options.reference);
    // The first look counts towards the wait: 1500 leaves 1200 ms here. With --wait 100 the
    // difference is negative and becomes 0, so the viewer still gets its 300 ms.
    snapshot::runMessages (std::max (0.0, options.waitMs - kFirstLookMs));

    if (options.propose)
    {
        viewer.matchToReference();
        // The status left by the attempt is the preferred reason. If it is empty, the model is
        // asked what prevents a match.
        if (!viewer.hasProposal())
            return "no match to propose: "
                   + (viewer.getMatchStatus().isNotEmpty() ? viewer.getMatchStatus() : viewer.model.matchProblem());
        snapshot::runMessages (100.0);
    }

    const auto image = viewer.createComponentSnapshot (viewer.getLocalBounds(), true, 1.0f);
    // The image is already taken, so the window can go while viewer still exists.
    desktop.reset();
    return snapshot::writePng (image, output);
}
} // namespace tv::viewer
