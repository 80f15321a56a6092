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

// The design is enabled and BREVIX_ROUNDED, read now, does not say otherwise.
bool shaded_look_on();

// Gradient ends of a surface: bg lightened towards white, darkened to black.
Srgb surface_top(Srgb bg);
Srgb surface_bottom(Srgb bg);
// Corner radii of the shaded look for a w x h surface in that style.
int surface_radius(const SStyle& style, int w, int h);
int control_radius(const SStyle& style, int w, int h);

// All three change the GC's foreground (the framing two also its line
// width) and leave it changed.
void fill_rounded_rect(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1);
void draw_polished(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1, int y1);
void draw_polished_control(Display* display, Drawable d, GC gc, const SStyle& style, int x0, int y0, int x1,
                           int y1);

}  // namespace xf
