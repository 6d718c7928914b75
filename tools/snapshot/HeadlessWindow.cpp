/*
 * Puts a component on a JUCE desktop that has no display and feeds it input. The window creates a
 * peer that only remembers its bounds and minimised state; mouse, wheel and key calls go into that
 * peer's handlers, and JUCE routes them to the components from there. Timers and posted messages
 * run only while runMessages pumps the queue, so a caller has to alternate input with it. The PNG
 * writer stands apart and goes through a temporary file.
 */
#include "HeadlessWindow.h"

#include "Settings.h"

namespace juce
{
// JUCE's own dispatch step. Without a modal loop this is how a headless program lets timers and
// asynchronous updates run.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace tv::snapshot
{
namespace
{
// Answers what JUCE asks of a native window and draws nothing. Repaint requests are dropped, so a
// picture has to come from the components themselves.
class HeadlessPeer : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    // JUCE passes the window's new bounds here; the coordinate conversions and the hit test below
    // depend on the stored value.
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    // Kept, so that a component can tell a minimised window from one that shows.
    void setMinimised (bool shouldBe) override { minimised = shouldBe; }
    bool isMinimised() const override { return minimised; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    // Always focused, so that a component taking keyboard focus gets the keys that follow.
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software" }; }

private:
    juce::Rectangle<int> bounds;
    bool minimised = false;
};

// Stamps mouse and wheel events. JUCE recognises a double-click by the time between presses, so
// the stamps have to follow the real clock.
juce::int64 now() { return juce::Time::currentTimeMillis(); }
} // namespace

// The window takes the size of the content, which must be set beforehand. The content is not owned
// and has to outlive the window. Joining the desktop comes last, because that call asks
// createNewPeer for the peer, which then starts with the final size.
HeadlessWindow::HeadlessWindow (juce::Component& c) : content (c)
{
    addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    setSize (content.getWidth(), content.getHeight());
    setVisible (true);
    addToDesktop (0);
}

HeadlessWindow::~HeadlessWindow()
{
    // The peer goes first, while the window is still whole; the content is then detached, not
    // deleted.
    removeFromDesktop();
    removeChildComponent (&content);
}

void HeadlessWindow::childBoundsChanged (juce::Component* child)
{
    // Keeps the window as large as its content when that resizes itself, so points in the newly
    // gained area can be hit.
    if (child == &content)
        setSize (content.getRight(), content.getBottom());
}

// JUCE calls this from addToDesktop and takes ownership of the peer it returns.
juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    return new HeadlessPeer (*this, styleFlags);
}

void HeadlessWindow::mouse (juce::Point<float> at, juce::ModifierKeys mods)
{
    // What the platform layer does before it hands an event on: components that ask whether a
    // button or a modifier is down read this.
    juce::ModifierKeys::currentModifiers = mods;
    // JUCE compares the button flags with those of the previous event: a newly set button makes a
    // press, a cleared one a release, and an unchanged state a move or a drag. The position is
    // relative to the peer.
    if (auto* peer = getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                at,
                                mods,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                now());
}

void HeadlessWindow::wheel (juce::Point<float> at, float deltaY)
{
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    if (auto* peer = getPeer())
        peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, now(), details);
}

bool HeadlessWindow::key (const juce::KeyPress& k)
{
    auto* peer = getPeer();
    // True only if a component used the key; false also when there is no peer.
    return peer != nullptr && peer->handleKeyPress (k);
}

// The deadline is checked before each message, so a steady stream of them cannot keep the loop
// going, though one slow callback can overrun it. With 0 ms nothing is promised to run.
void runMessages (double ms)
{
    const double end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

std::optional<juce::String> writePng (const juce::Image& image, const juce::File& output)
{
    const auto failure = "cannot write " + render::quoted (output.getFullPathName());
    // Sits beside the target and is deleted on any early return, so a failure leaves an existing
    // picture as it was.
    juce::TemporaryFile temp (output);
    {
        // The inner block closes the file before it replaces the target.
        juce::FileOutputStream stream (temp.getFile());
        juce::PNGImageFormat png;
        if (stream.failedToOpen() || !png.writeImageToStream (image, stream))
            return failure;
        // Buffered bytes may fail only when they reach the disk, so the status is read after the
        // flush.
        stream.flush();
        if (stream.getStatus().failed())
            return failure;
    }
    if (!temp.overwriteTargetFileWithTemporary())
        return failure;
    return std::nullopt;
}
} // namespace tv::snapshot
