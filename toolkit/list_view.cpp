#include "list_view.h"

#include "int_math.h"
#include "style_text.h"
#include "surfaces.h"
#include "text_fit.h"
#include "widget_shape.h"
#include "widget_style.h"

#include <algorithm>
#include <climits>

namespace {

// Layout of the view, in pixels. The rows of the report and list views,
// their selection and lines, and the header's left edge sit this far in from
// the view's edges, clear of its frame.
constexpr int kContentInset = 2;
constexpr int kHeaderTop = 1;  // header cells start below the frame's top line

// Report cells.
constexpr int kCellPad = 5;      // text inset inside a cell
constexpr int kCellMargin = 8;   // column width minus the text's room
constexpr int kCellRoomMin = 8;  // less room than this leaves the cell empty

// List views: a small polished icon left of each row's first cell.
constexpr int kListIconLeft = 6;  // from the view's left edge
constexpr int kListTextGap = 6;   // between the icon and the text

struct ListMetrics {
  int pitch;        // from one row's top to the next
  int icon;         // icon side
  int icon_offset;  // icon top below the row's top
};
constexpr ListMetrics kCompactList{20, 14, 3};
constexpr ListMetrics kLargeList{30, 22, 4};

// Icon grid: cells of kGridCellW x kGridCellH from kGridInset past the
// view's top-left corner. A cell's box (selection and label width) leaves
// kGridInset free to its right and bottom; in it the icon stands at the top
// and the label is centred in a band below.
constexpr int kGridCellW = 78;
constexpr int kGridCellH = 66;
constexpr int kGridInset = 4;
constexpr int kGridBoxW = kGridCellW - kGridInset;
constexpr int kGridBoxH = kGridCellH - kGridInset;
constexpr int kGridIconLeft = 20;
constexpr int kGridIconTop = 3;
constexpr int kGridIconSize = 34;
constexpr int kGridLabelTop = 40;
constexpr int kGridLabelHeight = kGridBoxH - kGridLabelTop;  // 22: the band ends at the box's bottom
constexpr int kGridLabelMax = 68;                            // grid labels stay under 69 pixels

ListMetrics list_metrics(int view_mode) { return view_mode == TListView::ViewLargeList ? kLargeList : kCompactList; }

// Whether index names one of the view's rows. Indexes are computed wide:
// top_row is the application's and may be anything.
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
    const int ry = v.y0 + kContentInset + i * m.pitch;
    if (index == v.selected) {
      XSetForeground(v.display, v.gc, selection_pixel);
      XFillRectangle(v.display, v.window, v.gc, v.x0 + kContentInset, ry, xf::size_or_zero(w - 2L * kContentInset),
                     static_cast<unsigned>(m.pitch));
    }
    const int ix = v.x0 + kListIconLeft, iy = ry + m.icon_offset;
    xf::draw_polished(v.display, v.window, v.gc, style, ix, iy, ix + m.icon, iy + m.icon);
    const std::vector<std::string>& row = v.rows[static_cast<std::size_t>(index)];
    if (!row.empty() && text_style.font)
      xf::draw_style_text(v.display, v.window, v.gc, text_style, ix + m.icon + kListTextGap,
                          ry + (m.pitch + text_style.font->ascent - text_style.font->descent) / 2, row[0]);
  }
}

