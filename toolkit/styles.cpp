#include "styles.h"

#include "caches.h"

#include <cstdio>

void SStyle_Manager::add_style_ex(const std::string& name, Srgb bg, Srgb bg_active, Srgb border, Srgb fg,
                                  int radius, int border_width, const std::string& font_name) {
  SStyle style;
  style.bg_pixel = xf::alloc_color_cached(display, screen, bg.r, bg.g, bg.b);
  style.bg_active_pixel = xf::alloc_color_cached(display, screen, bg_active.r, bg_active.g, bg_active.b);
  style.border_pixel = xf::alloc_color_cached(display, screen, border.r, border.g, border.b);
  style.fg_pixel = xf::alloc_color_cached(display, screen, fg.r, fg.g, fg.b);
  style.bg = bg;
  style.bg_active = bg_active;
  style.border = border;
  style.fg = fg;
  style.radius = radius;
  style.border_width = border_width;
  style.name = name;
  style.valid = true;

  XFontStruct* font = xf::load_font_cached(display, font_name);
  for (const char* fallback : {"fixed", "helvetica"}) {
    if (font) break;
    font = xf::load_font_cached(display, fallback);
  }
  if (!font) {
    std::printf("Failed to load any font (tried: %s%sfixed, helvetica)\n", font_name.c_str(),
                font_name.empty() ? "" : ", ");
    return;
  }
  style.font = font;
  styles.push_back(std::move(style));
}

SStyle SStyle_Manager::resolve(const std::string& name) {
  if (!name.empty()) {
    for (const SStyle& style : styles)
      if (style.name == name) return style;
  }
  if (styles.empty()) return SStyle();
  if (current < 0 || current >= static_cast<int>(styles.size())) current = 0;
  return styles[current];
}

void SStyle_Manager::use_style(const std::string& name) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i].name == name) {
      current = static_cast<int>(i);
      return;
    }
  }
}
