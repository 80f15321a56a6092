// List view input and geometry without a display: example content, clicks,
// arrow keys with scrolling, and cell shortening at 8 pixels a byte.
#include <gtest/gtest.h>

#include "design.h"
#include "design_state.h"
#include "list_view.h"
#include "text_fit.h"

#include <climits>
#include <string>
#include <utility>

namespace {

// Each test drives a view built on null display handles, so only state and hit geometry are at
// work. GoogleTest makes a new fixture object for each test, which is why selects starts at 0
// every time. Tests set fields directly, then send clicks or keys and read back selected, top_row
// and has_focus.
class ListViewPure : public ::testing::Test {
 protected:
  // The application's table: 920 x 430 at (20, 70).
  TListView view(int w = 920, int h = 430) {
    TListView v(nullptr, 0, 0, nullptr, nullptr, 20, 70, w, h);
    // The callback captures the fixture, not the view, so returning v by value leaves it valid.
    // All views made here raise the same counter, so a test using several of them has to reset it.
    v.on_select = [this] { ++selects; };
    return v;
  }
  // Replaces the rows with n one-cell rows named by their index. It leaves selected and top_row
  // alone, so a caller that needs other values sets them itself.
  static void fill_rows(TListView& v, int n) {
    v.rows.clear();
    for (int i = 0; i < n; ++i) v.rows.push_back({std::to_string(i)});
  }
  bx_test::DesignState state;
  int selects = 0;
};

}  // namespace

TEST_F(ListViewPure, ExampleContentAndDefaults) {
  const TListView v(nullptr, 0, 0, nullptr, nullptr, 20, 70, 920, 430);
  EXPECT_EQ(v.x1, 940);
  EXPECT_EQ(v.y1, 500);
  EXPECT_EQ(v.class_name, "TListView");
  EXPECT_EQ(v.view_mode, TListView::ViewReport);
  // ASSERT rather than EXPECT, because the loop below indexes three columns and would read past
  // the end of a shorter vector.
  ASSERT_EQ(v.columns.size(), 3u);
  const TListColumn want[] = {{"Name", 130}, {"Size", 70}, {"Type", 110}};
  for (std::size_t c = 0; c < 3; ++c) {
    EXPECT_EQ(v.columns[c].title, want[c].title);
    EXPECT_EQ(v.columns[c].width, want[c].width);
  }
  const std::vector<std::vector<std::string>> rows = {
      {"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"}, {"gamma.cpp", "8 KB", "C++ source"},
      {"delta.zip", "1.2 MB", "Archive"},  {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}};
  EXPECT_EQ(v.rows, rows);
  EXPECT_EQ(v.selected, 0);
  EXPECT_EQ(v.top_row, 0);
  EXPECT_EQ(v.header_height, 20);
  EXPECT_EQ(v.row_height, 18);
  EXPECT_FALSE(v.has_focus);
  EXPECT_EQ(v.list_bg, (Srgb{255, 255, 255}));
  EXPECT_EQ(v.selection_bg, (Srgb{180, 205, 240}));
  EXPECT_EQ(v.grid_color, (Srgb{215, 215, 215}));
  EXPECT_EQ(v.insensitive_fg, (Srgb{140, 140, 140}));

  const BxTheme& theme = kBxThemes[3];
  // The theme is made active before the second view is constructed, and that view then takes three
  // of its colours from it. selection_bg keeps its fixed value under a theme.
  bx_theme_active_ref() = &theme;
  const TListView themed(nullptr, 0, 0, nullptr, nullptr, 0, 0, 10, 10);
  EXPECT_EQ(themed.list_bg, bx_srgb(theme.bg));
  EXPECT_EQ(themed.grid_color, bx_srgb(theme.border));
  EXPECT_EQ(themed.insensitive_fg, bx_srgb(theme.muted));
  EXPECT_EQ(themed.selection_bg, (Srgb{180, 205, 240}));
}

