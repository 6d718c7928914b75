/*
 * Turns a command line into a batch of offline renders and an exit status. Control runs one way:
 * parse the arguments, answer the options that only print something, set up the mic table folder,
 * load the setup, plan the jobs, refuse reports that would overwrite an input, render, then write
 * the reports. Status 2 means unreadable arguments, 1 a failed setup, file or report, and 128 plus
 * its number a stop signal. The progress bar shares the terminal with the console's lines, so the
 * print callback clears it first.
 */
#include "Batch.h"
#include "Renderer.h"
#include "Report.h"
#include "ReportPage.h"
#include "StopSignals.h"

#include "Processor/OrellinProcessor.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
// One line on stderr with the overall progress and the time left, redrawn when either changes.
class ProgressBar
{
public:
    // Redraws in place: the carriage return goes back to the start of the line and no newline
    // follows. The time left assumes the average pace so far, so a fraction of 0.25 after 30 s
    // gives 30 * 0.75 / 0.25 = 90, shown as 1:30.
    void draw (double fraction)
    {
        const int percent = std::clamp (static_cast<int> (fraction * 100.0), 0, 100);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        // So early the division by a tiny fraction would give wild estimates; -1 means none yet
        // and leaves the time off the line.
        const int left = fraction > 0.01 ? static_cast<int> (elapsed * (1.0 - fraction) / fraction) : -1;
        if (percent == shownPercent && left == shownLeft)
            return;
        shownPercent = percent;
        shownLeft = left;
        const int filled = percent * kWidth / 100;
        // The precision takes the first filled characters of kBar and the width pads an empty
        // string with the rest: at 25 % that is 10 marks and 30 blanks. kBar must hold kWidth
        // characters for this.
        std::fprintf (stderr, "\r[%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
        // The space at the end covers the last letter of the previous text when the minutes lose a
        // digit, as from 10:00 to 9:59.
        if (left >= 0)
            std::fprintf (stderr, "  %d:%02d left ", left / 60, left % 60);
        std::fflush (stderr);
    }

    // Moves the bar out of the way of a line of text.
    void clear()
    {
        if (shownPercent >= 0)
            std::fputs ("\r\033[K", stderr);
        // No real percentage equals -1, so the next draw repaints the bar even if its numbers have
        // not changed.
        shownPercent = shownLeft = -1;
    }

private:
    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    double startMs = juce::Time::getMillisecondCounterHiRes();
    int shownPercent = -1, shownLeft = -1;
};
const char* signalName (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}

// With --automix the instances and their companions meet in a mic table of their own, in a
// private folder that goes when the run ends: never a running host's, never another run's.
struct PrivateTables
{
    // mkdtemp writes the final name over the six X's, so name has to be a writable array. setenv
    // copies the string, which lets the array go when the constructor returns. If the folder
    // cannot be made, folder stays empty and main stops on that.
    explicit PrivateTables (bool wanted)
    {
        char name[] = "/tmp/orellin-render-XXXXXX";
        if (wanted && mkdtemp (name) != nullptr)
        {
            folder = juce::File (name);
            setenv ("TMPDIR", name, 1);
        }
    }
    ~PrivateTables()
    {
        // An empty folder means none was made, so there is nothing to delete.
        if (folder != juce::File())
            folder.deleteRecursively();
    }
    juce::File folder;
};
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after every JUCE object main creates.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto args = tv::render::commandLine (argc, argv);

    tv::render::Options options;
    if (auto error = tv::render::parseArguments (args, options))
    {
        std::fprintf (stderr, "orellin-render: %s\n%s", error->toRawUTF8(), tv::render::usage().toRawUTF8());
        return 2;
    }

    if (options.help)
    {
        std::fputs (tv::render::usage().toRawUTF8(), stdout);
        return 0;
    }

    if (options.listParams)
    {
        // The parameters are read from a live instance, so the list needs one even though nothing
        // is rendered.
        OrellinProcessor processor;
        std::fputs (tv::render::describeParameters (processor).toRawUTF8(), stdout);
        return 0;
    }

    if (options.listPresets)
    {
        std::fputs (tv::render::describePresets().toRawUTF8(), stdout);
        return 0;
    }

