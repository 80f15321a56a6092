// Resolved widget styles and the registry of named styles.
#pragma once

#include "bx_xlib.h"
#include "colours.h"

#include <string>
#include <vector>

// A style is a value: widgets change their copy freely. The pixels and the
// font belong to the process-wide caches and are never freed; each pixel is
// allocated from only the low 8 bits of its colour's components.
struct SStyle {
  unsigned long bg_pixel = 0;
  unsigned long bg_active_pixel = 0;
  unsigned long border_pixel = 0;
  unsigned long fg_pixel = 0;
  Srgb bg;
  Srgb bg_active;
  Srgb border;
  Srgb fg;
  bool valid = false;  // false only in the empty fallback style
  int radius = 0;
  int border_width = 1;
  XFontStruct* font = nullptr;  // null only in the empty fallback style
  std::string name;
};

namespace xf {
// Ascent plus descent of the style's font; 0 without one.
inline int font_height(const SStyle& style) { return style.font ? style.font->ascent + style.font->descent : 0; }
}  // namespace xf

class SStyle_Manager {
 public:
  std::vector<SStyle> styles;
  Display* display = nullptr;
  Window window = 0;
  int screen = 0;
  GC gc = nullptr;
  int current = 0;

  // Registers nothing, and prints one line on standard output, when no font
  // loads: neither font_name nor "fixed" nor "helvetica".
  void add_style_ex(const std::string& name, Srgb bg, Srgb bg_active, Srgb border, Srgb fg, int radius,
                    int border_width, const std::string& font_name);
  // The first style of that name; otherwise the current one (a stale index
  // is reset to 0), or the empty fallback style when none is registered.
  SStyle resolve(const std::string& name);
  void use_style(const std::string& name);
};