TEST_F(ListViewPure, AddColumnAppends) {
  TListView v = view();
  // A new view already holds three columns, so they go first and the size checked below counts
  // just the two appended ones.
  v.columns.clear();
  v.add_column("PID", 100);
  v.add_column("THREAD", 560);
  ASSERT_EQ(v.columns.size(), 2u);
  EXPECT_EQ(v.columns[1].title, "THREAD");
  EXPECT_EQ(v.columns[1].width, 560);
}

TEST_F(ListViewPure, ReportClicks) {
  TListView v = view();
  // y0 + header + 2 + 3 rows of 18 is row 3.
  EXPECT_TRUE(v.on_button_press(100, 70 + 22 + 3 * 18 + 1, 1));
  EXPECT_TRUE(v.has_focus);
  EXPECT_EQ(v.selected, 3);
  EXPECT_EQ(selects, 1);
  // 71 pixels below the first row's top, the last pixel of row 3, since 71 / 18 is still 3.
  // Clicking the selected row again still runs on_select.
  EXPECT_TRUE(v.on_button_press(100, 70 + 22 + 3 * 18 + 17, 1));  // the same row again
  EXPECT_EQ(selects, 2);

  struct Case {
    const char* what;
    int x, y, button;
    bool taken;
  };
  // A left click inside the view is taken and gives focus even where no row lies. y 89 is the
  // header's last pixel, and (200 - 92) / 18 = 6 is one past the six rows. The far edge (940, 500)
  // still counts as inside. At y 120 the pointer is over row 1, already selected, so focus and the
  // counter are what show a refused click.
  for (const Case& c : {Case{"header", 100, 89, 1, true}, Case{"below the last row", 100, 70 + 22 + 6 * 18, 1, true},
                        Case{"bottom edge", 940, 500, 1, true}, Case{"button 3", 100, 120, 3, false},
                        Case{"outside", 941, 120, 1, false}}) {
    // A new view for each case starts without focus, so has_focus tells whether this one click was
    // taken.
    TListView w = view();
    w.selected = 1;
    selects = 0;
    EXPECT_EQ(w.on_button_press(c.x, c.y, c.button), c.taken) << c.what;
    EXPECT_EQ(w.has_focus, c.taken) << c.what;
    EXPECT_EQ(w.selected, 1) << c.what;
    EXPECT_EQ(selects, 0) << c.what;
  }

  v.top_row = 2;  // rows scroll under the header
  EXPECT_TRUE(v.on_button_press(100, 70 + 22 + 1, 1));
  EXPECT_EQ(v.selected, 2);
  // The first pixel row under the header is the inset above the top row,
  // and a click there selects that row.
  EXPECT_TRUE(v.on_button_press(100, 70 + 20, 1));
  EXPECT_EQ(v.selected, 2);
  v.top_row = 0;
  // 90 lies 2 above the first row's top, and -2 / 18 is 0 in C++, so the result is top_row itself
  // and not the row before it. With top_row 0 this must not become -1.
  EXPECT_TRUE(v.on_button_press(100, 70 + 20, 1));
  EXPECT_EQ(v.selected, 0);
}

TEST_F(ListViewPure, InsensitiveOrInvisibleViewsTakeNoClicks) {
  for (bool visible : {true, false}) {
    TListView v = view();
    v.visible = visible;
    // Exactly one of the two flags is off in each pass, so each is shown to block clicks by
    // itself.
    v.sensitive = !visible;
    EXPECT_FALSE(v.on_button_press(100, 120, 1));
    EXPECT_FALSE(v.has_focus);
  }
  xf::design_ref().enabled = true;  // rounded shape: 920 wide takes the large radius 18
  TListView v = view();
  // The corner pixel is 18 away from the arc's centre both ways, and 2 * 18^2 = 648 exceeds 324.
  // Six pixels in gives 2 * 12^2 = 288, which is inside.
  EXPECT_FALSE(v.on_button_press(20, 70, 1));
  EXPECT_TRUE(v.on_button_press(20 + 6, 70 + 6, 1));
}

