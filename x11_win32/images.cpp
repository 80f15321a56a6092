// Client-side images, transfers between images and buffers, and presenting
// the buffers of mapped windows.
#include "internal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr unsigned long kRedMask = 0xff0000;
constexpr unsigned long kGreenMask = 0x00ff00;
constexpr unsigned long kBlueMask = 0x0000ff;

// Leaves data null and bits_per_pixel and bytes_per_line zero, so the caller has to set all three
// before a pixel is read or written.
XImage* new_image(int width, int height, int depth, int format) {
  auto* image = new XImage{};
  image->width = width;
  image->height = height;
  image->format = format;
  image->byte_order = LSBFirst;
  image->bitmap_bit_order = LSBFirst;
  image->bitmap_unit = 32;
  image->depth = depth;
  image->red_mask = kRedMask;
  image->green_mask = kGreenMask;
  image->blue_mask = kBlueMask;
  return image;
}

// Takes 64-bit coordinates because XPutImage passes sums such as src_x + m, which could overflow
// an int.
bool inside(const XImage* image, long long x, long long y) {
  return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

// Pixel (x, y) as XGetPixel reads it: 0 outside, 0 or 1 for bitmaps, the low
// 24 bits otherwise.
uint32_t read_pixel(const XImage* image, long long x, long long y) {
  if (!image->data || !inside(image, x, y)) return 0;
  const auto* row =
      reinterpret_cast<const unsigned char*>(image->data) + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
  // Bitmaps keep the leftmost pixel in the lowest bit: x = 10 is bit 2 of byte 1.
  if (image->bits_per_pixel == 1) return (row[x / 8] >> (x % 8)) & 1u;
  uint32_t word;
  // Copied bytewise because a caller's data pointer or bytes_per_line need not be a multiple of 4.
  std::memcpy(&word, row + 4 * x, 4);
  return word & 0xffffff;
}

// The pixel block of the last image that XGetImage made and XDestroyImage
// let go of, kept for the next one of the same size: a program that reads a
// window in bands (the screenshot) then writes into memory already mapped
// instead of taking fresh pages for each band.
struct SpareBlock {
  char* data = nullptr;
  size_t bytes = 0;
};
SpareBlock g_spare;
// Blocks up to this size are kept; a larger one is freed at once.
constexpr size_t kSpareLimit = 4u << 20;

char* image_block(size_t bytes) {
  if (g_spare.data && g_spare.bytes == bytes) return std::exchange(g_spare.data, nullptr);
  return static_cast<char*>(std::malloc(bytes ? bytes : 1));
}

}  // namespace

extern "C" {

XImage* XCreateImage(Display*, Visual*, unsigned int depth, int format, int offset, char* data, unsigned int width,
                     unsigned int height, int bitmap_pad, int bytes_per_line) {
  // Depth 1 or less is stored as packed bits; any greater depth, even 8 or 16, takes 32 bits per
  // pixel.
  const int bits_per_pixel = depth <= 1 ? 1 : 32;
  // A row must be describable by the int bytes_per_line.
  const unsigned long long row = bits_per_pixel == 1 ? (width + 7ull) / 8 : static_cast<unsigned long long>(width) * 4;
  // The computed row matters only when the caller gives no stride. At 32 bits, a width of
  // 536870911 still fits (2147483644 bytes), while one more pixel exceeds INT_MAX.
  if (width > INT_MAX || height > INT_MAX || (bytes_per_line == 0 && row > INT_MAX)) {
    return nullptr;
  }
  XImage* image = new_image(static_cast<int>(width), static_cast<int>(height), static_cast<int>(depth), format);
  image->xoffset = offset;
  // The image takes over this pointer without copying. XDestroyImage passes it to free, so it must
  // come from malloc or be null.
  image->data = data;
  image->bitmap_pad = bitmap_pad ? bitmap_pad : 32;
  image->bits_per_pixel = bits_per_pixel;
  image->bytes_per_line = bytes_per_line ? bytes_per_line : static_cast<int>(row);
  return image;
}

int XDestroyImage(XImage* image) {
  if (!image) return 0;
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height);
  // Only a block XGetImage made (obdata names it), still the image's own.
  if (image->data && image->obdata == image->data && bytes <= kSpareLimit) {
    Lock lock(g_mu);
    std::free(g_spare.data);
    g_spare = SpareBlock{image->data, bytes};
  } else {
    std::free(image->data);
  }
  delete image;
  return 1;
}

unsigned long XGetPixel(XImage* image, int x, int y) {
  if (!image) return 0;
  return read_pixel(image, x, y);
}

int XPutPixel(XImage* image, int x, int y, unsigned long pixel) {
  if (!image || !image->data || !inside(image, x, y)) return 0;
  auto* row = reinterpret_cast<unsigned char*>(image->data) + static_cast<ptrdiff_t>(y) * image->bytes_per_line;
  if (image->bits_per_pixel == 1) {
    const unsigned char bit = static_cast<unsigned char>(1u << (x % 8));
    // Any nonzero pixel sets the bit, not just 1.
    if (pixel) {
      row[x / 8] |= bit;
    } else {
      row[x / 8] &= static_cast<unsigned char>(~bit);
    }
  } else {
    // The whole word is stored, top byte included; read_pixel masks that byte off when reading.
    const uint32_t word = static_cast<uint32_t>(pixel);
    std::memcpy(row + 4 * static_cast<ptrdiff_t>(x), &word, 4);
  }
  return 1;
}

