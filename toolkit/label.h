// A text label: mnemonic stripping, word wrapping, alignment, an optional
// selection highlight. It never paints its background: whoever changes the
// text clears the label's area before redrawing.
#pragma once

#include "bx_xlib.h"
#include "styles.h"

#include <string>
#include <vector>

namespace xf {
// "&&" becomes "&"; any other "&" is dropped and the byte after it kept.
std::string strip_mnemonics(const std::string& text);
}  // namespace xf

class GtkLabel {
 public:
  Display* display;
  int screen;
  Window window;
  GC gc;
  SStyle_Manager* styles;  // not owned
  int x0, y0;
  int x1, y1;
  std::string class_name = "GtkLabel";
  std::string text = "Label";
  std::string style_name;  // empty: the current style
  bool visible = true;
  bool sensitive = true;
  double xalign = 0.0;
  double yalign = 0.5;
  bool wrap = false;
  bool selectable = false;
  bool use_underline = true;
  int sel_start = -1;  // byte offsets into text; negative: no selection
  int sel_end = -1;
  Srgb insensitive_fg;  // the active theme's muted colour at construction
  Srgb selection_bg{160, 190, 230};

  GtkLabel(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x, int y, int width,
           int height);

  // New text; the old selection does not apply to it.
  void set_text(const std::string& new_text);

  std::vector<std::string> wrap_lines(const SStyle& style) const;
  void draw();
};
