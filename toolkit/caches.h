// Process-wide caches that keep colour allocation, font loading and text
// measuring away from the window system after their first occurrence.
#pragma once

#include "bx_xlib.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace xf {

// -1 until the first request that needs it reads BREVIX_NO_CACHE; then 1
// (caching off) or 0 (caching on) for the rest of the run.
int& no_cache();

// True when BREVIX_NO_CACHE's value switches the caches off.
bool no_cache_value(const char* value);

struct ColorKey {
  Display* display;
  int screen;
  std::uint32_t packed;  // ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF)
};

struct ColorKeyLess {
  bool operator()(const ColorKey& a, const ColorKey& b) const;
};

using ColorCache = std::map<ColorKey, unsigned long, ColorKeyLess>;
using FontKey = std::pair<Display*, std::string>;

struct FontKeyLess {
  bool operator()(const FontKey& a, const FontKey& b) const;
};

using FontCache = std::map<FontKey, XFontStruct*, FontKeyLess>;
using TextWidthCache = std::unordered_map<std::string, int>;

ColorCache& color_cache();
FontCache& font_cache();
TextWidthCache& text_width_cache();

// The window-system calls the caches make. They point at the real Xlib
// functions; tests wrap them to count the requests that reach the server.
struct CacheCalls {
  Status (*alloc_color)(Display*, Colormap, XColor*);
  XFontStruct* (*load_query_font)(Display*, const char*);
  int (*text_width)(XFontStruct*, const char*, int);
};
CacheCalls& cache_calls();

std::uint32_t pack_rgb(int r, int g, int b);

unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b);
XFontStruct* load_font_cached(Display* display, const std::string& name);
// Pixels of text in font; 8 per byte when font is null.
int text_width_cached(XFontStruct* font, const std::string& text);

}  // namespace xf