    // Before the first instance maps the tables.
    const PrivateTables tables (options.automix);
    if (options.automix && tables.folder == juce::File())
    {
        std::fputs ("orellin-render: --automix cannot create its private folder in /tmp\n", stderr);
        return 1;
    }

    tv::render::InstanceSetup setup;
    if (auto error = tv::render::loadSetup (options, setup))
    {
        std::fprintf (stderr, "orellin-render: %s\n", error->toRawUTF8());
        return 1;
    }

    const auto jobs = tv::render::planJobs (options);
    const auto skipped = tv::render::inputsSkippedAsOutputs (options);
    if (jobs.empty())
    {
        // The temporary strings behind toRawUTF8() live until the end of the whole statement, so
        // the pointers stay valid during the call.
        std::fprintf (stderr,
                      "orellin-render: no WAV or AIFF files in the inputs%s\n",
                      skipped ? juce::String ("; " + *skipped).toRawUTF8() : "");
        return 1;
    }

    // Nothing the reports write may be an input: refused before anything is rendered.
    const tv::render::ReportPage page (options.reportDir);
    std::vector<juce::File> reportFiles;
    if (options.report != juce::File())
        reportFiles.push_back (options.report);
    if (options.reportDir != juce::File())
        for (const auto& f : page.files (jobs))
            reportFiles.push_back (f);
    for (const auto& f : reportFiles)
        if (tv::render::isAnInput (f, jobs))
        {
            std::fprintf (stderr,
                          "orellin-render: the report %s is an input; it would be overwritten\n",
                          tv::render::quoted (f.getFullPathName()).toRawUTF8());
            return 1;
        }

    // The console's callbacks hold the bar by reference, so it must outlive them. Its clock starts
    // here, which keeps the setup time out of the estimate.
    ProgressBar bar;
    tv::render::Console console;
    // Without a terminal no progress callback is set, so a log file gets no carriage returns or
    // escape codes.
    if (isatty (STDERR_FILENO))
        console.progress = [&bar] (double fraction) { bar.draw (fraction); };
    console.print = [&bar] (const juce::String& line, bool problem)
    {
        bar.clear();
        std::fprintf (problem ? stderr : stdout, "%s%s\n", problem ? "orellin-render: " : "", line.toRawUTF8());
        std::fflush (problem ? stderr : stdout);
    };
    for (const auto& note : options.notes)
        console.print (note, true);
    if (skipped)
        console.print (*skipped, true);

    // From here on a stop signal ends the run through the code that removes its partial files.
    tv::render::catchStopSignals();
    console.stopSignal = tv::render::stopSignal;
    const auto result = tv::render::runJobs (options, setup, jobs, console);
    bar.clear();
    const int total = int (jobs.size());
    // A stopped run leaves here, before any report is written. It returns rather than calling
    // exit, so that the destructor of tables still removes the private folder.
    if (result.stoppedBy != 0)
    {
        std::fprintf (stderr,
                      "orellin-render: stopped by %s: %d of %d files rendered, no partial file left\n",
                      signalName (result.stoppedBy),
                      result.rendered,
                      total);
        return 128 + result.stoppedBy; // as the shell reports a program the signal ended
    }
    // Failed reports add to this count but not to result.failed: with 3 of 3 files rendered and an
    // unwritable report, the summary names no failure and the status is still 1.
    int failed = result.failed;
    if (options.report != juce::File())
        if (auto error = tv::render::writeReport (options.report, result.reports))
        {
            console.print ("cannot write the report " + tv::render::quoted (options.report.getFullPathName()) + ": "
                               + *error,
                           true);
            ++failed;
        }
    if (options.reportDir != juce::File())
        if (auto error = page.write (result.reports))
        {
            console.print ("cannot write the report page: " + *error, true);
            ++failed;
        }
    if (options.batch())
        std::printf ("%d of %d files rendered%s\n",
                     result.rendered,
                     total,
                     result.failed > 0 ? juce::String (", " + juce::String (result.failed) + " failed").toRawUTF8()
                                       : "");
    return failed > 0 ? 1 : 0;
}
