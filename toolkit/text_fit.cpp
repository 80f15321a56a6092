#include "text_fit.h"

#include "caches.h"

namespace xf {

namespace {

// Removes bytes from the end of text until the rest followed by suffix is at
// most max_width pixels wide in font, or nothing is left.
std::string shorten_text(XFontStruct* font, const std::string& text, const std::string& suffix, int max_width) {
  std::string kept = text;
  while (!kept.empty() && text_width_cached(font, kept + suffix) > max_width) kept.pop_back();
  return kept + suffix;
}

}  // namespace

std::string fit_text(const SStyle& style, const std::string& text, int max_width) {
  if (max_width <= 0) return std::string();
  if (text_width_cached(style.font, text) <= max_width) return text;
  static const std::string kEllipsis = "...";
  // Below the ellipsis' own width only bare bytes can fit.
  const bool ellipsis_fits = max_width >= text_width_cached(style.font, kEllipsis);
  return shorten_text(style.font, text, ellipsis_fits ? kEllipsis : std::string(), max_width);
}

std::string fit_cell(XFontStruct* font, const std::string& text, int max_width) {
  if (text_width_cached(font, text) <= max_width) return text;
  static const std::string kDots = "..";
  return shorten_text(font, text, kDots, max_width);
}

}  // namespace xf
