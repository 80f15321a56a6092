// Xlib's macros as functions, and a protocol-error handler that never ends
// the process.
#include "bx_xlib.h"

#include <atomic>

namespace {

std::atomic<unsigned long> g_error_count{0};
std::atomic<int> g_last_error{0};

// Xlib's default handler prints the error and exits. The toolkit expects a
// failed request to return its failure value instead (XGetImage on a window
// that is not viewable yet returns null and the card falls back to the
// opaque rendering), so errors are only counted.
int ignore_error(Display*, XErrorEvent* event) {
  g_error_count.fetch_add(1);
  g_last_error.store(event ? event->error_code : 0);
  return 0;
}

// Installed before main: every program that links this backend gets it, and
// it must be in place before the first request can fail.
const bool g_handler_installed = [] {
  XSetErrorHandler(ignore_error);
  return true;
}();

}  // namespace

extern "C" {

// A null display gives 0 (null for pointers) instead of a crash inside the
// macro. The Windows layer answers its fixed screen values without a display
// (root 1, white 0xffffff, depth 32, the screen's size), so callers must not
// rely on either answer.
int BXXDefaultScreen(Display* d) { return d ? DefaultScreen(d) : 0; }
Window BXXRootWindow(Display* d, int s) { return d ? RootWindow(d, s) : 0; }
unsigned long BXXBlackPixel(Display* d, int s) { return d ? BlackPixel(d, s) : 0; }
unsigned long BXXWhitePixel(Display* d, int s) { return d ? WhitePixel(d, s) : 0; }
int BXXDefaultDepth(Display* d, int s) { return d ? DefaultDepth(d, s) : 0; }
Visual* BXXDefaultVisual(Display* d, int s) { return d ? DefaultVisual(d, s) : nullptr; }
GC BXXDefaultGC(Display* d, int s) { return d ? DefaultGC(d, s) : nullptr; }
Colormap BXXDefaultColormap(Display* d, int s) { return d ? DefaultColormap(d, s) : 0; }
int BXXDisplayWidth(Display* d, int s) { return d ? DisplayWidth(d, s) : 0; }
int BXXDisplayHeight(Display* d, int s) { return d ? DisplayHeight(d, s) : 0; }

unsigned long bx_native_error_count(void) { return g_handler_installed ? g_error_count.load() : 0; }
int bx_native_last_error(void) { return g_last_error.load(); }
}
