#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tv::snapshot
{
// A desktop window without a display: it gives the component inside a peer of its own, so that
// mouse, wheel and key input reach it through JUCE's own dispatch (hit tests, buttons, drags,
// double-clicks, focus) exactly as from a real window, while nothing is shown anywhere.
class HeadlessWindow : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Component& content);
    ~HeadlessWindow() override;

    void childBoundsChanged (juce::Component* child) override;

    // Input in window coordinates; time in milliseconds of the current time.
    void mouse (juce::Point<float> at, juce::ModifierKeys mods);
    void wheel (juce::Point<float> at, float deltaY);
    bool key (const juce::KeyPress& key);

protected:
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;

private:
    juce::Component& content;
};

// Runs the message loop for a while, so that timers and asynchronous updates happen as in a
// program's own loop.
void runMessages (double ms);

// Writes a picture as a PNG, whole or not at all. Returns an error text on failure.
std::optional<juce::String> writePng (const juce::Image& image, const juce::File& output);
} // namespace tv::snapshot
