// Window icons: _NET_WM_ICON, the one property Windows has a place for,
// becomes the large and small icon of the window.
#include "internal.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Of the sizes in a _NET_WM_ICON value (width, height, pixels, ...), the
// smallest at least `edge` pixels wide, else the largest; null when the
// value holds none.
const unsigned long* icon_for(const unsigned long* items, unsigned long n, unsigned long edge, int& width,
                              int& height) {
  const unsigned long* best = nullptr;
  unsigned long best_width = 0;
  for (unsigned long at = 0; at + 2 <= n;) {
    const unsigned long w = items[at], h = items[at + 1];
    if (w == 0 || h == 0 || w > 1024 || h > 1024 || n - at - 2 < w * h) break;
    const bool better = !best || (best_width < edge ? w > best_width : (w >= edge && w < best_width));
    if (better) {
      best = items + at;
      best_width = w;
    }
    at += 2 + w * h;
  }
  if (best) {
    width = static_cast<int>(best[0]);
    height = static_cast<int>(best[1]);
    return best + 2;
  }
  return nullptr;
}

// An icon of 0xAARRGGBB pixels, rows from the top: in memory the words are
// the BGRA bytes of a 32-bit bitmap.
HICON make_icon(const unsigned long* pixels, int width, int height) {
  void* bits = nullptr;
  HBITMAP colour = top_down_dib(width, height, &bits);
  if (!colour) return nullptr;
  auto* words = static_cast<uint32_t*>(bits);
  for (long i = 0; i < static_cast<long>(width) * height; ++i) words[i] = static_cast<uint32_t>(pixels[i]);
  // The alpha channel decides; the mask only has to exist.
  const std::vector<uint8_t> clear(static_cast<size_t>((width + 15) / 16 * 2 * height), 0);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, clear.data());
  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask;
  icon_info.hbmColor = colour;
  HICON icon = mask ? CreateIconIndirect(&icon_info) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return icon;
}

}  // namespace

extern "C" {

int XChangeProperty(Display*, Window w, Atom property, Atom, int format, int, const unsigned char* data,
                    int nelements) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record) return 0;
  // The one property Windows has a place for: _NET_WM_ICON becomes the
  // window's large and small icon.
  if (!record->hwnd || format != 32 || !data || nelements <= 0 ||
      property != XInternAtom(g_open_display, "_NET_WM_ICON", False))
    return 1;
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  for (auto [kind, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
    int width = 0, height = 0;
    const unsigned long* pixels = icon_for(items, static_cast<unsigned long>(nelements),
                                           static_cast<unsigned long>(GetSystemMetrics(metric)), width, height);
    if (!pixels) return 1;
    WindowRequest request;
    request.op = WindowOp::kIcon;
    request.icon_kind = static_cast<WPARAM>(kind);
    request.icon = make_icon(pixels, width, height);
    if (request.icon) window_call(record->hwnd, std::move(request));
  }
  return 1;
}

}  // extern "C"
