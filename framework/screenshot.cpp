#include "screenshot.h"

#include <chrono>
#include <thread>
#include <vector>

#include "png_writer.h"

namespace {
constexpr int kCaptures = 3;
constexpr int kSettleMs = 300;
}  // namespace

bool bx_image_to_rgb(XImage* image, int width, int height, unsigned char* rgb) {
  bool any = false;
  size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      unsigned char r = static_cast<unsigned char>((p >> 16) & 0xff);
      unsigned char g = static_cast<unsigned char>((p >> 8) & 0xff);
      unsigned char b = static_cast<unsigned char>(p & 0xff);
      rgb[i++] = r;
      rgb[i++] = g;
      rgb[i++] = b;
      any = any || r || g || b;
    }
  }
  return any;
}

bool bx_screenshot_window(Display* display, Window window, int width, int height,
                          const std::string& path, std::string& err) {
  XWindowAttributes attrs;
  if (XGetWindowAttributes(display, window, &attrs)) {
    width = attrs.width;
    height = attrs.height;
  }
  if (width < 1 || height < 1) {
    err = "cannot capture a window of size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  std::vector<uint8_t> rgb;
  bool content = false;
  for (int attempt = 0; attempt < kCaptures && !content; ++attempt) {
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) {
      err = "XGetImage failed";
      return false;
    }
    rgb.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
    content = bx_image_to_rgb(image, width, height, rgb.data());
    XDestroyImage(image);
  }
  if (!content) {
    err = "screenshot is solid black after retries";
    return false;
  }
  return bx_write_png_rgb(path, width, height, rgb, err);
}
