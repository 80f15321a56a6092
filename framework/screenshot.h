// Captures one window through the Xlib subset and writes it as a PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bx_xlib.h"

// When the screenshot is taken: this long after the start, the background
// thread begins, and the capture waits another pause between its looks at
// the window. The benchmarks set their floors by the sum.
inline constexpr double kBxSettleSeconds = 2.0;
inline constexpr int kBxCapturePauseMs = 300;

// The window is worth capturing once the application says so (vorpane: its
// first ranking is drawn). After the settle the screenshot waits for that,
// at most bx_screenshot_ready_limit() seconds, and fails past it with
// bx_screenshot_not_ready_text().
inline constexpr double kBxReadyLimitSeconds = 30.0;
// Called by the application, once or more, from any thread.
void bx_screenshot_mark_ready();
// Waits up to `seconds` for the mark; true once it was given.
bool bx_screenshot_wait_ready(double seconds);
double& bx_screenshot_ready_limit();  // starts as kBxReadyLimitSeconds; tests shorten it
// "the window was not ready for the screenshot within N s"
std::string bx_screenshot_not_ready_text(double limit);

// How the pixel values of one visual become red, green and blue bytes.
struct BxPixelFormat {
  // Channel masks of a TrueColor or DirectColor visual; each channel is
  // scaled to 8 bits.
  unsigned long red_mask = 0xff0000;
  unsigned long green_mask = 0x00ff00;
  unsigned long blue_mask = 0x0000ff;
  // A colour-map visual (PseudoColor and the like): red, green and blue of
  // each pixel value from 0 up. Empty for visuals that use the masks.
  std::vector<uint8_t> palette;
};

// Converts `count` pixel values into 3 bytes each; true when any byte is
// not zero. A value beyond the palette reads as black.
bool bx_pixels_to_rgb(const BxPixelFormat& format, const unsigned long* pixels, size_t count, uint8_t* rgb);

// The palette of colour-map entries as XQueryColors gives them: each 16-bit
// component by its high byte, whatever the server's bits per colour.
std::vector<uint8_t> bx_palette_of(const std::vector<XColor>& colours);

// The format of `visual`, whose colour map is `colormap`; a null visual
// gives 0x00RRGGBB pixels.
BxPixelFormat bx_pixel_format_of(Display* display, const Visual* visual, Colormap colormap);

// Splits a ZPixmap image into RGB bytes, top row first; true when any byte is
// not zero. 32-bit little-endian 0x00RRGGBB images are read row by row
// (bx_image_is_xrgb32); every other layout goes pixel by pixel through
// XGetPixel (bx_image_to_rgb_each_pixel). Both give the same bytes.
bool bx_image_to_rgb(XImage* image, const BxPixelFormat& format, int width, int height, uint8_t* rgb);
bool bx_image_is_xrgb32(const XImage* image, const BxPixelFormat& format, int width, int height);
bool bx_image_to_rgb_each_pixel(XImage* image, const BxPixelFormat& format, int width, int height, uint8_t* rgb);

// The steps of one capture, replaceable so that tests can watch the retries.
struct BxScreenshotCalls {
  std::function<void(Display*)> sync;  // all queued drawing reaches the server
  std::function<void(int ms)> pause;   // lets the window settle
  // One band: the rows from `y` on, `rows` of them, the whole width.
  std::function<XImage*(Display*, Drawable, int y, int width, int rows)> read;
};
BxScreenshotCalls bx_screenshot_default_calls();
BxScreenshotCalls& bx_screenshot_calls();  // starts as the defaults

// Where the application keeps what it drew into `window` at that size,
// complete also where the window is covered or off the screen; 0 when it
// keeps nothing, and the window itself is read. Unset: the window is read.
using BxFrameSource = Drawable (*)(Display* display, Window window, int width, int height);
BxFrameSource& bx_screenshot_frame_source();

// The capture reads the picture in bands of this many rows, so that only one
// band's image is held beside the encoded file.
int bx_screenshot_band_rows(int width);

// `width` and `height` are used only when the window's attributes cannot be
// read. Reads the application's frame where bx_screenshot_frame_source gives
// one, else the window. Retries while the capture is still entirely black
// (a window that has not been painted yet). Holds the display lock for the
// capture, while the rows stream into a file beside `path`, and releases it
// before that file is synced and put in place. Memory that cannot be had
// fails the screenshot with an error, as any other failure; nothing
// throws. Returns true when the file was written.
bool bx_screenshot_window(Display* display, Window window, int width, int height, const std::string& path,
                          std::string& err);
// For a process that ends in the middle of a screenshot on another thread:
// removes the file in progress (it goes once the process has ended), and
// the screenshot, or one begun later, puts no file in place.
void bx_screenshot_abandon();
