// List views drawn on a real X server with the "fixed" font and read back.
// Text places follow the font's metrics; the X numbers (6 pixels a byte,
// ascent 11, descent 2) are in the comments and checked there by on_x().
#include "widget_test_env.h"

#include "list_view.h"
#include "surfaces.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using bx_test::kCanvas;
using bx_test::kStyleBg;
using bx_test::kStyleBorder;
using bx_test::kStyleFg;

namespace {

constexpr unsigned long kListBg = 0xFFFFFF, kSelection = 0xB4CDF0, kGrid = 0xD7D7D7, kMuted = 0x8C8C8C;
constexpr int kX = 20, kY = 20;

class ListViewX11 : public bx_test::WidgetX11 {
 protected:
  TListView view(int w, int h) { return TListView(d, screen, canvas, gc, &styles, kX, kY, w, h); }
  void line_width(int width) {
    XGCValues values{};
    values.line_width = width;
    XChangeGC(d, gc, GCLineWidth, &values);
  }
  // Background and frame of a w x h view.
  void frame(int w, int h) {
    fill(kX, kY, w, h, kListBg);
    line_width(1);
    XSetForeground(d, gc, kStyleBorder);
    XDrawRectangle(d, expected, gc, kX, kY, static_cast<unsigned>(w - 1), static_cast<unsigned>(h - 1));
  }
  void polished(int x0, int y0, int x1, int y1) {
    xf::draw_polished(d, expected, gc, styles.resolve(""), x0, y0, x1, y1);
  }
  void hline(int x0, int x1, int y, unsigned long pixel) {
    XSetForeground(d, gc, pixel);
    XDrawLine(d, expected, gc, x0, y, x1, y);
  }
  // Baselines of a header title and of a report row's cells.
  int title_baseline() const { return kY + 1 + (20 + font->ascent - font->descent - 1) / 2; }
  int cell_baseline(int ry) const { return ry + (18 + font->ascent - font->descent) / 2; }
  // Bytes that `f` draws exactly `target` pixels wide, pieced together from
  // the widths of single bytes; empty when none add up. The Windows layer
  // reads text as UTF-8, so there only ASCII bytes measure one by one.
  static std::string of_width(XFontStruct* f, int target) {
#ifdef _WIN32
    constexpr int kFirst = '!', kLast = '~';
#else
    constexpr int kFirst = 1, kLast = 255;
#endif
    std::vector<std::string> best(static_cast<std::size_t>(target) + 1);
    std::vector<bool> reached(best.size());
    reached[0] = true;
    for (std::size_t w = 0; w + 1 < best.size(); ++w) {
      if (!reached[w]) continue;
      for (int byte = kFirst; byte <= kLast; ++byte) {
        const char c = static_cast<char>(byte);
        const int width = XTextWidth(f, &c, 1);
        if (width <= 0) continue;
        const std::size_t to = w + static_cast<std::size_t>(width);
        if (to >= best.size()) continue;
        if (!reached[to] || best[w].size() + 1 < best[to].size()) best[to] = best[w] + c;
        reached[to] = true;
      }
    }
    return best.back();
  }
  // Lines of the grid colour down the column x.
  int grid_lines(const Image& px, int x) const {
    int n = 0;
    for (int y = 0; y < kH; ++y) n += px.at(x, y) == kGrid;
    return n;
  }
};

}  // namespace

TEST_F(ListViewX11, ReportViewGeometry) {
  // The second column's room (width - 8) holds "12 KB" with 2 pixels over;
  // "alpha.txt" is cut to "alp..", as "alph.." does not fit. On X a column
  // of 40, room 32: 30, 30 and 36.
  const int size_w = on_x(width("12 KB") + 2 + 8, 40), room = size_w - 8;
  ASSERT_LE(width("alp.."), room);
  ASSERT_GT(width("alph.."), room);
  ASSERT_GT(width("alpha.txt"), room);
  TListView v = view(300, 100);
  v.columns = {{"Name", 130}, {"Size", size_w}};
  v.rows = {{"alpha.txt", "12 KB"}, {"beta.png", "alpha.txt"}};
  v.selected = 1;
  v.draw();

  frame(300, 100);
  polished(kX + 2, kY + 1, kX + 132, kY + 20);
  text(kX + 2 + 5, on_x(title_baseline(), kY + 1 + 14), "Name");  // (20 + 11 - 2 - 1) / 2
  polished(kX + 132, kY + 1, kX + 132 + size_w, kY + 20);
  text(kX + 132 + 5, title_baseline(), "Size");
  const int ry0 = kY + 22, ry1 = kY + 40;  // rows start 2 below the header
  hline(kX + 2, kX + 298, ry0 + 18, kGrid);
  text(kX + 7, on_x(cell_baseline(ry0), ry0 + 13), "alpha.txt");  // (18 + 11 - 2) / 2
  text(kX + 137, cell_baseline(ry0), "12 KB");
  fill(kX + 2, ry1, 296, 18, kSelection);
  hline(kX + 2, kX + 298, ry1 + 18, kGrid);
  text(kX + 7, cell_baseline(ry1), "beta.png");
  text(kX + 137, cell_baseline(ry1), "alp..");
  expect_as_expected("report view");
}

