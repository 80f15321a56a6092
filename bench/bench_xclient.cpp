// The least an X client that screenshots its own window must hold: a display
// connection, one window of vorpane's default size, mapped, and one
// XGetImage of it. Its peak memory is the floor a screenshot run is set
// beside. Exits 0 once the image was read, 1 without a display or image.
#include <cstdio>

#include "bx_xlib.h"

namespace {

constexpr unsigned kWidth = 960;  // vorpane's window when no size is given
constexpr unsigned kHeight = 680;

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_xclient: cannot open display\n");
    return 1;
  }
  const int screen = BXXDefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, BXXRootWindow(display, screen), 20, 20, kWidth, kHeight, 1,
                                            BXXBlackPixel(display, screen), BXXWhitePixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != Expose);
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  const int status = image ? 0 : 1;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return status;
}
