// Surface painters: a card (shaded look) when the design is on and the card
// can be drawn, else flat fills with quarter-circle corners and frame lines.
#pragma once

#include "bx_xlib.h"
#include "styles.h"

namespace xf {

// The last fill_rounded_rect: whether it became a card, and its rectangle.
struct RoundedFill {
  bool carded = false;
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;
};
RoundedFill& rounded_fill_rect();

// The design record is enabled (bx_apply_design, the one reader of
// BREVIX_ROUNDED, leaves it off when the variable says so).
bool shaded_look_on();

// Gradient ends of a surface: bg lightened towards white, darkened towards
// black.
Srgb surface_top(Srgb bg);
Srgb surface_bottom(Srgb bg);

// What the shaded look's corner radii and text insets scale from: the design
// radius or font_height, whichever is larger, capped at kRadiusCap.
int corner_base(int font_height);
// base times the large scale for a large w x h surface, else the small one,
// limited to 0 .. half the smaller side.
int surface_corner(int base, long w, long h);
// Corner radii of the shaded look for a w x h surface in that style: a
// surface scales by its size, a control always by the small scale.
int surface_radius(const SStyle& style, int w, int h);
int control_radius(const SStyle& style, int w, int h);

// Frame lines from now on: the style's border pixel and border width.
void set_frame_pen(Display* display, GC gc, const SStyle& style);

// What they draw flat (fills, frame lines) leaves the GC's foreground
// changed, frame lines also its line width; a card alone leaves the GC as it
// was.
void fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1);
void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1);
void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1);

}  // namespace xf
