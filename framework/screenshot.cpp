#include "screenshot.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "file_ops.h"

#include "png_writer.h"

#if defined(__GNUC__) && defined(__x86_64__)
#define BX_RGB_SHUFFLE 1
#include <immintrin.h>
#endif

namespace {

constexpr int kCaptures = 3;
constexpr int kMaxPaletteEntries = 1 << 16;
constexpr int kBandBytes = 256 * 1024;  // of 32-bit pixels per band

// One mask as a shift and the largest value of the field it selects.
struct Channel {
  int shift = 0;
  uint64_t max = 0;

  // A zero mask must return before the loop, which would otherwise never find a set bit. For
  // example, 0xf800 gives shift 11 and max 31.
  explicit Channel(unsigned long mask) {
    uint64_t m = mask;
    if (m == 0) return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    max = m;
  }

  uint8_t byte(unsigned long pixel) const {
    if (max == 0) return 0;
    const uint64_t v = (static_cast<uint64_t>(pixel) >> shift) & max;
    if (max == 255) return static_cast<uint8_t>(v);
    // Adding max / 2 rounds to nearest: with max 31, a field of 16 gives (4080 + 15) / 31 = 132,
    // and 31 gives 255.
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

bool bx_pixels_to_rgb(const BxPixelFormat& format, const unsigned long* pixels, size_t count, uint8_t* rgb) {
  bool any = false;
  // A palette takes precedence over the masks, which keep their default values in a colour-map
  // format.
  if (!format.palette.empty()) {
    const size_t entries = format.palette.size() / 3;
    for (size_t i = 0; i < count; ++i, rgb += 3) {
      const unsigned long p = pixels[i];
      const uint8_t* c = p < entries ? &format.palette[p * 3] : nullptr;
      rgb[0] = c ? c[0] : 0;
      rgb[1] = c ? c[1] : 0;
      rgb[2] = c ? c[2] : 0;
      any = any || rgb[0] || rgb[1] || rgb[2];
    }
    return any;
  }
  const Channel r(format.red_mask), g(format.green_mask), b(format.blue_mask);
  for (size_t i = 0; i < count; ++i, rgb += 3) {
    rgb[0] = r.byte(pixels[i]);
    rgb[1] = g.byte(pixels[i]);
    rgb[2] = b.byte(pixels[i]);
    any = any || rgb[0] || rgb[1] || rgb[2];
  }
  return any;
}

std::vector<uint8_t> bx_palette_of(const std::vector<XColor>& colours) {
  std::vector<uint8_t> palette;
  palette.reserve(colours.size() * 3);
  for (const XColor& c : colours) {
    palette.push_back(static_cast<uint8_t>(c.red >> 8));
    palette.push_back(static_cast<uint8_t>(c.green >> 8));
    palette.push_back(static_cast<uint8_t>(c.blue >> 8));
  }
  return palette;
}

BxPixelFormat bx_pixel_format_of(Display* display, const Visual* visual, Colormap colormap) {
  BxPixelFormat format;
  if (!visual) return format;
  if (visual->c_class == TrueColor || visual->c_class == DirectColor) {
    format.red_mask = visual->red_mask;
    format.green_mask = visual->green_mask;
    format.blue_mask = visual->blue_mask;
    return format;
  }
  // Pixel values index the colour map.
  int entries = visual->map_entries;
  if (entries < 1) return format;
  if (entries > kMaxPaletteEntries) entries = kMaxPaletteEntries;
  std::vector<XColor> colours(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) {
    colours[static_cast<size_t>(i)].pixel = static_cast<unsigned long>(i);
    colours[static_cast<size_t>(i)].flags = DoRed | DoGreen | DoBlue;
  }
  XQueryColors(display, colormap, colours.data(), entries);
  format.palette = bx_palette_of(colours);
  return format;
}

bool bx_image_to_rgb_each_pixel(XImage* image, const BxPixelFormat& format, int width, int height, uint8_t* rgb) {
  bool any = false;
  std::vector<unsigned long> row(static_cast<size_t>(width > 0 ? width : 0));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = XGetPixel(image, x, y);
    // The conversion stands left of the || so that it still runs for every row after a lit one has
    // been found.
    any = bx_pixels_to_rgb(format, row.data(), row.size(), rgb) || any;
    rgb += row.size() * 3;
  }
  return any;
}

// The byte order and masks fix where each colour byte lies; the size and line-length tests keep
// the direct read within the image's rows.
bool bx_image_is_xrgb32(const XImage* image, const BxPixelFormat& format, int width, int height) {
  return image && image->data && image->format == ZPixmap && image->bits_per_pixel == 32 &&
         image->byte_order == LSBFirst && format.palette.empty() && format.red_mask == 0xff0000 &&
         format.green_mask == 0x00ff00 && format.blue_mask == 0x0000ff && width <= image->width &&
         height <= image->height && image->bytes_per_line >= 4 * image->width;
}

namespace {

// `count` pixels of the bytes blue, green, red, unused as red, green, blue;
// the OR of their bytes but the unused ones.
uint8_t xrgb_to_rgb_plain(const uint8_t* px, size_t count, uint8_t* rgb) {
  uint8_t lit = 0;
  for (size_t x = 0; x < count; ++x, px += 4, rgb += 3) {
    rgb[0] = px[2];
    rgb[1] = px[1];
    rgb[2] = px[0];
    lit |= px[0] | px[1] | px[2];
  }
  return lit;
}

#if defined(BX_RGB_SHUFFLE)
// The same four pixels a step, with one byte shuffle each: several times
// the speed of the plain loop, which a large screenshot feels.
__attribute__((target("ssse3"))) uint8_t xrgb_to_rgb_shuffled(const uint8_t* px, size_t count, uint8_t* rgb) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  __m128i seen = _mm_setzero_si128();
  size_t x = 0;
  // Each store runs 4 bytes past the step's 12: at least two pixels (6
  // bytes) are left after it, which later steps or the tail write.
  for (; x + 6 <= count; x += 4, px += 16, rgb += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
    seen = _mm_or_si128(seen, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb), _mm_shuffle_epi8(v, order));
  }
  seen = _mm_or_si128(seen, _mm_srli_si128(seen, 8));
  seen = _mm_or_si128(seen, _mm_srli_si128(seen, 4));
  const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(seen));
  const uint8_t lit = static_cast<uint8_t>((word | (word >> 8) | (word >> 16)) & 0xffu);  // not the unused byte
  return static_cast<uint8_t>(lit | xrgb_to_rgb_plain(px, count - x, rgb));
}

bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}
#endif

uint8_t xrgb_to_rgb(const uint8_t* px, size_t count, uint8_t* rgb) {
#if defined(BX_RGB_SHUFFLE)
  if (has_ssse3()) return xrgb_to_rgb_shuffled(px, count, rgb);
#endif
  return xrgb_to_rgb_plain(px, count, rgb);
}

}  // namespace

bool bx_image_to_rgb(XImage* image, const BxPixelFormat& format, int width, int height, uint8_t* rgb) {
  if (!bx_image_is_xrgb32(image, format, width, height)) {
    return bx_image_to_rgb_each_pixel(image, format, width, height, rgb);
  }
  // Each pixel is the bytes blue, green, red, unused: read the rows directly.
  uint8_t lit = 0;
  const size_t row_pixels = width > 0 ? static_cast<size_t>(width) : 0;
  for (int y = 0; y < height; ++y, rgb += row_pixels * 3) {
    const auto* px = reinterpret_cast<const uint8_t*>(image->data) +
                     static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line);
    lit |= xrgb_to_rgb(px, row_pixels, rgb);
  }
  return lit != 0;
}

namespace {

struct ReadyMark {
  std::mutex mu;
  std::condition_variable changed;
  bool ready = false;
};

ReadyMark& ready_mark() {
  static ReadyMark mark;
  return mark;
}

}  // namespace

void bx_screenshot_mark_ready() {
  ReadyMark& mark = ready_mark();
  {
    std::lock_guard<std::mutex> lock(mark.mu);
    mark.ready = true;
  }
  mark.changed.notify_all();
}

bool bx_screenshot_wait_ready(double seconds) {
  ReadyMark& mark = ready_mark();
  std::unique_lock<std::mutex> lock(mark.mu);
  if (seconds > 0) {
    mark.changed.wait_for(lock, std::chrono::duration<double>(seconds), [&mark] { return mark.ready; });
  }
  return mark.ready;
}

double& bx_screenshot_ready_limit() {
  static double limit = kBxReadyLimitSeconds;
  return limit;
}

std::string bx_screenshot_not_ready_text(double limit) {
  char text[96];
  std::snprintf(text, sizeof text, "the window was not ready for the screenshot within %g s", limit);
  return text;
}

BxScreenshotCalls bx_screenshot_default_calls() {
  BxScreenshotCalls calls;
  // False keeps the events already queued for the event loop instead of discarding them.
  calls.sync = [](Display* display) { XSync(display, False); };
  calls.pause = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  calls.read = [](Display* display, Drawable drawable, int y, int width, int rows) {
    return XGetImage(display, drawable, 0, y, static_cast<unsigned>(width), static_cast<unsigned>(rows), AllPlanes,
                     ZPixmap);
  };
  return calls;
}

BxFrameSource& bx_screenshot_frame_source() {
  static BxFrameSource source = nullptr;
  return source;
}

BxScreenshotCalls& bx_screenshot_calls() {
  static BxScreenshotCalls calls = bx_screenshot_default_calls();
  return calls;
}

int bx_screenshot_band_rows(int width) {
  if (width < 1) return 1;
  // 256 KiB holds 65536 pixels, so a width of 1920 gives 34 rows. Widths above 65536 divide to 0
  // and are raised to 1, without which the loop in read_bands would never advance.
  const int rows = kBandBytes / 4 / width;
  return rows < 1 ? 1 : rows;
}

