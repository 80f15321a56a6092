// The least an X client that screenshots its own window must hold: a display
// connection, one window of vorpane's default size, mapped, and one
// XGetImage of it. Its peak memory is the floor a screenshot run is set
// beside. With an argument of seconds it waits that long between the Expose
// and the read: with vorpane's waits, its wall time is what a screenshot run
// cannot be faster than on this X server. Exits 0 once the image was read, 1
// without a display or image.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bx_xlib.h"

namespace {

constexpr unsigned kWidth = 960;  // vorpane's window when no size is given
constexpr unsigned kHeight = 680;

}  // namespace

int main(int argc, char** argv) {
  const double wait_s = argc > 1 ? std::atof(argv[1]) : 0.0;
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
  if (wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
  XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  const int status = image ? 0 : 1;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return status;
}
