// Xlib's screen macros as functions: the one list that both backends
// implement (x11_native over the real macros, x11_win32 in its own layer).
// Included by bx_xlib.h after the backend's Xlib types.
#pragma once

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
}
