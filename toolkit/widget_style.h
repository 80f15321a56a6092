// The style a widget draws with and where it allocates its own colours: the
// resolved style, its dimmed copy for insensitive text and the theme colours
// widgets take as defaults.
#pragma once

#include "bx_xlib.h"
#include "styles.h"
#include "themes.h"

#include <string>

namespace xf {

// Text colour of insensitive widgets where no theme gives one.
inline constexpr Srgb kInsensitiveFg{140, 140, 140};

// The active theme's colour, or fallback when no theme is active.
Srgb theme_colour_or(BxRgb BxTheme::*colour, Srgb fallback);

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

}  // namespace xf
