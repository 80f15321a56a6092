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
//   bench_xclient --same-work FILE [--size WxH] [SECONDS]: the first form,
//     which during its wait also ranks /proc's kernel threads as vorpane
//     does and then writes the image to FILE as vorpane's PNG: the work a
//     screenshot run cannot leave out, without vorpane's drawing.
// Exits 0 once done, 1 without a display or image, 2 on a bad argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bx_xlib.h"
#include "png_writer.h"
#include "sampler.h"
#include "screenshot.h"

namespace {

// The image's rows into a PNG at `path`, one row's RGB at a time.
bool write_png(Display* display, Window window, XImage* image, int width, int height, const std::string& path) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display, window, &attrs)) return false;
  const BxPixelFormat format = bx_pixel_format_of(display, attrs.visual, attrs.colormap);
  BxPngEncoder png;
  std::string err;
  if (!bx_png_begin(png, width, height, path, err)) return false;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  XImage line = *image;
  line.height = 1;
  for (int y = 0; y < height; ++y) {
    line.data = image->data + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
    bx_image_to_rgb(&line, format, width, 1, row.data());
    bx_png_put_row(png, row.data());
  }
  const bool written = bx_png_write_file(png, path, err);
  bx_png_abort(png);
  if (!written) std::fprintf(stderr, "bench_xclient: %s\n", err.c_str());
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned width = 960, height = 680;
  double wait_s = 0.0;
  bool connect_only = false;
  bool idle = false;
  std::string same_work;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--connect") == 0) {
      connect_only = true;
    } else if (std::strcmp(argv[i], "--idle") == 0) {
      idle = true;
    } else if (std::strcmp(argv[i], "--same-work") == 0 && i + 1 < argc) {
      same_work = argv[++i];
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
  const auto exposed = std::chrono::steady_clock::now();
  if (!same_work.empty()) {
    // Left to the process's end, as vorpane's, which ends with _Exit: its
    // held stat files are never closed one by one.
    static KthBuffers& samples = *new KthBuffers;
    KthRanking ranking;
    if (!kth_rank(&samples, &ranking)) return 1;
  }
  if (wait_s > 0) std::this_thread::sleep_until(exposed + std::chrono::duration<double>(wait_s));
  XImage* image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  int status = image ? 0 : 1;
  if (image && !same_work.empty() &&
      !write_png(display, window, image, static_cast<int>(width), static_cast<int>(height), same_work))
    status = 1;
  if (image) XDestroyImage(image);
  XCloseDisplay(display);
  return status;
}
