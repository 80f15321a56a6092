// Shortening text from its end so that it fits a pixel width: the button
// caption's rule with "..." and the list view's cell rule with "..".
#pragma once

#include "bx_xlib.h"
#include "styles.h"

#include <string>

namespace xf {

// Shortens text byte by byte from the end, with "..." when it fits, so that
// it is at most max_width pixels wide in the style's font; empty when
// max_width is 0 or less.
std::string fit_text(const SStyle& style, const std::string& text, int max_width);

// text when it is at most max_width pixels wide, else as many leading bytes
// as fit there before "..", or ".." alone when none do.
std::string fit_cell(XFontStruct* font, const std::string& text, int max_width);

}  // namespace xf
