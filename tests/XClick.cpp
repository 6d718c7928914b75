/*
 * Sends a left click to an X window as synthetic events over a display connection of its own. The
 * point is first carried down to the innermost child window, then a motion, a press and a release
 * go there with matching window and root coordinates.
 */
#include "XClick.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace tv::test
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

// Xlib's default handler ends the process on a protocol error, such as a window that has just
// closed. The replacement applies to the whole process.
void tolerateXErrors() { XSetErrorHandler (ignoreError); }

bool clickXWindow (unsigned long window, int x, int y)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    // Down to the innermost window under the point: the plug-in's own window is embedded inside
    // the host's and takes the events there.
    Window target = window;
    int tx = x, ty = y;
    for (int depth = 0; depth < 32; ++depth)
    {
        Window child = 0;
        int cx = 0, cy = 0;
        // Translating a window onto itself leaves the point alone but reports the child under it;
        // 0 means the innermost window is reached.
        if (!XTranslateCoordinates (display, target, target, tx, ty, &cx, &cy, &child) || child == 0)
            break;
        Window ignored = 0;
        XTranslateCoordinates (display, target, child, tx, ty, &cx, &cy, &ignored);
        target = child;
        tx = cx;
        ty = cy;
    }

    const Window root = DefaultRootWindow (display);
    int rx = 0, ry = 0;
    Window ignored = 0;
    XTranslateCoordinates (display, target, root, tx, ty, &rx, &ry, &ignored);

    // Motion and button events share these fields.
    const auto at = [&] (auto& e)
    {
        e.display = display;
        e.window = target;
        e.root = root;
        e.time = CurrentTime;
        e.x = tx;
        e.y = ty;
        e.x_root = rx;
        e.y_root = ry;
        e.same_screen = True;
    };

    XEvent motion {};
    motion.xmotion.type = MotionNotify;
    at (motion.xmotion);
    XSendEvent (display, target, True, PointerMotionMask, &motion);

    for (const bool press : { true, false })
    {
        XEvent button {};
        button.xbutton.type = press ? ButtonPress : ButtonRelease;
        at (button.xbutton);
        // The state field holds the buttons down just before the event.
        button.xbutton.state = press ? 0 : Button1Mask;
        button.xbutton.button = Button1;
        XSendEvent (display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &button);
    }
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace tv::test