XImage* XGetImage(Display*, Drawable d, int x, int y, unsigned int width, unsigned int height, unsigned long,
                  int format) {
  Lock lock(g_mu);
  DrawableImpl* drawable = find_drawable(d);
  if (!drawable || !has_pixels(*drawable)) return nullptr;
  // Sizes whose byte count the image cannot describe fail, not wrap.
  if (!pixel_bytes_fit(width, height)) return nullptr;
  const size_t row = static_cast<size_t>(width) * 4;
  XImage* image = new_image(static_cast<int>(width), static_cast<int>(height), 32, format);
  image->bitmap_pad = 32;
  image->bits_per_pixel = 32;
  image->bytes_per_line = static_cast<int>(row);
  const size_t bytes = row * height;
  image->data = image_block(bytes);
  image->obdata = image->data;
  if (!image->data) {
    delete image;
    return nullptr;
  }
  read_pixels(*drawable, x, y, width, height, reinterpret_cast<uint32_t*>(image->data));
  return image;
}

int XPutImage(Display*, Drawable d, GC gc, XImage* image, int src_x, int src_y, int dest_x, int dest_y,
              unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* drawable = find_drawable(d);
  if (!drawable || !image || !image->data || !hold_pixels(*drawable) || !drawable->bits) return 0;
  _XGC* resolved = resolve_gc(gc);
  const long long w = width;
  const long long h = height;
  // Only the part that lands inside the buffer is visited, in image terms.
  const Span cols = clip_span(dest_x, width, drawable->width);
  const Span rows = clip_span(dest_y, height, drawable->height);
  // Turns the clipped range back into image offsets. With dest_x = -3, width 10 and a drawable 5
  // wide, cols is [0, 5), so m runs from 3 up to 8.
  const long long m0 = cols.begin - dest_x;
  const long long m1 = cols.end - dest_x;
  const long long i0 = rows.begin - dest_y;
  const long long i1 = rows.end - dest_y;

  // Without a GC, or with one that has no clip, the pixels go straight into the buffer.
  if (!resolved || (resolved->clip_mask == None && !resolved->has_clip_rects)) {
    for (long long i = i0; i < i1; ++i) {
      // Index where image column 0 would land. It can lie outside the row when dest_x is negative,
      // but row + m stays inside because m starts at m0.
      const long long row = (dest_y + i) * drawable->width + dest_x;
      for (long long m = m0; m < m1; ++m) {
        drawable->bits[row + m] = read_pixel(image, src_x + m, src_y + i);
      }
    }
    return 1;
  }

  // Clipped: go through a scratch buffer so that GDI applies the GC's clip.
  DrawableImpl scratch;
  if (!make_dib(scratch, static_cast<int>(width), static_cast<int>(height))) return 0;
  // The full rectangle is filled, not just the visible part, so m0 and i0 serve directly as source
  // offsets in the blit below.
  for (long long i = 0; i < h; ++i) {
    for (long long m = 0; m < w; ++m) {
      scratch.bits[i * w + m] = read_pixel(image, src_x + m, src_y + i);
    }
  }
  // Nothing is blitted when the overlap is empty. The block also ends the life of applied, whose
  // destructor restores the drawable's DC before the scratch buffer goes.
  if (m1 > m0 && i1 > i0) {
    Applied applied;
    apply_gc(applied, *drawable, *resolved, false);
    BitBlt(applied.hdc, static_cast<int>(cols.begin), static_cast<int>(rows.begin), static_cast<int>(m1 - m0),
           static_cast<int>(i1 - i0), scratch.mem_dc, static_cast<int>(m0), static_cast<int>(i0), SRCCOPY);
  }
  free_dib(scratch);
  return 1;
}

// Counts as one request, then repaints each mapped window from its record; pixmaps and unmapped
// windows are skipped. GdiFlush comes last so that the blits just issued are part of the batch it
// completes.
int XFlush(Display*) {
  Lock lock(g_mu);
  if (g_open_display) ++g_open_display->request;
  for (const auto& record : g_drawables) {
    if (!record->is_window || !record->mapped || !record->hwnd) continue;
    present(*record);
  }
  GdiFlush();
  return 0;
}

int XSync(Display* display, Bool discard) {
  {
    Lock lock(g_mu);
    pump_messages();
    // Discarding follows the pump, so events queued from the messages just dispatched are dropped
    // too.
    if (discard && g_open_display) g_open_display->queue.clear();
  }
  return XFlush(display);
}

// Advances the counter as well as reading it, so two calls in a row return different numbers. The
// increment is atomic and needs no g_mu.
unsigned long XNextRequest(Display* display) {
  if (!display) return 0;
  return ++display->request;
}

}  // extern "C"
