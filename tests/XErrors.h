#pragma once

// Kept apart from JUCE's headers, which clash with Xlib's macros.
namespace tv::test
{
// What a host does before it opens plug-in windows: report X protocol errors instead of letting
// Xlib end the process. Plug-ins ask for window-manager properties that a bare X server lacks.
void tolerateXErrors();
} // namespace tv::test
