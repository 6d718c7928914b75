/*
 * Prints the page of shared tables once, or again and again with --watch until the process is
 * interrupted. main() settles the options first, then calls page(), which maps both tables
 * read-only, takes the time and returns the finished text.
 */
#include "TablesView.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace
{
juce::String page()
{
    const auto dir = tv::sharedDirPath();
    using Access = tv::MappedTable::Access;
    // Mapped afresh for every page, so that a table created or replaced meanwhile is seen.
    const tv::MappedTable spectra (dir, tv::SpectraTable::kFileName, sizeof (tv::SpectraTable), Access::readOnly);
    const tv::MappedTable mics (dir, tv::MicTable::kFileName, sizeof (tv::MicTable), Access::readOnly);
    // Both mappings last until this function returns, which covers the reads in describe(). The
    // returned string keeps no pointer into them.
    return "Shared tables in " + dir.getFullPathName() + "\n"
           + tv::tables::describe (static_cast<const tv::SpectraTable*> (spectra.data()),
                                   spectra.getError(),
                                   static_cast<const tv::MicTable*> (mics.data()),
                                   mics.getError(),
                                   tv::nowMs());
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    tv::tables::Options options;
    if (auto error = tv::tables::parseArguments (args, options))
    {
        std::fprintf (stderr, "orellin-tables: %s\n%s", error->toRawUTF8(), tv::tables::usage().toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        std::fputs (tv::tables::usage().toRawUTF8(), stdout);
        return 0;
    }

    if (!options.watch)
    {
        std::fputs (page().toRawUTF8(), stdout);
        return 0;
    }

    // The clearing codes are sent only to a terminal. In a pipe or a file the pages simply follow
    // one another.
    const bool terminal = isatty (STDOUT_FILENO) != 0;
    for (;;)
    {
        if (terminal)
            std::fputs ("\033[H\033[2J", stdout);
        std::fputs (page().toRawUTF8(), stdout);
        std::fputs ("\n", stdout);
        // Output to a pipe or file is normally buffered, so without the flush a page could sit
        // unseen through many intervals.
        std::fflush (stdout);
        // The pause starts after printing, so the time between pages is the interval plus the time
        // a page takes.
        std::this_thread::sleep_for (std::chrono::milliseconds (options.intervalMs));
    }
}
