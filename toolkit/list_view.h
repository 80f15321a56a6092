// A table of text rows with one selected row: a report view with a header
// and cells per column, two list views and an icon grid that show each row's
// first cell. Selection follows button 1 and the arrow keys.
#pragma once

#include "bx_xlib.h"
#include "styles.h"

#include <functional>
#include <string>
#include <vector>

struct TListColumn {
  std::string title;
  int width;
};

class TListView {
 public:
  enum : int { ViewIcons = 0, ViewCompactList = 1, ViewLargeList = 2, ViewReport = 3 };

  Display* display;
  int screen;
  Window window;
  GC gc;
  SStyle_Manager* styles;  // not owned
  int x0, y0;
  int x1, y1;
  std::string class_name = "TListView";
  std::string style_name;  // empty: the current style
  bool visible = true;
  bool sensitive = true;
  bool has_focus = false;  // set by an accepted click, never cleared here
  int view_mode = ViewReport;
  std::vector<TListColumn> columns;
  std::vector<std::vector<std::string>> rows;  // a row may have any number of cells
  int selected = 0;
  int top_row = 0;  // first row of the list and report views
  int header_height = 20;
  int row_height = 18;
  Srgb list_bg;
  Srgb selection_bg{180, 205, 240};
  Srgb grid_color;
  Srgb insensitive_fg;
  std::function<void()> on_select;  // after every selection by click or key

  TListView(Display* display, int screen, Window window, GC gc, SStyle_Manager* styles, int x, int y, int width,
            int height);

  void add_column(const std::string& title, int width);
  void draw();
  void draw_report(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel,
                   unsigned long grid_pixel);
  bool on_button_press(int x, int y, int button);
  bool on_key_press(KeySym keysym);

  // Rows the list and report views show at once in the current mode.
  int visible_rows() const;
  // Cells per line of the icon grid.
  int grid_columns() const;
};
