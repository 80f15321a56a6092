/*
 * Turns stored text into placed lines and paints them with Xlib calls. Drawing resolves the style
 * first, because wrapping, alignment and the selection rectangle all measure with it. Lines are
 * rebuilt on each draw and never cached, so changes to the text, size or style take effect at the
 * next draw. Setting text doesn't redraw by itself.
 */
#include "label.h"

#include "int_math.h"
#include "style_text.h"
#include "widget_style.h"

#include <algorithm>

namespace xf {

std::string strip_mnemonics(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size()) {
      // The extra increment consumes the kept byte, so the second "&" of a pair is not taken as a
      // new marker: "A && &B&" becomes "A & B", its final "&" dropped.
      out.push_back(text[++i]);  // "&&" keeps one "&", "&x" keeps the x
    }
  }
  return out;
}

}  // namespace xf

namespace {

constexpr int kLineHeightWithoutFont = 14;
constexpr int kLineSpacing = 2;     // added to the font's height
constexpr int kSelectionInset = 1;  // the selection leaves this much of the line clear above and below

}  // namespace

// The size is kept only as the far corner, so moving a label means changing both corner pairs.
GtkLabel::GtkLabel(Display* display_, int screen_, Window window_, GC gc_, SStyle_Manager* styles_, int x, int y,
                   int width, int height)
    : display(display_),
      screen(screen_),
      window(window_),
      gc(gc_),
      styles(styles_),
      x0(x),
      y0(y),
      x1(x + width),
      y1(y + height),
      insensitive_fg(xf::theme_colour_or(&BxTheme::muted, xf::kInsensitiveFg)) {}

void GtkLabel::set_text(const std::string& new_text) {
  text = new_text;
  sel_start = -1;
  sel_end = -1;
}

// Breaks greedily at spaces and always returns at least one line, a single empty one for empty
// text.
std::vector<std::string> GtkLabel::wrap_lines(const SStyle& style) const {
  const std::string source = use_underline ? xf::strip_mnemonics(text) : text;
  if (!wrap) return {source};

  const long room = static_cast<long>(x1) - x0 - 2L * xf::text_inset(style);
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  for (;;) {
    const std::size_t space = source.find(' ', start);
    const std::string word = source.substr(start, space == std::string::npos ? std::string::npos : space - start);
    if (line.empty()) {
      // The first word is taken unmeasured, so a word wider than the room gets its own line
      // instead of being split.
      line = word;
    } else {
      std::string candidate = line + " " + word;
      if (xf::style_text_width(style, candidate) > room) {
        lines.push_back(std::move(line));
        line = word;
      } else {
        line = std::move(candidate);
      }
    }
    if (space == std::string::npos) break;
    start = space + 1;
  }
  lines.push_back(std::move(line));
  return lines;
}

void GtkLabel::draw() {
  if (!visible) return;
  SStyle style = xf::resolve_style(styles, style_name);
  if (!sensitive) xf::dim_style(style, xf::colour_target(styles, display, screen), insensitive_fg);

  const std::vector<std::string> lines = wrap_lines(style);
  const long n = static_cast<long>(lines.size());
  const int line_h = style.font ? xf::font_height(style) + kLineSpacing : kLineHeightWithoutFont;
  const int p = xf::text_inset(style);
  // The spare height is shared out by yalign: a 40 pixel box with two 14 pixel lines leaves 12, so
  // 0.5 starts the text 6 below y0.
  const long ty = y0 + static_cast<long>((static_cast<double>(y1) - y0 - static_cast<double>(line_h * n)) * yalign);

  // A selection only makes sense where the text is one line, and it is
  // measured on the text as stored, before mnemonics are stripped. Offsets
  // beyond the text select nothing.
  const bool selection = selectable && n == 1 && sel_start >= 0 && sel_start < sel_end &&
                         static_cast<std::size_t>(sel_start) < text.size();

  for (long i = 0; i < n; ++i) {
    const long top = ty + i * line_h;
    // A line that would cross the bottom edge is left out whole, along with those after it.
    if (top + line_h > y1) break;
    const std::string& line = lines[static_cast<std::size_t>(i)];
    const double slack = static_cast<double>(x1) - x0 - 2.0 * p - xf::style_text_width(style, line);
    // Text wider than the room has negative slack; the clamp keeps its start at the left inset.
    const int x = x0 + p + std::max(static_cast<int>(slack * xalign), 0);
    if (selection) {
      const std::size_t from = static_cast<std::size_t>(sel_start);
      const std::string prefix = text.substr(0, from);
      // substr stops at the end of the text, so a larger sel_end selects through the last byte.
      const std::string sel = text.substr(from, static_cast<std::size_t>(sel_end) - from);
      XSetForeground(display, gc, xf::srgb_pixel(xf::colour_target(styles, display, screen), selection_bg));
      XFillRectangle(display, window, gc, x + xf::style_text_width(style, prefix),
                     static_cast<int>(top) + kSelectionInset, xf::size_or_zero(xf::style_text_width(style, sel)),
                     xf::size_or_zero(line_h - 2 * kSelectionInset));
    }
    if (style.font)
      xf::draw_style_text(display, window, gc, style, x, static_cast<int>(top) + style.font->ascent, line);
  }
  XFlush(display);
}