TEST_F(ListViewPure, ShapeTakesTheLargeRadiusFrom90HighOr300Wide) {
  // Design radius 16: the large scale rounds the corners by 18, the small by
  // 8. Three pixels in from the corner lie inside a radius of 8 (2 * 5^2 <=
  // 64) and outside one of 18 (2 * 15^2 > 324); six in lie inside both.
  xf::design_ref().enabled = true;
  struct Case {
    int w, h;
    bool large;
  };
  // Either limit is enough by itself: 300 wide is large even at 40 high, and 90 high even at 100
  // wide. The pairs one pixel apart fix both limits.
  for (const Case& c : {Case{299, 89, false}, Case{300, 89, true}, Case{299, 90, true}, Case{100, 89, false},
                        Case{100, 90, true}, Case{299, 40, false}, Case{300, 40, true}}) {
    TListView v = view(c.w, c.h);
    const std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
    EXPECT_EQ(v.on_button_press(20 + 3, 70 + 3, 1), !c.large) << what << " top left";
    EXPECT_EQ(v.on_button_press(20 + c.w - 3, 70 + c.h - 3, 1), !c.large) << what << " bottom right";
    EXPECT_TRUE(v.on_button_press(20 + 6, 70 + 6, 1)) << what;
  }
}

TEST_F(ListViewPure, IconGridCellBoundaries) {
  // Cells start 4 pixels in and repeat every 78 across and 66 down.
  struct Case {
    int w, dx, dy;
    int selected;  // -1: the click selects nothing
  };
  // The cell is (dx - 4) / 78 plus the line (dy - 4) / 66 times the cells per line. For 160, 136
  // that is 2 + 2 * 5 = 12. The cells per line come from the full width without the 4-pixel inset:
  // 390 / 78 = 5, but 389 gives 4, so at dx 316 column 4 does not exist and must not run on into
  // the next line.
  for (const Case& c : {Case{390, 81, 10, 0}, Case{390, 82, 10, 1}, Case{390, 10, 69, 0}, Case{390, 10, 70, 5},
                        Case{390, 82 + 78, 70 + 66, 12}, Case{390, 390, 10, 4}, Case{389, 315, 10, 3},
                        Case{389, 316, 10, -1},  // past the 4 whole cells of 389
                        Case{389, 10, 70, 4}}) {
    TListView v = view(c.w, 300);
    v.view_mode = TListView::ViewIcons;
    fill_rows(v, 13);
    // Starting from -1 separates a click that selects nothing from one that selects cell 0.
    v.selected = -1;
    EXPECT_TRUE(v.on_button_press(20 + c.dx, 70 + c.dy, 1));
    EXPECT_EQ(v.selected, c.selected) << c.w << " wide at " << c.dx << "," << c.dy;
  }
  // Up and Down move by the cells of one line.
  for (auto [w, cols] : {std::pair{390, 5}, {389, 4}, {156, 2}, {155, 1}}) {
    TListView v = view(w, 300);
    v.view_mode = TListView::ViewIcons;
    fill_rows(v, 13);
    v.has_focus = true;
    EXPECT_EQ(v.grid_columns(), cols) << w;
    // The selection starts at 0, so one Down lands on the index equal to the cells per line.
    ASSERT_TRUE(v.on_key_press(XK_Down));
    EXPECT_EQ(v.selected, cols) << w;
  }
}

