// The off-screen buffers every drawable draws into (32-bit DIB sections in
// a memory DC each), the windows that go without one for a while, and their
// presentation on a window.
#include "internal.h"

#include <algorithm>

// The negative height puts row 0 first in memory, and 32-bit pixels need no row padding, so pixel
// (x, y) is bits[y * width + x]. Returns null on failure; the caller owns the bitmap.
HBITMAP top_down_dib(int width, int height, void** bits) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  return dib;
}

// Expects a record without a buffer, since nothing held before is freed here. A failure leaves the
// record's size untouched, and `held` is left to the caller in either case.
bool make_dib(DrawableImpl& record, int width, int height) {
  if (width <= 0 || height <= 0 || !pixel_bytes_fit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) {
    record.dib = nullptr;
    return false;
  }
  void* bits = nullptr;
  record.dib = top_down_dib(width, height, &bits);
  if (!record.dib) return false;
  record.bits = static_cast<uint32_t*>(bits);
  record.mem_dc = CreateCompatibleDC(nullptr);
  SelectObject(record.mem_dc, record.dib);
  record.width = width;
  record.height = height;
  return true;
}

// The DC goes first because GDI does not delete a bitmap that is still selected into one. This
// also zeroes the size, so callers that need it must save it.
void free_dib(DrawableImpl& record) {
  if (record.mem_dc) DeleteDC(record.mem_dc);
  if (record.dib) DeleteObject(record.dib);
  record.mem_dc = nullptr;
  record.dib = nullptr;
  record.bits = nullptr;
  record.width = 0;
  record.height = 0;
}

void fill_dib(DrawableImpl& record, uint32_t pixel) {
  if (!record.bits) return;
  std::fill_n(record.bits, static_cast<ptrdiff_t>(record.width) * record.height, pixel);
}

// Keeps the overlap at the top left and gives new area the background: from 100x50 to 80x60, 50
// rows of 80 pixels are copied and the last 10 rows are background. On failure the old size and
// pixels stay.
void resize_dib(DrawableImpl& record, int width, int height) {
  if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
  if (record.held == DrawableImpl::Held::kFill && record.fill == record.background) {
    // New pixels take the background: still one colour.
    if (!pixel_bytes_fit(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return;
    record.width = width;
    record.height = height;
    return;
  }
  // Anything but a plain background fill needs real pixels to copy, made at the old size before
  // the new buffer exists.
  if (!hold_pixels(record)) return;
  DrawableImpl scratch;
  if (!make_dib(scratch, width, height)) return;
  fill_dib(scratch, record.background);
  if (record.bits) {
    const int rows = std::min(record.height, height);
    const int cols = std::min(record.width, width);
    for (int r = 0; r < rows; ++r) {
      std::copy_n(record.bits + static_cast<ptrdiff_t>(r) * record.width, cols,
                  scratch.bits + static_cast<ptrdiff_t>(r) * width);
    }
  }
  // The old buffer goes only once the new one is filled. The handles then pass from `scratch` to
  // the record, which frees them later.
  free_dib(record);
  record.mem_dc = scratch.mem_dc;
  record.dib = scratch.dib;
  record.bits = scratch.bits;
  record.width = width;
  record.height = height;
}

// Gives a record held as a fill or on the screen a real buffer of its current size. When that
// fails, the record stays as it was.
bool hold_pixels(DrawableImpl& record) {
  if (record.held == DrawableImpl::Held::kBuffer) return true;
  DrawableImpl scratch;
  if (!make_dib(scratch, record.width, record.height)) return false;
  // For screen-held pixels the background is only a base: it remains if the window handle is
  // already gone, so XDestroyWindow calls this before it clears `hwnd`.
  fill_dib(scratch, record.held == DrawableImpl::Held::kFill ? record.fill : record.background);
  if (record.held == DrawableImpl::Held::kScreen && record.hwnd) {
    HDC dc = GetDC(record.hwnd);
    BitBlt(scratch.mem_dc, 0, 0, record.width, record.height, dc, 0, 0, SRCCOPY);
    ReleaseDC(record.hwnd, dc);
    // GDI may batch its drawing; the copy has to be finished before the loop reads the memory
    // directly.
    GdiFlush();
    // The screen may keep a byte of its own beside each pixel value.
    for (size_t i = 0, n = static_cast<size_t>(record.width) * static_cast<size_t>(record.height); i < n; ++i) {
      scratch.bits[i] &= 0xffffff;
    }
  }
  record.mem_dc = scratch.mem_dc;
  record.dib = scratch.dib;
  record.bits = scratch.bits;
  record.held = DrawableImpl::Held::kBuffer;
  return true;
}

namespace {

// The drawable keeps its size without a buffer, because hold_pixels and blit_buffer still need it,
// so it is saved around free_dib.
void release_buffer(DrawableImpl& record, DrawableImpl::Held held) {
  const int width = record.width;
  const int height = record.height;
  free_dib(record);
  record.width = width;
  record.height = height;
  record.held = held;
}

}  // namespace

void release_to_fill(DrawableImpl& record, uint32_t pixel) {
  release_buffer(record, DrawableImpl::Held::kFill);
  record.fill = pixel;
}

// The copy comes before the release, so `source` may be the window's own record. It needs a memory
// DC; afterwards only the screen has the pixels.
void release_to_screen(DrawableImpl& window, const DrawableImpl& source) {
  HDC dc = GetDC(window.hwnd);
  BitBlt(dc, 0, 0, window.width, window.height, source.mem_dc, 0, 0, SRCCOPY);
  ReleaseDC(window.hwnd, dc);
  release_buffer(window, DrawableImpl::Held::kScreen);
}

void blit_buffer(HDC dc, const DrawableImpl& record) {
  switch (record.held) {
    case DrawableImpl::Held::kBuffer:
      if (record.mem_dc) BitBlt(dc, 0, 0, record.width, record.height, record.mem_dc, 0, 0, SRCCOPY);
      break;
    case DrawableImpl::Held::kFill: {
      const RECT all = {0, 0, record.width, record.height};
      HBRUSH brush = CreateSolidBrush(to_colorref(record.fill));
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      break;
    }
    // The pixels are already on the window and nowhere else, so there is nothing to draw from.
    case DrawableImpl::Held::kScreen: break;
  }
}

// Needs a window: GetDC on a null handle would give the DC of the whole screen.
void present(const DrawableImpl& record) {
  HDC dc = GetDC(record.hwnd);
  blit_buffer(dc, record);
  ReleaseDC(record.hwnd, dc);
}
