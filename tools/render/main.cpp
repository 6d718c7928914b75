#include "Batch.h"
#include "Renderer.h"

#include "Processor/OrellinProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <unistd.h>

namespace
{
// One line on stderr with the overall progress and the time left, redrawn when either changes.
class ProgressBar
{
public:
    void draw (double fraction)
    {
        const int percent = std::clamp (static_cast<int> (fraction * 100.0), 0, 100);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
        const int left = fraction > 0.01 ? static_cast<int> (elapsed * (1.0 - fraction) / fraction) : -1;
        if (percent == shownPercent && left == shownLeft)
            return;
        shownPercent = percent;
        shownLeft = left;
        const int filled = percent * kWidth / 100;
        std::fprintf (stderr, "\r[%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
        if (left >= 0)
            std::fprintf (stderr, "  %d:%02d left ", left / 60, left % 60);
        std::fflush (stderr);
    }

    // Moves the bar out of the way of a line of text.
    void clear()
    {
        if (shownPercent >= 0)
            std::fputs ("\r\033[K", stderr);
        shownPercent = shownLeft = -1;
    }

private:
    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    double startMs = juce::Time::getMillisecondCounterHiRes();
    int shownPercent = -1, shownLeft = -1;
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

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
        OrellinProcessor processor;
        std::fputs (tv::render::describeParameters (processor).toRawUTF8(), stdout);
        return 0;
    }

    tv::render::InstanceSetup setup;
    if (auto error = tv::render::loadSetup (options, setup))
    {
        std::fprintf (stderr, "orellin-render: %s\n", error->toRawUTF8());
        return 1;
    }

    const auto jobs = tv::render::planJobs (options);
    if (jobs.empty())
    {
        std::fputs ("orellin-render: no WAV or AIFF files in the inputs\n", stderr);
        return 1;
    }

    ProgressBar bar;
    tv::render::Console console;
    if (isatty (STDERR_FILENO))
        console.progress = [&bar] (double fraction) { bar.draw (fraction); };
    console.print = [&bar] (const juce::String& line, bool problem)
    {
        bar.clear();
        std::fprintf (problem ? stderr : stdout, "%s%s\n", problem ? "orellin-render: " : "", line.toRawUTF8());
        std::fflush (problem ? stderr : stdout);
    };

    const int failed = tv::render::runJobs (options, setup, jobs, console);
    bar.clear();
    if (options.batch())
        std::printf ("%d of %d files rendered%s\n",
                     int (jobs.size()) - failed,
                     int (jobs.size()),
                     failed > 0 ? juce::String (", " + juce::String (failed) + " failed").toRawUTF8() : "");
    return failed > 0 ? 1 : 0;
}
