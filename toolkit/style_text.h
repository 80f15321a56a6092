// Measuring and drawing widget text in a style's font, and the inset that
// keeps label text and button captions clear of rounded corners.
#pragma once

#include "bx_xlib.h"
#include "styles.h"

#include <string>

namespace xf {

// Horizontal inset of label text and button captions.
int text_inset(const SStyle& style);

// Pixels of text in the style's font (8 per byte without one).
int style_text_width(const SStyle& style, const std::string& text);

// Draws text at the baseline (x, y) in the style's font and fg_pixel; nothing
// without a font or for an empty text.
void draw_style_text(Display* display, Drawable d, GC gc, const SStyle& style, int x, int y, const std::string& text);

}  // namespace xf
