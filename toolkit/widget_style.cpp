/*
 * Turns theme and style data into the colours a widget draws with, putting a fallback in place of
 * a null theme or manager.
 */
#include "widget_style.h"

#include "caches.h"

namespace xf {

Srgb theme_colour_or(BxRgb BxTheme::*colour, Srgb fallback) {
  const BxTheme* theme = bx_theme_active_ref();
  return theme ? bx_srgb(theme->*colour) : fallback;
}

ColourTarget colour_target(const SStyle_Manager* styles, Display* own_display, int own_screen) {
  // Display and screen are taken as a pair, since a screen number means something only on its own
  // display.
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

}  // namespace xf