TEST_F(ListViewPure, VisibleRowsAndScrollingAtTheBottom) {
  TListView v = view();
  fill_rows(v, 30);
  EXPECT_EQ(v.visible_rows(), 22);  // (430 - 20 - 4) / 18
  v.has_focus = true;
  v.selected = 21;
  // Moving below the last visible row scrolls just enough to show the selection at the bottom: 22
  // - 22 + 1 = 1.
  EXPECT_TRUE(v.on_key_press(XK_Down));
  EXPECT_EQ(v.selected, 22);
  EXPECT_EQ(v.top_row, 1);
  EXPECT_TRUE(v.on_key_press(XK_Right));
  EXPECT_EQ(v.top_row, 2);
  v.selected = 29;
  EXPECT_TRUE(v.on_key_press(XK_Down));  // stays on the last row
  EXPECT_EQ(v.selected, 29);
  EXPECT_EQ(v.top_row, 8);
  v.selected = 5;
  // Row 4 is above top_row 8, so the view scrolls up until the selection is its first row.
  EXPECT_TRUE(v.on_key_press(XK_Up));
  EXPECT_EQ(v.selected, 4);
  EXPECT_EQ(v.top_row, 4);
  EXPECT_EQ(selects, 4);

  struct Case {
    int mode, h, vis;
  };
  // The list modes have no header and lose only 4 pixels: 426 / 20 = 21 and 426 / 30 = 14. A
  // report view 24 high is used up by header and inset.
  for (const Case& c : {Case{TListView::ViewCompactList, 430, 21}, Case{TListView::ViewLargeList, 430, 14},
                        Case{TListView::ViewReport, 24, 0}}) {
    TListView w = view(920, c.h);
    w.view_mode = c.mode;
    EXPECT_EQ(w.visible_rows(), c.vis) << c.mode;
  }
}

TEST_F(ListViewPure, KeysRunOnSelectEvenWithoutAChange) {
  TListView v = view();
  EXPECT_FALSE(v.on_key_press(XK_Down)) << "no focus";
  v.has_focus = true;
  EXPECT_TRUE(v.on_key_press(XK_Up));
  EXPECT_EQ(v.selected, 0);
  EXPECT_TRUE(v.on_key_press(XK_Left));
  EXPECT_EQ(selects, 2);
  // Keys the view does not handle return false and leave on_select alone, unlike an arrow key that
  // finds the selection already at the end.
  EXPECT_FALSE(v.on_key_press(XK_Return));
  EXPECT_FALSE(v.on_key_press(XK_Page_Down));
  EXPECT_EQ(selects, 2);
  v.sensitive = false;
  EXPECT_FALSE(v.on_key_press(XK_Down));
  v.sensitive = true;
  v.rows.clear();
  EXPECT_FALSE(v.on_key_press(XK_Down));
  EXPECT_EQ(selects, 2);
}

TEST_F(ListViewPure, ListModesClickAndScrollByTheirPitch) {
  for (int mode : {int{TListView::ViewCompactList}, int{TListView::ViewLargeList}, 9}) {
    const int pitch = mode == TListView::ViewLargeList ? 30 : 20;
    TListView v = view(200, 100);
    v.view_mode = mode;
    fill_rows(v, 12);
    // The first pixel of row 2, as rows start 2 below the top in these modes. The click also gives
    // the focus that the key press below depends on.
    EXPECT_TRUE(v.on_button_press(30, 70 + 2 + 2 * pitch, 1));
    EXPECT_EQ(v.selected, 2) << mode;
    // Setting selected does not scroll by itself; the key press that follows does. With pitch 20,
    // 96 / 20 = 4 rows fit and top_row becomes 10 - 4 + 1 = 7; with pitch 30 it becomes 8.
    v.selected = 9;
    EXPECT_TRUE(v.on_key_press(XK_Down));
    EXPECT_EQ(v.selected, 10) << mode;
    // (100 - 4) / pitch rows are visible; an unknown mode does not scroll.
    EXPECT_EQ(v.top_row, mode == 9 ? 0 : 10 - 96 / pitch + 1) << mode;
  }
}

