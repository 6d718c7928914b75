#pragma once

#include "HeadlessWindow.h"

#include <functional>
#include <optional>
#include <vector>

namespace tv::snapshot
{
// User input to play on a window, parsed from a ";"-separated script of steps:
//   move X,Y   down X,Y [right] [alt] [ctrl] [shift]   drag X,Y [shift]   up X,Y   double X,Y
//   wheel X,Y DY   key NAME [shift] [ctrl] [alt]   type TEXT   wait MS
// A key NAME is return, escape, delete, backspace, tab, left, right, up, down or one character;
// type TEXT types each character of the rest of the step into the component with the focus.
// Points are window pixels and must lie inside the window as it is when the step plays; a wheel's
// DY lies within +-kMaxWheelDelta.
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
        type,
        wait
    };

    Kind kind = move;
    juce::Point<double> at; // checked against the window before it becomes an event's float
    juce::ModifierKeys mods;
    float deltaY = 0.0f;
    juce::KeyPress keyPress;
    juce::String typed;
    int waitMs = 0;
    juce::String text; // the step as written, for messages
};

using MouseScript = std::vector<MouseStep>;

// Far beyond a real wheel's notch (about 0.2) and the graph's own step limit, and still harmless.
constexpr double kMaxWheelDelta = 10.0;

// Returns an error text naming the step that cannot be read.
std::optional<juce::String> parseMouseScript (const juce::String& text, MouseScript& script);

// Plays the steps in order; runMessages(ms) runs the message loop between them so that timers tick.
// Stops at a step whose point lies outside the window (its size follows the zoom and the drawer, so
// only then is it known) and returns the error naming that step.
std::optional<juce::String>
    playMouseScript (const MouseScript& script, HeadlessWindow& window, const std::function<void (int)>& runMessages);
} // namespace tv::snapshot
