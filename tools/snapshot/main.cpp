#include "Snapshot.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

int main (int argc, char** argv)
{
    // The window lives and paints off screen. With a display open, the framework would send X
    // requests about it (it has no X window), and the server's error ends the process.
    ::unsetenv ("DISPLAY");
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    tv::snapshot::Options options;
    if (auto error = tv::snapshot::parseArguments (args, options))
    {
        std::fprintf (stderr, "orellin-snapshot: %s (see --help)\n", error->toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        std::fputs (tv::snapshot::usage().toRawUTF8(), stdout);
        return 0;
    }
    if (auto error = tv::snapshot::takeSnapshot (options))
    {
        std::fprintf (stderr, "orellin-snapshot: %s\n", error->toRawUTF8());
        return 1;
    }
    return 0;
}
