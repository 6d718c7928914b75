/*
 * Starts the viewer either as a normal desktop application or as a one-off drawing to a PNG.
 * main() reads the options before any JUCE application exists, so help and argument errors need no
 * display. Without a snapshot file it hands control to JUCE, which creates ViewerApplication and
 * through it the window. With one it sets up JUCE itself and calls takeSnapshot(). The exit code
 * is 2 for bad arguments and 1 for a failed snapshot.
 */
#include "ViewerSnapshot.h"

#include "editor/Look.h"
#include "viewer/ViewerComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>

namespace
{
class ViewerWindow : public juce::DocumentWindow
{
public:
    ViewerWindow() : juce::DocumentWindow ("TV Orellin Viewer", tv::kBg, juce::DocumentWindow::allButtons)
    {
        setUsingNativeTitleBar (true);
        // The window takes ownership of the component and deletes it. The true makes the window
        // fit the component's size, which the centring below then uses.
        setContentOwned (new tv::ViewerComponent(), true);
        setResizable (true, false);
        setResizeLimits (tv::ViewerComponent::kMinWidth, tv::ViewerComponent::kMinHeight, 8192, 8192);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // Closing the window asks the application to quit and does not delete the window here. That
    // happens in shutdown().
    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
};

class ViewerApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TV Orellin Viewer"; }
    const juce::String getApplicationVersion() override { return ORELLIN_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override { window = std::make_unique<ViewerWindow>(); }
    // The window must be gone before JUCE shuts down its GUI, so it is not left to the destructor.
    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<ViewerWindow> window;
};

juce::JUCEApplicationBase* createApplication() { return new ViewerApplication(); }
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    tv::viewer::Options options;
    if (auto error = tv::viewer::parseArguments (args, options))
    {
        std::fprintf (stderr, "orellin-viewer: %s (see --help)\n", error->toRawUTF8());
        return 2;
    }
    if (options.help)
    {
        std::fputs (tv::viewer::usage().toRawUTF8(), stdout);
        return 0;
    }
    if (options.snapshot == juce::File())
    {
        // JUCE calls this function pointer to create the application, so it must be set before
        // JUCE's main runs.
        juce::JUCEApplicationBase::createInstance = &createApplication;
        return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
    }

    // The window lives and paints off screen. With a display open, the framework would send X
    // requests about it (it has no X window), and the server's error ends the process.
    ::unsetenv ("DISPLAY");
    // Must stay alive for the whole snapshot, because components, timers and messages need JUCE's
    // GUI to be initialised.
    juce::ScopedJuceInitialiser_GUI juce;
    if (auto error = tv::viewer::takeSnapshot (options))
    {
        std::fprintf (stderr, "orellin-viewer: %s\n", error->toRawUTF8());
        return 1;
    }
    return 0;
}
