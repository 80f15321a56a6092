/*
 * Small helpers shared by widgets: choosing where colours are allocated, resolving and dimming
 * styles, insetting and drawing text, and testing whether a point hits a rounded shape. Pixels and
 * text widths come from the shared caches, and the shaded look decides both the inset and the hit
 * shape.
 */
#include "design.h"
#include "widget_common.h"

#include "caches.h"
#include "surfaces.h"
#include "themes.h"

#include <algorithm>
#include <cmath>

namespace xf {

namespace {
constexpr int kFlatInset = 2;
}  // namespace

ColourTarget colour_target(const SStyle_Manager* styles, Display* own_display, int own_screen) {
  if (styles && styles->display) return {styles->display, styles->screen};
  return {own_display, own_screen};
}

unsigned long srgb_pixel(ColourTarget target, Srgb colour) {
  return alloc_color_cached(target.display, target.screen, colour.r, colour.g, colour.b);
}

SStyle resolve_style(SStyle_Manager* styles, const std::string& name) {
  return styles ? styles->resolve(name) : SStyle();
}

void dim_style(SStyle& style, ColourTarget target, Srgb colour) {
  style.fg = colour;
  style.fg_pixel = srgb_pixel(target, colour);
  style.valid = true;
}

int text_inset(const SStyle& style) {
  if (!shaded_look_on()) return kFlatInset;
  const int e = std::min(std::max(design_ref().radius, font_height(style)), kRadiusCap);
  return std::max(kFlatInset, static_cast<int>(std::lround(e * design_ref().radius_text_scale)));
}

bool in_widget_shape(int x0, int y0, int x1, int y1, int x, int y) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  if (!shaded_look_on()) return true;
  const Design& design = design_ref();
  // Widened before subtracting, so that on platforms with a 64-bit long distant coordinates do not
  // overflow int.
  const long w = static_cast<long>(x1) - x0, h = static_cast<long>(y1) - y0;
  const double scale = is_large_surface(w, h) ? design.radius_large_scale : design.radius_small_scale;
  const long base = std::clamp(design.radius, 0, kRadiusCap);
  const long r = std::max(0L, std::min(std::lround(base * scale), std::min(w, h) / 2));
  if (r <= 0) return true;
  // (cx, cy) is the nearest point of the rectangle shrunk by r, so only points in a corner square
  // are offset on both axes. In a box from 0 to 100 with r = 10, (0, 50) gives 100 <= 100 and
  // hits, while (0, 0) gives 200 and misses. As r is at most half the smaller side, the clamp
  // bounds stay in order.
  const long cx = std::clamp<long>(x, x0 + r, x1 - r);
  const long cy = std::clamp<long>(y, y0 + r, y1 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

int floor_div(int a, int b) {
  // C++ division truncates toward zero, so a negative inexact quotient needs one less: -7 / 2
  // gives -3 and becomes -4, while -8 / 2 stays -4.
  const int q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

void draw_style_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y,
                     const std::string& text) {
  if (!style.font || text.empty()) return;
  XSetFont(display, gc, style.font->fid);
  XSetForeground(display, gc, style.fg_pixel);
  XDrawString(display, d, gc, x, y, text.data(), static_cast<int>(text.size()));
}

int style_text_width(const SStyle& style, const std::string& text) { return text_width_cached(style.font, text); }

unsigned size_or_zero(long size) { return size > 0 ? static_cast<unsigned>(size) : 0u; }

}  // namespace xf
