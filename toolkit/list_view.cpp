#include "list_view.h"

#include "caches.h"
#include "surfaces.h"
#include "themes.h"
#include "widget_common.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int kCellPad = 5;        // text inset inside a cell
constexpr int kCellMargin = 8;     // column width minus the text's room
constexpr int kCellRoomMin = 8;    // less room than this leaves the cell empty
constexpr int kGridCellW = 78;
constexpr int kGridCellH = 66;
constexpr int kGridLabelMax = 68;  // grid labels stay under 69 pixels

struct ListMetrics {
  int pitch;
  int icon;
  int icon_offset;
};

ListMetrics list_metrics(int view_mode) {
  return view_mode == TListView::ViewLargeList ? ListMetrics{30, 22, 4} : ListMetrics{20, 14, 3};
}

Srgb theme_or(BxRgb BxTheme::*colour, Srgb fallback) {
  const BxTheme* theme = bx_theme_active_ref();
  return theme ? bx_srgb(theme->*colour) : fallback;
}

// Row index for a row count of the view, computed wide: top_row is the
// application's and may be anything.
bool row_exists(const TListView& view, long long index) {
  return index >= 0 && index < static_cast<long long>(view.rows.size());
}

void draw_list(TListView& v, const SStyle& style, const SStyle& text_style, unsigned long selection_pixel) {
  const ListMetrics m = list_metrics(v.view_mode);
  const int w = v.x1 - v.x0;
  const int vis = v.visible_rows();
  if (vis <= 0 || v.top_row < 0) return;
  for (int i = 0; i < vis; ++i) {
    const long long index = static_cast<long long>(v.top_row) + i;
    if (!row_exists(v, index)) break;
    const int ry = v.y0 + 2 + i * m.pitch;
    if (index == v.selected) {
      XSetForeground(v.display, v.gc, selection_pixel);
      XFillRectangle(v.display, v.window, v.gc, v.x0 + 2, ry, xf::size_or_zero(w - 4L), static_cast<unsigned>(m.pitch));
    }
    const int ix = v.x0 + 6, iy = ry + m.icon_offset;
    xf::draw_polished(v.display, v.window, v.gc, style, ix, iy, ix + m.icon, iy + m.icon);
    const std::vector<std::string>& row = v.rows[static_cast<std::size_t>(index)];
    if (!row.empty() && text_style.font)
      xf::draw_style_text(v.display, v.window, v.gc, text_style, v.x0 + 12 + m.icon,
                          ry + (m.pitch + text_style.font->ascent - text_style.font->descent) / 2, row[0]);
  }
}

void draw_icons(TListView& v, const SStyle& style, const SStyle& text_style, unsigned long selection_pixel) {
  const int cols = v.grid_columns();
  for (std::size_t k = 0; k < v.rows.size(); ++k) {
    const long long cx = v.x0 + static_cast<long long>(k % static_cast<std::size_t>(cols)) * kGridCellW + 4;
    const long long cy = v.y0 + static_cast<long long>(k / static_cast<std::size_t>(cols)) * kGridCellH + 4;
    if (cy + kGridCellH > v.y1) break;
    const int x = static_cast<int>(cx), y = static_cast<int>(cy);
    if (static_cast<long long>(k) == v.selected) {
      XSetForeground(v.display, v.gc, selection_pixel);
      XFillRectangle(v.display, v.window, v.gc, x, y, kGridCellW - 4, kGridCellH - 4);
    }
    xf::draw_polished(v.display, v.window, v.gc, style, x + 20, y + 3, x + 54, y + 37);
    const std::vector<std::string>& row = v.rows[k];
    if (row.empty() || !text_style.font) continue;
    const std::string label = xf::fit_cell(text_style.font, row[0], kGridLabelMax);
    const int lw = xf::style_text_width(text_style, label);
    xf::draw_style_text(v.display, v.window, v.gc, text_style, x + xf::floor_div(kGridCellW - 4 - lw, 2),
                        y + 40 + xf::floor_div(text_style.font->ascent - text_style.font->descent + 22, 2), label);
  }
}

}  // namespace

namespace xf {

std::string fit_cell(XFontStruct* font, const std::string& text, int max_width) {
  if (text_width_cached(font, text) <= max_width) return text;
  static const std::string kDots = "..";
  std::string kept = text;
  while (!kept.empty() && text_width_cached(font, kept + kDots) > max_width) kept.pop_back();
  return kept + kDots;
}

}  // namespace xf