TEST_F(ListViewX11, VisibleRowCountAndScrollingAtTheBottom) {
  TListView v = view(300, 430);  // (430 - 20 - 4) / 18 = 22 rows
  v.rows.clear();
  for (int i = 0; i < 30; ++i) v.rows.push_back({"row " + std::to_string(i)});
  v.draw();
  Image px = read(canvas);
  EXPECT_EQ(grid_lines(px, kX + 3), 22);
  EXPECT_EQ(px.at(kX + 3, kY + 22 + 21 * 18 + 18), kGrid);  // the last visible row's line
  EXPECT_EQ(px.at(kX + 3, kY + 22 + 22 * 18 + 18), kCanvas);

  v.has_focus = true;
  v.selected = 21;
  ASSERT_TRUE(v.on_key_press(XK_Down));
  ASSERT_EQ(v.top_row, 1);
  clear(canvas);
  v.draw();
  px = read(canvas);
  // Row 22 is now the last line; its fill covers the line above it.
  EXPECT_EQ(px.at(kX + 200, kY + 22 + 21 * 18), kSelection);
  EXPECT_EQ(grid_lines(px, kX + 3), 21);
  // The first line shows row 1: the same pixels as a view starting there.
  TListView shifted(d, screen, expected, gc, &styles, kX, kY, 300, 430);
  shifted.rows.assign(v.rows.begin() + 1, v.rows.end());
  shifted.selected = 21;
  shifted.draw();
  expect_as_expected("scrolled by one row");
}

TEST_F(ListViewX11, NarrowColumnsAndCellsCutWithTwoDots) {
  // Room 7 shows nothing, room 8 only ".." (wider than 8 itself), the third
  // room "alp.." with 2 pixels over, room 92 all: on X rooms 7, 8, 32, 92.
  const int c_w = on_x(width("alp..") + 2 + 8, 40);
  ASSERT_GT(width("1.."), 8);
  ASSERT_GT(width("alph.."), c_w - 8);
  ASSERT_LE(width("alpha.txt"), 92);
  TListView v = view(300, 60);
  v.columns = {{"A", 15}, {"B", 16}, {"C", c_w}, {"D", 100}};
  v.rows = {{"12 KB", "12 KB", "alpha.txt", "alpha.txt"}};
  v.selected = -1;
  v.draw();
  TListView same(d, screen, expected, gc, &styles, kX, kY, 300, 60);
  same.columns = v.columns;
  same.rows = {{"", "..", "alp..", "alpha.txt"}};
  same.selected = -1;
  same.draw();
  expect_as_expected("narrow columns");
  // Each column's band of the row holds text or none: anything but the list
  // background (an antialiased face may draw dots without a pixel of fg).
  const Image px = read(canvas);
  const int row_top = kY + 22, row_bottom = kY + 40;
  auto ink = [&](int x0, int x1) {
    return (x1 - x0) * (row_bottom - row_top) - px.count(kListBg, x0, row_top, x1, row_bottom);
  };
  EXPECT_EQ(ink(kX + 2, kX + 17), 0);
  EXPECT_GT(ink(kX + 17, kX + 33), 0);
  const int d_x = on_x(kX + 2 + 15 + 16 + c_w, kX + 73);
  EXPECT_GT(px.count(kStyleFg, d_x, row_top, d_x + 100, row_bottom), 0);
}

TEST_F(ListViewX11, RowsShorterOrLongerThanTheColumns) {
  TListView v = view(400, 80);
  v.rows = {{"a.txt"}, {"b.txt", "2 KB", "Text", "beyond", "more"}};
  v.draw();
  TListView same(d, screen, expected, gc, &styles, kX, kY, 400, 80);
  same.rows = {{"a.txt", "", ""}, {"b.txt", "2 KB", "Text"}};
  same.draw();
  expect_as_expected("short and long rows");
  // Nothing right of the last column (x0 + 2 + 310).
  EXPECT_EQ(read(canvas).count(kStyleFg, kX + 312, kY + 21, kX + 400, kY + 80), 0);
  EXPECT_GT(read(canvas).count(kStyleFg, kX + 202, kY + 40, kX + 312, kY + 58), 0);
}

