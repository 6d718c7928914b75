#pragma once

// A left click delivered to whatever X window lies under a point, as the X server would deliver a
// user's click. Kept apart from JUCE's headers, which clash with Xlib's macros.
namespace tv::test
{
// What a host does before it opens plug-in windows: report X protocol errors instead of letting
// Xlib end the process. Plug-ins ask for window-manager properties that a bare X server lacks.
void tolerateXErrors();

// Clicks at (x, y) in the coordinates of window (an X window id) on the display named by
// $DISPLAY. Returns false when the display cannot be opened.
bool clickXWindow (unsigned long window, int x, int y);
} // namespace tv::test