TEST_F(ListViewPure, IconGridClicksAndNavigation) {
  TListView v = view(400, 300);  // 5 cells of 78 per line
  v.view_mode = TListView::ViewIcons;
  fill_rows(v, 13);
  EXPECT_EQ(v.grid_columns(), 5);
  EXPECT_TRUE(v.on_button_press(20 + 4 + 2 * 78 + 10, 70 + 4 + 66 + 10, 1));
  EXPECT_EQ(v.selected, 7);
  // (398 - 4) / 78 = 5 is past columns 0 to 4. The click is taken but must not select cell 5,
  // which begins the next line.
  EXPECT_TRUE(v.on_button_press(20 + 398, 70 + 10, 1));  // the partial sixth cell
  EXPECT_EQ(v.selected, 7);
  EXPECT_TRUE(v.on_button_press(20 + 4 + 3 * 78, 70 + 4 + 2 * 66 + 1, 1));  // cell 13: no such row
  EXPECT_EQ(v.selected, 7);
  EXPECT_EQ(selects, 1);

  struct Step {
    KeySym key;
    int selected;
  };
  // Steps past either end stop at the first or last cell: 12 + 5 is held at 12, and 2 - 5 at 0.
  for (const Step& s : {Step{XK_Down, 12}, Step{XK_Down, 12}, Step{XK_Up, 7}, Step{XK_Up, 2}, Step{XK_Up, 0},
                        Step{XK_Right, 1}, Step{XK_Left, 0}, Step{XK_Left, 0}}) {
    ASSERT_TRUE(v.on_key_press(s.key));
    EXPECT_EQ(v.selected, s.selected) << s.key;
  }
  EXPECT_EQ(v.top_row, 0);
  // One selecting click and eight key presses, including those that left the selection where it
  // was.
  EXPECT_EQ(selects, 9);

  TListView narrow = view(50, 300);  // narrower than one cell: one per line
  narrow.view_mode = TListView::ViewIcons;
  narrow.has_focus = true;
  // 50 / 78 is 0, so the count is raised to 1; with 0, Down would not move.
  EXPECT_EQ(narrow.grid_columns(), 1);
  EXPECT_TRUE(narrow.on_key_press(XK_Down));
  EXPECT_EQ(narrow.selected, 1);
}

TEST_F(ListViewPure, OutOfRangeSelectionAndTopRowAreHarmless) {
  TListView v = view();
  v.has_focus = true;
  // With six rows, 6 is the first index past the end. The INT_MAX and INT_MIN values need limiting
  // before a step is added, as signed overflow is undefined.
  for (int bad : {-7, 6, 100, INT_MAX, INT_MIN}) {
    v.selected = bad;
    v.top_row = bad;
    EXPECT_TRUE(v.on_key_press(XK_Down));
    EXPECT_LE(v.selected, 5);
    EXPECT_TRUE(v.on_key_press(XK_Up));
    EXPECT_GE(v.selected, 0);
    // The key presses may have changed top_row, so the bad value is set again for the click.
    v.top_row = bad;
    v.on_button_press(100, 120, 1);
  }
  v.top_row = INT_MAX;
  const int before = v.selected;
  // y 499 is 22 rows below the first, and INT_MAX + 22 does not fit an int. The click is taken and
  // the selection stays.
  EXPECT_TRUE(v.on_button_press(100, 499, 1));
  EXPECT_EQ(v.selected, before);

  v.row_height = 0;  // no row fits: nothing to divide by
  EXPECT_EQ(v.visible_rows(), 0);
  EXPECT_TRUE(v.on_button_press(100, 120, 1));
  EXPECT_TRUE(v.on_key_press(XK_Down));

  TListView empty = view(-20, -30);
  empty.has_focus = true;
  EXPECT_FALSE(empty.on_button_press(20, 70, 1));
  // Keys depend on focus and rows, not on size, so they still work in a view too small to click.
  EXPECT_TRUE(empty.on_key_press(XK_Down));
}

TEST_F(ListViewPure, FitCellCutsWithTwoDots) {
  struct Case {
    const char* text;
    int width;
    const char* shown;
  };
  // At 8 pixels a byte the text needs 72. At 71, eight bytes fit: the head "alpha." with its own
  // dot, then the two added ones. 40 holds five bytes, 39 only four. The two dots stay even where
  // they are wider than the room, while empty text gets none.
  for (const Case& c : {Case{"alpha.txt", 72, "alpha.txt"}, Case{"alpha.txt", 71, "alpha..."},
                        Case{"alpha.txt", 40, "alp.."}, Case{"alpha.txt", 39, "al.."}, Case{"alpha.txt", 16, ".."},
                        Case{"alpha.txt", 8, ".."}, Case{"", 0, ""}, Case{"x", -5, ".."}})
    EXPECT_EQ(xf::fit_cell(nullptr, c.text, c.width), c.shown) << c.text << " in " << c.width;
}