TEST_F(ListViewX11, EmptyViewsDrawBackgroundFrameAndHeader) {
  TListView v = view(300, 100);
  v.rows.clear();
  v.draw();
  Image px = read(canvas);
  EXPECT_EQ(px.at(kX + 150, kY + 60), kListBg);
  EXPECT_EQ(px.at(kX, kY + 60), kStyleBorder);
  EXPECT_EQ(px.at(kX + 60, kY + 5), kStyleBg);                  // header cell
  EXPECT_GT(px.count(kStyleFg, kX, kY, kX + 300, kY + 20), 0);  // titles
  EXPECT_EQ(grid_lines(px, kX + 3), 0);

  // No columns: the rows are still laid out, without cells.
  clear(canvas);
  TListView bare = view(300, 100);
  bare.columns.clear();
  bare.draw();
  px = read(canvas);
  EXPECT_EQ(grid_lines(px, kX + 3), 4);  // (100 - 24) / 18
  EXPECT_EQ(px.at(kX + 100, kY + 23), kSelection);
  EXPECT_EQ(px.count(kStyleFg), 0);
}

TEST_F(ListViewX11, IconGrid) {
  // Labels narrower than 69 are shown whole; a wider one keeps the longest
  // head that with ".." stays under 69. On X "alpha.txt" (54) and
  // "abcdefghijklmn" (84) cut to "abcdefghi.." (66; one more byte is 72).
  const std::string whole = on_x(head_fitting("alpha.txt", "", 68), "alpha.txt");
  const std::string head = on_x(head_fitting("abcdefghijklmn", "..", 68), "abcdefghi");
  ASSERT_GE(whole.size(), 4u);
  ASSERT_GT(head.size(), 0u);
  ASSERT_GE(width("abcdefghijklmn"), 69);
  TListView v = view(400, 140);  // 5 cells a line, 2 lines of 66 fit
  v.view_mode = TListView::ViewIcons;
  v.rows = {{whole}, {"abcdefghijklmn"}, {}};
  v.selected = 1;
  v.draw();
  frame(400, 140);
  const int cy = kY + 4;
  for (int k = 0; k < 3; ++k) {
    const int cx = kX + k * 78 + 4;
    if (k == 1) fill(cx, cy, 74, 62, kSelection);
    polished(cx + 20, cy + 3, cx + 54, cy + 37);
  }
  // Centred in 74, baseline 40 + (9 + 22) / 2 on X.
  const int base = on_x(cy + 40 + (font->ascent - font->descent + 22) / 2, cy + 55);
  text(kX + 4 + on_x((74 - width(whole)) / 2, 10), base, whole);
  text(kX + 82 + on_x((74 - width(head + "..")) / 2, 4), base, head + "..");
  expect_as_expected("icon grid");

  // Lines that would end below y1 are not drawn.
  clear(canvas);
  v.rows.assign(13, {"x"});
  v.selected = 12;
  v.draw();
  const Image px = read(canvas);
  EXPECT_EQ(px.at(kX + 4 + 20 + 10, kY + 70 + 20), kStyleBg);  // icon of cell 5
  EXPECT_EQ(px.count(kSelection), 0);
}

TEST_F(ListViewX11, IconGridLabelsStayUnder69Pixels) {
  // Labels 68 and 69 pixels wide need a font of uneven widths: "cursor" is
  // one every X server has; the Windows layer gives such a name its
  // proportional face.
  styles.add_style_ex("grid", {0xC8, 0xD2, 0xDC}, {0x28, 0x28, 0xB4}, {0xB4, 0x1E, 0x1E}, {0x0A, 0x5A, 0x0A}, 0, 1,
                      "cursor");
  ASSERT_EQ(styles.styles.size(), 2u);
  XFontStruct* f = styles.styles[1].font;
  auto w = [f](const std::string& s) { return XTextWidth(f, s.data(), static_cast<int>(s.size())); };
  const std::string fits = of_width(f, 68), over = of_width(f, 69), head = of_width(f, 68 - w(".."));
  ASSERT_EQ(w(fits), 68) << fits;
  ASSERT_EQ(w(over), 69) << over;
  ASSERT_EQ(w(head + ".."), 68) << head;
  std::string over_head = over;
  while (!over_head.empty() && w(over_head + "..") > 68) over_head.pop_back();
  ASSERT_FALSE(over_head.empty());
  struct Case {
    std::string cell, shown;
  };
  // Whole at 68; cut at 69; and a cut whose head with ".." is exactly 68.
  const std::vector<Case> cases = {{fits, fits}, {over, over_head + ".."}, {head + fits, head + ".."}};

  TListView v = view(400, 140);
  v.view_mode = TListView::ViewIcons;
  v.style_name = "grid";
  v.selected = -1;
  v.rows.clear();
  for (const Case& c : cases) v.rows.push_back({c.cell});
  v.draw();
  frame(400, 140);
  const SStyle grid = styles.resolve("grid");
  const int cy = kY + 4, base = cy + 40 + static_cast<int>(std::floor((f->ascent - f->descent + 22) / 2.0));
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const int cx = kX + static_cast<int>(k) * 78 + 4;
    xf::draw_polished(d, expected, gc, grid, cx + 20, cy + 3, cx + 54, cy + 37);
    const std::string& s = cases[k].shown;
    XSetFont(d, gc, f->fid);
    XSetForeground(d, gc, kStyleFg);
    XDrawString(d, expected, gc, cx + static_cast<int>(std::floor((74 - w(s)) / 2.0)), base, s.data(),
                static_cast<int>(s.size()));
  }
  expect_as_expected("grid labels at the limit");
}

