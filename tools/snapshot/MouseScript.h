#pragma once

#include "HeadlessWindow.h"

#include <functional>
#include <optional>
#include <vector>

namespace tv::snapshot
{
// User input to play on a window, parsed from a ";"-separated script of steps:
//   move X,Y   down X,Y [right] [alt] [ctrl]   drag X,Y   up X,Y   double X,Y
//   wheel X,Y DY   key NAME (escape, delete or one character)   wait MS
struct MouseStep
{
    enum Kind
    {
        move,
        down,
        drag,
        up,
        doubleClick,
        wheel,
        key,
        wait
    };

    Kind kind = move;
    juce::Point<float> at;
    juce::ModifierKeys mods;
    float deltaY = 0.0f;
    juce::KeyPress keyPress;
    int waitMs = 0;
    juce::String text; // the step as written, for messages
};

using MouseScript = std::vector<MouseStep>;

// Returns an error text naming the step that cannot be read.
std::optional<juce::String> parseMouseScript (const juce::String& text, MouseScript& script);

// Plays the steps in order; runMessages(ms) runs the message loop between them so that timers tick.
void playMouseScript (const MouseScript& script, HeadlessWindow& window, const std::function<void (int)>& runMessages);
} // namespace tv::snapshot
