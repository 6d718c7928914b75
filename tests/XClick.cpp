#include "XClick.h"

#include <X11/Xlib.h>

#include <initializer_list>

namespace tv::test
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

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

    XEvent motion {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.display = display;
    motion.xmotion.window = target;
    motion.xmotion.root = root;
    motion.xmotion.time = CurrentTime;
    motion.xmotion.x = tx;
    motion.xmotion.y = ty;
    motion.xmotion.x_root = rx;
    motion.xmotion.y_root = ry;
    motion.xmotion.same_screen = True;
    XSendEvent (display, target, True, PointerMotionMask, &motion);

    for (const bool press : { true, false })
    {
        XEvent button {};
        button.xbutton.type = press ? ButtonPress : ButtonRelease;
        button.xbutton.display = display;
        button.xbutton.window = target;
        button.xbutton.root = root;
        button.xbutton.time = CurrentTime;
        button.xbutton.x = tx;
        button.xbutton.y = ty;
        button.xbutton.x_root = rx;
        button.xbutton.y_root = ry;
        button.xbutton.state = press ? 0 : Button1Mask;
        button.xbutton.button = Button1;
        button.xbutton.same_screen = True;
        XSendEvent (display, target, True, press ? ButtonPressMask : ButtonReleaseMask, &button);
    }
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace tv::test
