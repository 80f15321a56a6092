// Pieces the label, the button and the list view share: their style with the
// insensitive colour, the text inset, the rounded input shape and text drawing.
#pragma once

#include "bx_xlib.h"
#include "styles.h"

#include <string>

namespace xf {

// Where a widget allocates its own colours: the style manager's display and
// screen, or the widget's own when there is no manager or it has no display.
struct ColourTarget {
  Display* display;
  int screen;
};
ColourTarget colour_target(const SStyle_Manager* styles, Display* own_display, int own_screen);
unsigned long srgb_pixel(ColourTarget target, Srgb colour);

// The named style (the empty fallback style without a manager).
SStyle resolve_style(SStyle_Manager* styles, const std::string& name);
// Text in `colour`; the style then counts as valid.
void dim_style(SStyle& style, ColourTarget target, Srgb colour);

// Horizontal inset of label text and button captions.
int text_inset(const SStyle& style);

// The input shape of a button or a list view: the rectangle, edges included,
// with its corners rounded while the shaded look is on.
bool in_widget_shape(int x0, int y0, int x1, int y1, int x, int y);

// Division rounding toward negative infinity (b > 0).
int floor_div(int a, int b);

// Draws text at the baseline (x, y) in the style's font and fg_pixel; nothing
// without a font or for an empty text.
void draw_style_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y,
                     const std::string& text);

// Pixels of text in the style's font (8 per byte without one).
int style_text_width(const SStyle& style, const std::string& text);

// Rectangle sizes for Xlib: a negative size becomes 0 instead of wrapping.
unsigned size_or_zero(long size);

}  // namespace xf
