#include "XPointer.h"

#include <X11/Xlib.h>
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
    XTestFakeMotionEvent (asDisplay (display), -1, screenX, screenY, CurrentTime);
    XSync (asDisplay (display), False);
}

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
} // namespace tv::test
