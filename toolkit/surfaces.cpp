/*
 * Paints a rectangle as a shaded card through draw_card, or as flat Xlib fills and frame lines
 * when the style is invalid, the shaded look is off or draw_card returns false. The two
 * draw_polished entry points differ only in the corner radius they hand to the shared painter.
 * That painter falls back on fill_rounded_rect, which leaves its outcome in one shared record; the
 * painter reads it straight afterwards to decide whether a frame is still needed.
 */
#include "surfaces.h"

#include "cards.h"
#include "design.h"

#include <algorithm>
#include <cmath>

namespace xf {

namespace {

constexpr int kQuarter = 90 * 64;  // a quarter turn in Xlib's 1/64 degrees

// Shadow strength of a card, as a share of the design's: polished surfaces
// cast the full shadow, plain fills half of it.
constexpr double kPolishedShadow = 1.0;
constexpr double kFillShadow = 0.5;

// Quarter circles of diameter 2r in the four corners.
template <typename ArcCall>
void corner_arcs(int x0, int y0, int x1, int y1, int r, ArcCall arc) {
  // Xlib angles run counterclockwise from three o'clock, so the top-left quarter starts at 90
  // degrees, the top-right at 0, the bottom-right at 270 and the bottom-left at 180.
  const unsigned d = static_cast<unsigned>(2 * r);
  arc(x0, y0, d, d, kQuarter);
  arc(x1 - 2 * r, y0, d, d, 0);
  arc(x1 - 2 * r, y1 - 2 * r, d, d, 3 * kQuarter);
  arc(x0, y1 - 2 * r, d, d, 2 * kQuarter);
}

// The outer max comes last, so a negative side gives 0 and not a negative radius. With r 12, a 40
// x 15 surface gets 15 / 2 = 7.
int limit_radius(long r, long w, long h) { return static_cast<int>(std::max(0L, std::min(r, std::min(w, h) / 2))); }

void polished(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1,
              int card_radius) {
  if (style.valid && shaded_look_on() &&
      draw_card(display, d, gc, x0, y0, x1, y1, card_radius, surface_top(style.bg), surface_bottom(style.bg),
                style.border, kPolishedShadow, nullptr))
    return;  // the card's border band is the frame

  // This may still produce a card, as it makes its own attempt with the surface radius and the
  // weaker shadow.
  fill_rounded_rect(display, d, gc, style, x0, y0, x1, y1);
  RoundedFill& fill = rounded_fill_rect();
  const bool same = fill.carded && fill.x0 == x0 && fill.y0 == y0 && fill.x1 == x1 && fill.y1 == y1;
  // Clearing the flag uses the record up, so a later reader can't take this card for its own.
  fill.carded = false;
  // A fill that became a card has a border band of its own; only a thicker
  // frame is drawn over it.
  if (same && style.border_width < 2) return;

  set_frame_pen(display, gc, style);
  const int w = x1 - x0, h = y1 - y0, r = style.radius;
  if (r <= 0) {
    XDrawRectangle(display, d, gc, x0, y0, static_cast<unsigned>(std::max(w, 0)),
                   static_cast<unsigned>(std::max(h, 0)));
    return;
  }
  // Each line stops r short of the corners, where the arcs take over.
  XDrawLine(display, d, gc, x0 + r, y0, x1 - r, y0);
  XDrawLine(display, d, gc, x1, y0 + r, x1, y1 - r);
  XDrawLine(display, d, gc, x0, y0 + r, x0, y1 - r);
  XDrawLine(display, d, gc, x0 + r, y1, x1 - r, y1);
  corner_arcs(x0, y0, x1, y1, r, [&](int x, int y, unsigned aw, unsigned ah, int start) {
    XDrawArc(display, d, gc, x, y, aw, ah, start, kQuarter);
  });
}

}  // namespace

void set_frame_pen(Display* display, GC gc, const SStyle& style) {
  XSetForeground(display, gc, style.border_pixel);
  XGCValues values{};
  // The GCLineWidth mask makes Xlib ignore the other, zeroed members of values.
  values.line_width = style.border_width;
  XChangeGC(display, gc, GCLineWidth, &values);
}

RoundedFill& rounded_fill_rect() {
  static RoundedFill fill;
  return fill;
}

bool shaded_look_on() { return design_ref().enabled; }

Srgb surface_top(Srgb bg) {
  const double f = design_ref().lighten;
  // Moves a channel the share f of its way to 255: 100 with f 0.25 becomes 138.75, rounded to 139.
  auto up = [f](int c) { return static_cast<int>(std::lround(c + (255 - c) * f)); };
  return {up(bg.r), up(bg.g), up(bg.b)};
}

Srgb surface_bottom(Srgb bg) {
  const double f = design_ref().darken;
  auto down = [f](int c) { return static_cast<int>(std::lround(c - c * f)); };
  return {down(bg.r), down(bg.g), down(bg.b)};
}

int corner_base(int font_height) { return std::min(std::max(design_ref().radius, font_height), kRadiusCap); }

int surface_corner(int base, long w, long h) {
  const Design& design = design_ref();
  const double scale = is_large_surface(w, h) ? design.radius_large_scale : design.radius_small_scale;
  // Scaling comes before the limit: base 10 at scale 0.5 gives 5, which a 40 x 8 surface cuts to
  // 4.
  return limit_radius(std::lround(base * scale), w, h);
}

int surface_radius(const SStyle& style, int w, int h) { return surface_corner(corner_base(font_height(style)), w, h); }

int control_radius(const SStyle& style, int w, int h) {
  return limit_radius(std::lround(corner_base(font_height(style)) * design_ref().radius_small_scale), w, h);
}

void fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1) {
  const int w = x1 - x0, h = y1 - y0;
  RoundedFill& fill = rounded_fill_rect();
  if (style.valid && shaded_look_on() &&
      draw_card(display, d, gc, x0, y0, x1, y1, surface_radius(style, w, h), surface_top(style.bg),
                surface_bottom(style.bg), style.border, kFillShadow, nullptr)) {
    fill = {true, x0, y0, x1, y1};
    return;
  }
  // Recorded before the size check, so even an empty rectangle replaces the record of an earlier
  // card.
  fill = {false, x0, y0, x1, y1};
  XSetForeground(display, gc, style.bg_pixel);
  // An inverted rectangle would wrap to a huge unsigned size.
  if (w <= 0 || h <= 0) return;
  const int r = style.radius;
  // The strict comparison keeps both bars below at a positive size. A 40 x 12 rectangle takes r 5,
  // leaving a middle bar 2 high, but r 6 makes it a plain rectangle.
  if (r > 0 && 2 * r < std::min(w, h)) {
    // The two bars overlap in a cross and leave out just the four r x r corner squares, which the
    // arcs fill.
    XFillRectangle(display, d, gc, x0 + r, y0, static_cast<unsigned>(w - 2 * r), static_cast<unsigned>(h));
    XFillRectangle(display, d, gc, x0, y0 + r, static_cast<unsigned>(w), static_cast<unsigned>(h - 2 * r));
    corner_arcs(x0, y0, x1, y1, r, [&](int x, int y, unsigned aw, unsigned ah, int start) {
      XFillArc(display, d, gc, x, y, aw, ah, start, kQuarter);
    });
  } else {
    XFillRectangle(display, d, gc, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
}

void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1) {
  polished(display, d, gc, style, x0, y0, x1, y1, surface_radius(style, x1 - x0, y1 - y0));
}

void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1) {
  polished(display, d, gc, style, x0, y0, x1, y1, control_radius(style, x1 - x0, y1 - y0));
}

}  // namespace xf
