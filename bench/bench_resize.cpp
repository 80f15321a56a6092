// A resize that grows a shown window, timed over the Xlib in use, for the
// Windows layer's row under Wine:
//   bench_resize frame: the window shows a frame copied onto it whole, as
//     vorpane's retained mode draws; the resize is followed by the next
//     frame, drawn off-screen at the new size and copied.
//   bench_resize buffer: the least program doing the same, a window that
//     draws into itself.
// From 960x680 to 1920x1080, up to the XSync after the new frame; the median
// of 9 windows, printed as Google Benchmark's JSON (real_time, in ns) so that
// bench_run reads it like its other benchmarks (their options are ignored).
// Exits 0 once done, 1 without a display, 2 on a bad argument.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bx_xlib.h"

int main(int argc, char** argv) {
  if (argc < 2 || (std::strcmp(argv[1], "frame") != 0 && std::strcmp(argv[1], "buffer") != 0)) return 2;
  const bool frame = std::strcmp(argv[1], "frame") == 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_resize: cannot open display\n");
    return 1;
  }
  const int screen = BXXDefaultScreen(display);
  GC gc = BXXDefaultGC(display, screen);
  std::vector<double> ns;
  for (int round = 0; round < 9; ++round) {
    const Window window = XCreateSimpleWindow(display, BXXRootWindow(display, screen), 20, 20, 960, 680, 0,
                                              BXXBlackPixel(display, screen), BXXWhitePixel(display, screen));
    XMapWindow(display, window);
    XSync(display, False);
    const auto draw = [&](unsigned width, unsigned height) {
      XSetForeground(display, gc, 0x00336699);
      if (frame) {
        const Pixmap pixmap =
            XCreatePixmap(display, window, width, height, static_cast<unsigned>(BXXDefaultDepth(display, screen)));
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
        XCopyArea(display, pixmap, window, gc, 0, 0, width, height, 0, 0);
        XFreePixmap(display, pixmap);
      } else {
        XFillRectangle(display, window, gc, 0, 0, width, height);
      }
      XSync(display, False);
    };
    draw(960, 680);
    const auto start = std::chrono::steady_clock::now();
    XResizeWindow(display, window, 1920, 1080);
    XSync(display, False);
    draw(1920, 1080);
    ns.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    XDestroyWindow(display, window);
  }
  XCloseDisplay(display);
  std::sort(ns.begin(), ns.end());
  std::printf(
      "{\"benchmarks\": [{\"name\": \"BM_resize_%s/real_time\", \"real_time\": %.0f, \"cpu_time\": %.0f, "
      "\"time_unit\": \"ns\"}]}\n",
      argv[1], ns[ns.size() / 2], ns[ns.size() / 2]);
  return 0;
}