void draw_icons(TListView& v, const SStyle& style, const SStyle& text_style, unsigned long selection_pixel) {
  const int cols = v.grid_columns();
  for (std::size_t k = 0; k < v.rows.size(); ++k) {
    const long long cx = v.x0 + static_cast<long long>(k % static_cast<std::size_t>(cols)) * kGridCellW + kGridInset;
    const long long cy = v.y0 + static_cast<long long>(k / static_cast<std::size_t>(cols)) * kGridCellH + kGridInset;
    if (cy + kGridCellH > v.y1) break;
    const int x = static_cast<int>(cx), y = static_cast<int>(cy);
    if (static_cast<long long>(k) == v.selected) {
      XSetForeground(v.display, v.gc, selection_pixel);
      XFillRectangle(v.display, v.window, v.gc, x, y, kGridBoxW, kGridBoxH);
    }
    const int ix = x + kGridIconLeft, iy = y + kGridIconTop;
    xf::draw_polished(v.display, v.window, v.gc, style, ix, iy, ix + kGridIconSize, iy + kGridIconSize);
    const std::vector<std::string>& row = v.rows[k];
    if (row.empty() || !text_style.font) continue;
    const std::string label = xf::fit_cell(text_style.font, row[0], kGridLabelMax);
    const int lw = xf::style_text_width(text_style, label);
    xf::draw_style_text(
        v.display, v.window, v.gc, text_style, x + xf::floor_div(kGridBoxW - lw, 2),
        y + kGridLabelTop + xf::floor_div(text_style.font->ascent - text_style.font->descent + kGridLabelHeight, 2),
        label);
  }
}

}  // namespace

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
      rows{{"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
           {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
           {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}},
      list_bg(xf::theme_colour_or(&BxTheme::bg, {255, 255, 255})),
      grid_color(xf::theme_colour_or(&BxTheme::border, {215, 215, 215})),
      insensitive_fg(xf::theme_colour_or(&BxTheme::muted, xf::kInsensitiveFg)) {}

void TListView::add_column(const std::string& title, int width) { columns.push_back({title, width}); }

int TListView::visible_rows() const {
  const int h = y1 - y0;
  const bool report = view_mode == ViewReport;
  const int pitch = report ? row_height : list_metrics(view_mode).pitch;
  if (pitch <= 0) return 0;  // no row fits a view without a row height
  return (h - (report ? header_height : 0) - 2 * kContentInset) / pitch;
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
  xf::set_frame_pen(display, gc, style);
  // An outline w - 1 wide covers w pixels.
  XDrawRectangle(display, window, gc, x0, y0, xf::size_or_zero(w - 1L), xf::size_or_zero(h - 1L));

  SStyle text_style = style;
  if (!sensitive) xf::dim_style(text_style, target, insensitive_fg);

  switch (view_mode) {
    case ViewReport: draw_report(style, text_style, selection_pixel, grid_pixel); break;
    case ViewCompactList:
    case ViewLargeList: draw_list(*this, style, text_style, selection_pixel); break;
    case ViewIcons: draw_icons(*this, style, text_style, selection_pixel); break;
    default: break;
  }
  XFlush(display);
}

void TListView::draw_report(const SStyle& style, const SStyle& text_style, unsigned long selection_pixel,
                            unsigned long grid_pixel) {
  const int w = x1 - x0;
  const XFontStruct* font = text_style.font;
  // Header cells run from kHeaderTop down to header_height; titles are
  // centred on that height.
  const int header_top = y0 + kHeaderTop, header_cell_h = header_height - kHeaderTop;
  int x = x0 + kContentInset;
  for (const TListColumn& column : columns) {
    xf::draw_polished(display, window, gc, style, x, header_top, x + column.width, y0 + header_height);
    if (font)
      xf::draw_style_text(display, window, gc, text_style, x + kCellPad,
                          header_top + (header_cell_h + font->ascent - font->descent) / 2, column.title);
    x += column.width;
  }

  const int vis = visible_rows();
  if (vis <= 0 || top_row < 0) return;
  for (int i = 0; i < vis; ++i) {
    const long long index = static_cast<long long>(top_row) + i;
    if (!row_exists(*this, index)) break;
    const int ry = y0 + header_height + i * row_height + kContentInset;
    if (index == selected) {
      XSetForeground(display, gc, selection_pixel);
      XFillRectangle(display, window, gc, x0 + kContentInset, ry, xf::size_or_zero(w - 2L * kContentInset),
                     static_cast<unsigned>(row_height));
    }
    XSetForeground(display, gc, grid_pixel);
    XDrawLine(display, window, gc, x0 + kContentInset, ry + row_height, x1 - kContentInset, ry + row_height);

    const std::vector<std::string>& row = rows[static_cast<std::size_t>(index)];
    int cx = x0 + kContentInset;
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
  if (!sensitive || button != Button1) return false;
  has_focus = true;

  long long index;
  if (view_mode == ViewReport) {
    if (y < y0 + header_height) return true;  // the header only takes the focus
    if (row_height <= 0) return true;         // no rows to hit
    index = (static_cast<long long>(y) - y0 - header_height - kContentInset) / row_height + top_row;
  } else if (view_mode == ViewIcons) {
    const int cols = grid_columns();
    const int col = (x - x0 - kGridInset) / kGridCellW;
    if (col >= cols) return true;
    index = col + static_cast<long long>((y - y0 - kGridInset) / kGridCellH) * cols;
  } else {
    index = (static_cast<long long>(y) - y0 - kContentInset) / list_metrics(view_mode).pitch + top_row;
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
