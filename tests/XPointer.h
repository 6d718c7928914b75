#pragma once

#include <cstdint>
#include <vector>

// Kept apart from JUCE's headers, which clash with Xlib's macros.
namespace tv::test
{
// The user's mouse on the X display, through the server's XTEST extension: events the server
// delivers to whichever window is under the pointer, as a real click would be, embedded plug-in
// windows included.
class XPointer
{
public:
    XPointer();
    ~XPointer();
    XPointer (const XPointer&) = delete;
    XPointer& operator= (const XPointer&) = delete;

    // False when no display could be opened or the server lacks XTEST.
    bool isUsable() const { return display != nullptr; }

    void moveTo (int screenX, int screenY);
    void press();
    void release();

    // What the screen shows in a rectangle, as 0xRRGGBB row by row (empty when it cannot be read):
    // whatever lies under the pointer, plug-in windows included.
    std::vector<std::uint32_t> screen (int x, int y, int width, int height) const;

private:
    void* display = nullptr;
};
} // namespace tv::test
