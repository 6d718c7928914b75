#include "Renderer.h"

#include "Processor/OrellinProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <unistd.h>

namespace
{
// A one-line bar on stderr, redrawn only when the shown percentage changes.
class ProgressBar
{
public:
    void operator() (double fraction)
    {
        const int percent = static_cast<int> (fraction * 100.0);
        if (percent == shown)
            return;
        shown = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf (stderr, "\r[%.*s%*s] %3d%%", filled, kBar, kWidth - filled, "", percent);
        if (percent >= 100)
            std::fputc ('\n', stderr);
        std::fflush (stderr);
    }

private:
    static constexpr int kWidth = 40;
    static constexpr const char* kBar = "########################################";
    int shown = -1;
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

    ProgressBar bar;
    std::function<void (double)> progress;
    if (isatty (STDERR_FILENO))
        progress = std::ref (bar);

    if (auto error = tv::render::render (options, progress))
    {
        std::fprintf (stderr, "%sorellin-render: %s\n", progress ? "\n" : "", error->toRawUTF8());
        return 1;
    }
    return 0;
}
