// The one header through which the application, the framework and the
// toolkit reach the window system. On Windows it is our own Xlib subset over
// Win32; elsewhere the real Xlib. Both offer the functions of bxx.h in place
// of Xlib's macros.
#pragma once

#ifdef _WIN32
#include "x11_win32.h"
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern "C" {
// Protocol errors reported to the backend's handler since the start of the
// process, and the error code of the last one (0 before any).
unsigned long bx_native_error_count(void);
int bx_native_last_error(void);
}
#endif

#include "bxx.h"
