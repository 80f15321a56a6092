// The least X clients a screenshot run is set beside:
//   bench_xclient [--size WxH] [SECONDS]: a display connection, one window
//     where vorpane puts its own (960x680 unless --size), mapped, and one XGetImage of
//     it, SECONDS after its Expose. Its peak memory is the floor of a
//     screenshot run's; with vorpane's waits its wall time is what a
//     screenshot run cannot beat on this X server.
//   bench_xclient --connect: opens the display and closes it, nothing else:
//     what any process that needs a display pays.
//   bench_xclient --idle [--size WxH]: the window, mapped, filled once after
//     its Expose and then left idle until the process is ended: the least
//     memory a program that shows a window of its own pixels keeps.
// Exits 0 once done, 1 without a display or image, 2 on a bad argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "bx_xlib.h"

int main(int argc, char** argv) {
  unsigned width = 960, height = 680;
  double wait_s = 0.0;
  bool connect_only = false;
  bool idle = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--connect") == 0) {
      connect_only = true;
    } else if (std::strcmp(argv[i], "--idle") == 0) {
      idle = true;
    } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%ux%u", &width, &height) != 2 || width == 0 || height == 0) return 2;
    } else {
      wait_s = std::atof(argv[i]);
    }
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_xclient: cannot open display\n");
    return 1;
  }
  if (connect_only) {
    XCloseDisplay(display);
    return 0;
  }
  const int screen = BXXDefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, BXXRootWindow(display, screen), 20, 20, width, height, 1,
                                            BXXBlackPixel(display, screen), BXXWhitePixel(display, screen));
  XSelectInput(display, window, ExposureMask);
  XMapWindow(display, window);
  XEvent event;
  do {
    XNextEvent(display, &event);
  } while (event.type != Expose);
  if (idle) {
    GC gc = BXXDefaultGC(display, screen);
    XSetForeground(display, gc, 0x00336699);
    XFillRectangle(display, window, gc, 0, 0, width, height);
    XFlush(display);
    for (;;) XNextEvent(display, &event);
  }
  if (wait_s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait_s));
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  const int status = image ? 0 : 1;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return status;
}
