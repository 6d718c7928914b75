/*
 * Installs an Xlib error handler that returns at once, so the process carries on.
 */
#include "XErrors.h"

#include <X11/Xlib.h>

namespace tv::test
{
namespace
{
int ignoreError (Display*, XErrorEvent*) { return 0; }
} // namespace

void tolerateXErrors() { XSetErrorHandler (ignoreError); }
} // namespace tv::test
