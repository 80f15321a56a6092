// Pixmaps: off-screen drawables, each a 32-bit buffer whatever its depth.
#include "internal.h"

#include <cstddef>

extern "C" {

Pixmap XCreatePixmap(Display*, Drawable, unsigned int width, unsigned int height, unsigned int depth) {
  Lock lock(g_mu);
  open_implicitly();
  auto record = std::make_unique<DrawableImpl>();
  record->depth = static_cast<int32_t>(depth);
  // A new DIB section's memory is zero: the pixmap starts all 0 untouched,
  // so that its pages are first written by the program's own drawing.
  if (!make_dib(*record, static_cast<int>(width), static_cast<int>(height))) return 0;
  return append_drawable(std::move(record));
}

Pixmap XCreateBitmapFromData(Display* display, Drawable d, const char* data, unsigned int width, unsigned int height) {
  const Pixmap id = XCreatePixmap(display, d, width, height, 1);
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(id);
  if (!record || !record->bits || !data || width == 0 || height == 0) return id;
  const size_t stride = (static_cast<size_t>(width) + 7) / 8;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (size_t r = 0; r < height; ++r) {
    for (size_t c = 0; c < width; ++c) {
      record->bits[r * width + c] = (bytes[r * stride + c / 8] >> (c % 8)) & 1u;
    }
  }
  return id;
}

int XFreePixmap(Display*, Pixmap pixmap) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(pixmap);
  if (!record || record->is_window || record->is_root) return 0;
  free_dib(*record);
  return 1;
}

}  // extern "C"