TEST_F(ListViewX11, IconGridLinesAndCellsAtTheirBoundaries) {
  // 78 pixels a cell across (390 holds 5, 389 only 4); a line of cells is
  // drawn while its 66-pixel height ends within y1, 4 below the top.
  struct Case {
    int w, h, cols, lines;
  };
  for (const Case& c :
       {Case{390, 136, 5, 2}, Case{390, 135, 5, 1}, Case{389, 136, 4, 2}, Case{389, 70, 4, 1}, Case{389, 69, 4, 0}}) {
    clear(canvas);
    clear(expected);
    TListView v = view(c.w, c.h);
    v.view_mode = TListView::ViewIcons;
    v.rows.assign(12, {});
    v.selected = std::max(c.cols * c.lines - 1, 0);
    v.draw();
    frame(c.w, c.h);
    for (int k = 0; k < c.cols * c.lines; ++k) {
      const int cx = kX + (k % c.cols) * 78 + 4, cy = kY + (k / c.cols) * 66 + 4;
      if (k == v.selected) fill(cx, cy, 74, 62, kSelection);
      polished(cx + 20, cy + 3, cx + 54, cy + 37);
    }
    expect_as_expected(("grid " + std::to_string(c.w) + " x " + std::to_string(c.h)).c_str());
  }
}

TEST_F(ListViewX11, ListViewsDrawIconAndFirstCell) {
  struct Case {
    int mode, pitch, icon, offset;
  };
  for (const Case& c : {Case{TListView::ViewCompactList, 20, 14, 3}, Case{TListView::ViewLargeList, 30, 22, 4}}) {
    clear(canvas);
    clear(expected);
    TListView v = view(200, 4 + 2 * c.pitch + c.pitch - 1);  // two lines fit, not three
    v.view_mode = c.mode;
    v.rows = {{"one", "x"}, {"two"}, {"three"}};
    v.selected = 1;
    v.draw();
    frame(200, 4 + 3 * c.pitch - 1);
    for (int i = 0; i < 2; ++i) {
      const int ry = kY + 2 + i * c.pitch;
      if (i == 1) fill(kX + 2, ry, 196, c.pitch, kSelection);
      polished(kX + 6, ry + c.offset, kX + 6 + c.icon, ry + c.offset + c.icon);
      text(kX + 12 + c.icon, ry + (c.pitch + 9) / 2, i == 0 ? "one" : "two");
    }
    expect_as_expected(c.mode == TListView::ViewCompactList ? "compact list" : "large list");
  }
}

TEST_F(ListViewX11, InsensitiveTextAndUnknownModes) {
  TListView v = view(300, 100);
  v.sensitive = false;
  v.draw();
  Image px = read(canvas);
  EXPECT_EQ(px.count(kStyleFg), 0);
  EXPECT_GT(px.count(kMuted), 0);

  clear(canvas);
  TListView odd = view(300, 100);
  odd.view_mode = 7;  // background and frame only
  odd.draw();
  frame(300, 100);
  expect_as_expected("unknown view mode");
}

TEST_F(ListViewX11, BadGeometryDrawsNothingAstray) {
  // Header cells keep their column widths whatever the view's size: leave
  // them out to see that the view's own fills do not wrap around.
  TListView v(d, screen, canvas, gc, &styles, 300, 300, -40, -30);
  v.columns.clear();
  v.draw();
  v.view_mode = TListView::ViewIcons;
  v.draw();
  v.view_mode = TListView::ViewLargeList;
  v.draw();
  const Image px = read(canvas);
  int astray = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) astray += px.at(x, y) != kCanvas && (x < 250 || y < 260 || x > 310 || y > 310);
  EXPECT_EQ(astray, 0);

  // Selection and first row outside the rows, no row height, no styles.
  clear(canvas);
  SStyle_Manager none;
  for (int top : {-3, 6, 1000}) {
    TListView w(d, screen, canvas, gc, &none, kX, kY, 300, 100);
    w.top_row = top;
    w.selected = 99;
    w.draw();
    EXPECT_EQ(grid_lines(read(canvas), kX + 3), 0) << top;
  }
  TListView flat = view(300, 100);
  flat.row_height = 0;
  flat.draw();
  EXPECT_EQ(grid_lines(read(canvas), kX + 3), 0);
}
