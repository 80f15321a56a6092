/*
 * Measures and draws text in a style's font, and derives the text inset from the same corner base
 * that the shaded surfaces use, so inset and rounding grow together.
 */
#include "style_text.h"

#include "caches.h"
#include "design.h"
#include "surfaces.h"

#include <algorithm>
#include <cmath>

namespace xf {

namespace {
constexpr int kFlatInset = 2;  // also the least inset of the shaded look
}  // namespace

int text_inset(const SStyle& style) {
  if (!shaded_look_on()) return kFlatInset;
  const int e = corner_base(font_height(style));
  // With a base of 12 and a text scale of 0.5 the inset is 6; a tiny scale still leaves
  // kFlatInset.
  return std::max(kFlatInset, static_cast<int>(std::lround(e * design_ref().radius_text_scale)));
}

int style_text_width(const SStyle& style, const std::string& text) { return text_width_cached(style.font, text); }

void draw_style_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y, const std::string& text) {
  if (!style.font || text.empty()) return;
  XSetFont(display, gc, style.font->fid);
  XSetForeground(display, gc, style.fg_pixel);
  XDrawString(display, d, gc, x, y, text.data(), static_cast<int>(text.size()));
}

}  // namespace xf