namespace {

// One read of the whole picture, band by band, into `png`; true when any
// pixel is not black.
bool read_bands(Display* display, Drawable source, const BxPixelFormat& format, int width, int height,
                BxPngEncoder& png, std::string& err) {
  const BxScreenshotCalls& calls = bx_screenshot_calls();
  const int band = bx_screenshot_band_rows(width);
  const size_t row_bytes = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> rgb(row_bytes * static_cast<size_t>(band < height ? band : height));
  bool content = false;
  for (int y = 0; y < height; y += band) {
    // The last band may be shorter: 1080 rows in bands of 34 end with one of 26.
    const int rows = height - y < band ? height - y : band;
    XImage* image = calls.read(display, source, y, width, rows);
    if (!image) {
      err = "XGetImage failed";
      return false;
    }
    content = bx_image_to_rgb(image, format, width, rows, rgb.data()) || content;
    // The image is no longer needed once converted, so it is released before the encoder runs and
    // before the next band is read.
    XDestroyImage(image);
    for (int r = 0; r < rows; ++r) bx_png_put_row(png, rgb.data() + static_cast<size_t>(r) * row_bytes);
  }
  return content;
}

// The temporary file of the screenshot in progress, for a stop that ends the
// process in the middle of it; such a stop also ends any later attempt.
std::mutex g_temp_mu;
std::string g_temp;        // guarded by g_temp_mu
bool g_abandoned = false;  // guarded by g_temp_mu

// Notes the temporary file of an attempt, or none; false once the process
// ends without the screenshot, after the file is removed.
bool note_temp(const std::string& name) {
  const std::lock_guard<std::mutex> lock(g_temp_mu);
  g_temp = name;
  if (!g_abandoned) return true;
  if (!g_temp.empty()) bx_remove(g_temp);
  g_temp.clear();
  return false;
}

// Unlocks in the destructor, so the lock is also released when the capture throws.
struct DisplayUnlock {
  Display* display;
  ~DisplayUnlock() { XUnlockDisplay(display); }
};

// Sets the error of a screenshot that threw; where even that text cannot be
// had, the error keeps what it held.
template <class MakeText>
void failed_with(std::string& err, MakeText make_text) {
  try {
    // The text is built inside the try because building it can itself run out of memory.
    err = make_text();
  } catch (...) {}
}

// Under the display lock: the window's pixels, retried while all black.
bool capture(Display* display, Window window, int width, int height, const std::string& path, BxPngEncoder& png,
             std::string& err) {
  XWindowAttributes attrs;
  Drawable source = window;
  BxPixelFormat format;
  if (XGetWindowAttributes(display, window, &attrs)) {
    width = attrs.width;
    height = attrs.height;
    if (BxFrameSource frame_of = bx_screenshot_frame_source()) {
      if (Drawable frame = frame_of(display, window, width, height)) source = frame;
    }
    format = bx_pixel_format_of(display, attrs.visual, attrs.colormap);
  } else {
    const int screen = BXXDefaultScreen(display);
    format = bx_pixel_format_of(display, BXXDefaultVisual(display, screen), BXXDefaultColormap(display, screen));
  }
  if (width < 1 || height < 1) {
    err = "cannot capture a window of size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  const BxScreenshotCalls& calls = bx_screenshot_calls();
  for (int attempt = 0; attempt < kCaptures; ++attempt) {
    calls.sync(display);
    calls.pause(kBxCapturePauseMs);
    if (!bx_png_begin(png, width, height, path, err)) return false;
    if (!note_temp(png.file.temp)) {
      err = "the program ends";
      return false;
    }
    if (read_bands(display, source, format, width, height, png, err)) return true;
    if (!err.empty()) return false;
  }
  err = "screenshot is solid black after retries";
  return false;
}

}  // namespace

void bx_screenshot_abandon() {
  const std::lock_guard<std::mutex> lock(g_temp_mu);
  g_abandoned = true;
  if (!g_temp.empty()) bx_remove(g_temp);
  g_temp.clear();
}

bool bx_screenshot_window(Display* display, Window window, int width, int height, const std::string& path,
                          std::string& err) {
  // Whatever cannot get its memory fails this screenshot like any other
  // failure: the caller still reports it and closes the log.
  try {
    BxPngEncoder png;
    bool captured = false;
    {
      XLockDisplay(display);
      const DisplayUnlock unlock{display};
      captured = capture(display, window, width, height, path, png, err);
    }
    // The file's sync and rename may be slow: the event loop must not wait
    // for them. A process that ends meanwhile puts no file in place.
    const bool written = captured && note_temp(png.file.temp) && bx_png_write_file(png, path, err);
    if (captured && !written && err.empty()) err = "the program ends";
    bx_png_abort(png);
    note_temp("");
    return written;
  } catch (const std::bad_alloc&) {
    failed_with(err, [&path] { return bx_png_cannot_write(path, ENOMEM); });
  } catch (const std::exception& e) {
    failed_with(err, [&path, &e] { return bx_png_cannot_write(path, 0) + ": " + e.what(); });
  } catch (...) {
    failed_with(err, [&path] { return bx_png_cannot_write(path, 0); });
  }
  return false;
}