TListView::TListView(Display* display_, int screen_, Window window_, GC gc_, SStyle_Manager* styles_, int x, int y,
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
      columns{{"Name", 130}, {"Size", 70}, {"Type", 110}},
      rows{{"alpha.txt", "12 KB", "Text file"},  {"beta.png", "340 KB", "PNG image"},
           {"gamma.cpp", "8 KB", "C++ source"},  {"delta.zip", "1.2 MB", "Archive"},
           {"epsilon", "-", "Folder"},           {"zeta.dat", "96 KB", "Data file"}},
      list_bg(theme_or(&BxTheme::bg, {255, 255, 255})),
      grid_color(theme_or(&BxTheme::border, {215, 215, 215})),
      insensitive_fg(theme_or(&BxTheme::muted, {140, 140, 140})) {}

void TListView::add_column(const std::string& title, int width) { columns.push_back({title, width}); }

int TListView::visible_rows() const {
  const int h = y1 - y0;
  const bool report = view_mode == ViewReport;
  const int pitch = report ? row_height : list_metrics(view_mode).pitch;
  if (pitch <= 0) return 0;  // no row fits a view without a row height
  return (h - (report ? header_height : 0) - 4) / pitch;
}

int TListView::grid_columns() const { return std::max((x1 - x0) / kGridCellW, 1); }

void TListView::draw() {
  if (!visible) return;
  const int w = x1 - x0, h = y1 - y0;
  SStyle style = xf::resolve_style(styles, style_name);
  const xf::ColourTarget target = xf::colour_target(styles, display, screen);
  const unsigned long bg_pixel = xf::srgb_pixel(target, list_bg);
  const unsigned long selection_pixel = xf::srgb_pixel(target, selection_bg);
  const unsigned long grid_pixel = xf::srgb_pixel(target, grid_color);

  XSetForeground(display, gc, bg_pixel);
  XFillRectangle(display, window, gc, x0, y0, xf::size_or_zero(w), xf::size_or_zero(h));
  XSetForeground(display, gc, style.border_pixel);
  XGCValues values{};
  values.line_width = style.border_width;
  XChangeGC(display, gc, GCLineWidth, &values);
  XDrawRectangle(display, window, gc, x0, y0, xf::size_or_zero(w - 1L), xf::size_or_zero(h - 1L));

  SStyle text_style = style;
  if (!sensitive) xf::dim_style(text_style, target, insensitive_fg);

  switch (view_mode) {
    case ViewReport:
      draw_report(style, text_style, selection_pixel, grid_pixel);
      break;
    case ViewCompactList:
    case ViewLargeList:
      draw_list(*this, style, text_style, selection_pixel);
      break;
    case ViewIcons:
      draw_icons(*this, style, text_style, selection_pixel);
      break;
    default:
      break;
  }
  XFlush(display);
}

void TListView::draw_report(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel,
                            unsigned long grid_pixel) {
  const int w = x1 - x0;
  const XFontStruct* font = text_style.font;
  int x = x0 + 2;
  for (const TListColumn& column : columns) {
    xf::draw_polished(display, window, gc, style, x, y0 + 1, x + column.width, y0 + header_height);
    if (font)
      xf::draw_style_text(display, window, gc, text_style, x + kCellPad,
                          y0 + 1 + (header_height + font->ascent - font->descent - 1) / 2, column.title);
    x += column.width;
  }

  const int vis = visible_rows();
  if (vis <= 0 || top_row < 0) return;
  for (int i = 0; i < vis; ++i) {
    const long long index = static_cast<long long>(top_row) + i;
    if (!row_exists(*this, index)) break;
    const int ry = y0 + header_height + i * row_height + 2;
    if (index == selected) {
      XSetForeground(display, gc, selection_pixel);
      XFillRectangle(display, window, gc, x0 + 2, ry, xf::size_or_zero(w - 4L), static_cast<unsigned>(row_height));
    }
    XSetForeground(display, gc, grid_pixel);
    XDrawLine(display, window, gc, x0 + 2, ry + row_height, x1 - 2, ry + row_height);

    const std::vector<std::string>& row = rows[static_cast<std::size_t>(index)];
    int cx = x0 + 2;
    for (std::size_t c = 0; c < columns.size() && c < row.size(); ++c) {
      const int room = columns[c].width - kCellMargin;
      if (room >= kCellRoomMin && font) {
        const std::string shown = xf::fit_cell(text_style.font, row[c], room);
        xf::draw_style_text(display, window, gc, text_style, cx + kCellPad,
                            ry + (row_height + font->ascent - font->descent) / 2, shown);
      }
      cx += columns[c].width;
    }
  }
}

bool TListView::on_button_press(int x, int y, int button) {
  if (!visible || !xf::in_widget_shape(x0, y0, x1, y1, x, y)) return false;
  if (!sensitive || button != 1) return false;
  has_focus = true;

  long long index;
  if (view_mode == ViewReport) {
    if (y < y0 + header_height) return true;  // the header only takes the focus
    if (row_height <= 0) return true;
    index = (static_cast<long long>(y) - y0 - header_height - 2) / row_height + top_row;
  } else if (view_mode == ViewIcons) {
    const int cols = grid_columns();
    const int col = (x - x0 - 4) / kGridCellW;
    if (col >= cols) return true;
    index = col + static_cast<long long>((y - y0 - 4) / kGridCellH) * cols;
  } else {
    index = (static_cast<long long>(y) - y0 - 2) / list_metrics(view_mode).pitch + top_row;
  }
  if (!row_exists(*this, index)) return true;

  selected = static_cast<int>(index);
  if (on_select) on_select();
  return true;
}

bool TListView::on_key_press(KeySym keysym) {
  if (!has_focus || !sensitive || rows.empty()) return false;
  const bool back = keysym == XK_Left || keysym == XK_Up;
  const bool forward = keysym == XK_Right || keysym == XK_Down;
  if (!back && !forward) return false;

  const long long n = static_cast<long long>(rows.size());
  long long step = 1;
  if (view_mode == ViewIcons && (keysym == XK_Up || keysym == XK_Down)) step = grid_columns();
  const long long moved = back ? std::max<long long>(selected - step, 0) : std::min<long long>(selected + step, n - 1);
  selected = static_cast<int>(moved);

  if (view_mode == ViewReport || view_mode == ViewCompactList || view_mode == ViewLargeList) {
    const bool measurable = view_mode != ViewReport || row_height > 0;
    const int vis = visible_rows();
    if (selected < top_row) top_row = selected;
    if (measurable && static_cast<long long>(selected) >= static_cast<long long>(top_row) + vis)
      top_row = static_cast<int>(std::clamp<long long>(static_cast<long long>(selected) - vis + 1, INT_MIN, INT_MAX));
  }
  if (on_select) on_select();
  return true;
}
