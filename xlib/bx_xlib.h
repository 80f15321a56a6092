// The one header through which the application, the framework and the
// toolkit reach the window system. On Windows it is our own Xlib subset over
// Win32; elsewhere the real Xlib, with functions standing in for the macros
// so that both backends offer the same names.
#pragma once

#ifdef _WIN32
#include "x11_win32.h"
#else
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern "C" {
int BXXDefaultScreen(Display* display);
Window BXXRootWindow(Display* display, int screen);
unsigned long BXXBlackPixel(Display* display, int screen);
unsigned long BXXWhitePixel(Display* display, int screen);
int BXXDefaultDepth(Display* display, int screen);
Visual* BXXDefaultVisual(Display* display, int screen);
GC BXXDefaultGC(Display* display, int screen);
Colormap BXXDefaultColormap(Display* display, int screen);
int BXXDisplayWidth(Display* display, int screen);
int BXXDisplayHeight(Display* display, int screen);

// Protocol errors reported to the backend's handler since the start of the
// process, and the error code of the last one (0 before any).
unsigned long bx_native_error_count(void);
int bx_native_last_error(void);
}
#endif
