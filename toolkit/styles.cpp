/*
 * Builds named styles and looks them up. add_style_ex turns colours into pixels and finds a font
 * through the shared caches, then appends the style; resolve hands out copies, and use_style picks
 * the one that resolve falls back to.
 */
#include "styles.h"

#include "caches.h"

#include <cstdio>

namespace {

// Tried in this order when the style's own font is not given or does not load.
constexpr const char* kFallbackFonts[] = {"fixed", "helvetica"};

}  // namespace

void SStyle_Manager::add_style_ex(const std::string& name, Srgb bg, Srgb bg_active, Srgb border, Srgb fg, int radius,
                                  int border_width, const std::string& font_name) {
  auto pixel = [this](Srgb c) { return xf::alloc_color_cached(display, screen, c.r, c.g, c.b); };
  SStyle style;
  style.bg_pixel = pixel(bg);
  style.bg_active_pixel = pixel(bg_active);
  style.border_pixel = pixel(border);
  style.fg_pixel = pixel(fg);
  style.bg = bg;
  style.bg_active = bg_active;
  style.border = border;
  style.fg = fg;
  style.radius = radius;
  style.border_width = border_width;
  style.name = name;
  style.valid = true;

  XFontStruct* font = xf::load_font_cached(display, font_name);
  for (const char* fallback : kFallbackFonts) {
    if (font) break;
    font = xf::load_font_cached(display, fallback);
  }
  if (!font) {
    // For a font_name of "foo" the message lists "foo, fixed, helvetica"; an empty name adds no
    // leading comma.
    std::string tried = font_name.empty() ? std::string() : font_name + ", ";
    for (const char* fallback : kFallbackFonts) {
      if (fallback != kFallbackFonts[0]) tried += ", ";
      tried += fallback;
    }
    std::printf("Failed to load any font (tried: %s)\n", tried.c_str());
    return;
  }
  style.font = font;
  // Appending never replaces an entry: a second style of the same name stays hidden behind the
  // first, because both lookups stop at the first match.
  styles.push_back(std::move(style));
}

SStyle SStyle_Manager::resolve(const std::string& name) {
  if (!name.empty()) {
    for (const SStyle& style : styles)
      if (style.name == name) return style;
  }
  if (styles.empty()) return SStyle();
  if (current < 0 || current >= static_cast<int>(styles.size())) current = 0;
  return styles[static_cast<std::size_t>(current)];
}

// An unknown name leaves the current style as it was.
void SStyle_Manager::use_style(const std::string& name) {
  for (std::size_t i = 0; i < styles.size(); ++i) {
    if (styles[i].name == name) {
      current = static_cast<int>(i);
      return;
    }
  }
}
