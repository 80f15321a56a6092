/*
 * Answers repeated colour, font and text-width requests from process-wide tables. Each request
 * forms a key, looks it up and, on a miss, goes through cache_calls and stores what came back.
 * With caching off the tables are neither read nor filled. No lock is taken, so threads that share
 * these functions must take turns.
 */
#include "caches.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace xf {

namespace {

constexpr std::size_t kTextWidthCacheMax = 8192;  // more entries empty the cache on the next insertion
constexpr int kBytePixelsWithoutFont = 8;

bool caching_on() {
  int& state = no_cache();
  // The environment is read only while the state is negative, so changing the variable later has
  // no effect.
  if (state < 0) state = no_cache_value(std::getenv("BREVIX_NO_CACHE")) ? 1 : 0;
  return state == 0;
}

}  // namespace

int& no_cache() {
  static int state = -1;
  return state;
}

bool no_cache_value(const char* value) {
  // Only exactly "1" or "on" count; "ON", "true", an empty value or an unset variable leave
  // caching on.
  return value && (std::strcmp(value, "1") == 0 || std::strcmp(value, "on") == 0);
}

bool ColorKeyLess::operator()(const ColorKey& a, const ColorKey& b) const {
  // std::less orders unrelated pointers consistently, which a plain < does not promise and the map
  // needs.
  if (a.display != b.display) return std::less<Display*>()(a.display, b.display);
  if (a.screen != b.screen) return a.screen < b.screen;
  return a.packed < b.packed;
}

bool FontKeyLess::operator()(const FontKey& a, const FontKey& b) const {
  if (a.first != b.first) return std::less<Display*>()(a.first, b.first);
  return a.second < b.second;  // std::string compares bytes as unsigned char
}

ColorCache& color_cache() {
  static ColorCache cache;
  return cache;
}

FontCache& font_cache() {
  static FontCache cache;
  return cache;
}

TextWidthCache& text_width_cache() {
  static TextWidthCache cache;
  return cache;
}

namespace {

Status alloc_color(Display* display, Colormap colormap, XColor* color) { return XAllocColor(display, colormap, color); }
XFontStruct* load_query_font(Display* display, const char* name) { return XLoadQueryFont(display, name); }
int text_width(XFontStruct* font, const char* text, int length) { return XTextWidth(font, text, length); }

}  // namespace

CacheCalls& cache_calls() {
  static CacheCalls calls{alloc_color, load_query_font, text_width};
  return calls;
}

std::uint32_t pack_rgb(int r, int g, int b) {
  // Only the low byte of each channel counts: 256 packs as 0 and -1 as 255.
  return (static_cast<std::uint32_t>(r & 0xFF) << 16) | (static_cast<std::uint32_t>(g & 0xFF) << 8) |
         static_cast<std::uint32_t>(b & 0xFF);
}

unsigned long alloc_color_cached(Display* display, int screen, int r, int g, int b) {
  const ColorKey key{display, screen, pack_rgb(r, g, b)};
  const bool cached = caching_on();
  if (cached) {
    auto it = color_cache().find(key);
    if (it != color_cache().end()) return it->second;
  }
  XColor color{};
  // XColor channels are 16 bits wide: the byte becomes the high half.
  color.red = static_cast<unsigned short>((r & 0xFF) << 8);
  color.green = static_cast<unsigned short>((g & 0xFF) << 8);
  color.blue = static_cast<unsigned short>((b & 0xFF) << 8);
  color.flags = DoRed | DoGreen | DoBlue;
  // A failed request yields black and is not stored, so the next call asks again.
  if (!cache_calls().alloc_color(display, BXXDefaultColormap(display, screen), &color))
    return BXXBlackPixel(display, screen);
  if (cached) color_cache()[key] = color.pixel;
  return color.pixel;
}

XFontStruct* load_font_cached(Display* display, const std::string& name) {
  if (name.empty()) return nullptr;
  const bool cached = caching_on();
  FontKey key{display, name};
  if (cached) {
    auto it = font_cache().find(key);
    if (it != font_cache().end()) return it->second;
  }
  XFontStruct* font = cache_calls().load_query_font(display, name.c_str());
  // A null font is not stored either, so a name that failed to load is tried again.
  if (font && cached) font_cache()[std::move(key)] = font;
  return font;
}

int text_width_cached(XFontStruct* font, const std::string& text) {
  if (!font) return kBytePixelsWithoutFont * static_cast<int>(text.size());
  const int length = static_cast<int>(text.size());
  if (!caching_on()) return cache_calls().text_width(font, text.data(), length);
  std::string key = std::to_string(font->fid);
  // The id is all digits, so the first NUL ends it: font 1 with "2a" and font 12 with "a" get
  // different keys.
  key.push_back('\0');
  key += text;
  TextWidthCache& cache = text_width_cache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const int width = cache_calls().text_width(font, text.data(), length);
  // Checked before inserting, so the table can reach 8193 entries; the next new text then empties
  // it and becomes its only entry.
  if (cache.size() > kTextWidthCacheMax) cache.clear();
  cache.emplace(std::move(key), width);
  return width;
}

}  // namespace xf
