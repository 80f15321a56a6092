// The off-screen buffers every drawable draws into (32-bit DIB sections in
// a memory DC each) and their presentation on a window.
#include "internal.h"

#include <algorithm>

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

void resize_dib(DrawableImpl& record, int width, int height) {
  if (width <= 0 || height <= 0 || (width == record.width && height == record.height)) return;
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
  free_dib(record);
  record.mem_dc = scratch.mem_dc;
  record.dib = scratch.dib;
  record.bits = scratch.bits;
  record.width = width;
  record.height = height;
}

void blit_buffer(HDC dc, const DrawableImpl& record) {
  BitBlt(dc, 0, 0, record.width, record.height, record.mem_dc, 0, 0, SRCCOPY);
}

void present(const DrawableImpl& record) {
  HDC dc = GetDC(record.hwnd);
  blit_buffer(dc, record);
  ReleaseDC(record.hwnd, dc);
}
