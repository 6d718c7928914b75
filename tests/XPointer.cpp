/*
 * Holds one X connection, injects pointer events through it and reads pixels back from the root
 * window. The connection is kept only when both the display and XTEST are found. The other methods
 * hand it to Xlib unchecked, so isUsable() must be true before they are called.
 */
#include "XPointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace tv::test
{
namespace
{
Display* asDisplay (void* d) { return static_cast<Display*> (d); }
} // namespace

XPointer::XPointer()
{
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XTestQueryExtension (d, &eventBase, &errorBase, &major, &minor) == False)
    {
        XCloseDisplay (d);
        return;
    }
    display = d;
}

XPointer::~XPointer()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

// Each event is sent at once: the plug-in's own connection must see it before the test goes on.
void XPointer::moveTo (int screenX, int screenY)
{
    // Screen -1 means the one the pointer is already on.
    XTestFakeMotionEvent (asDisplay (display), -1, screenX, screenY, CurrentTime);
    XSync (asDisplay (display), False);
}

// The button stays down on the server until release(), so a moveTo() in between is a drag.
void XPointer::press()
{
    XTestFakeButtonEvent (asDisplay (display), Button1, True, CurrentTime);
    XSync (asDisplay (display), False);
}

void XPointer::release()
{
    XTestFakeButtonEvent (asDisplay (display), Button1, False, CurrentTime);
    XSync (asDisplay (display), False);
}

std::vector<std::uint32_t> XPointer::screen (int x, int y, int width, int height) const
{
    auto* d = asDisplay (display);
    // A rectangle reaching off the screen is a BadMatch error, which gives a null image if the
    // error handler returns.
    auto* image = XGetImage (d, DefaultRootWindow (d), x, y, unsigned (width), unsigned (height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<std::uint32_t> pixels;
    pixels.reserve (size_t (width) * size_t (height));
    // Pixel (column, row) lands at row * width + column: at width 10, (3, 2) is element 23.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            pixels.push_back (std::uint32_t (XGetPixel (image, column, row)) & 0xFFFFFFu);
    XDestroyImage (image);
    return pixels;
}
} // namespace tv::test
