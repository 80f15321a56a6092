// Labels drawn on a real X server with the "fixed" font (6 pixels a byte,
// ascent 11, descent 2: lines 15 high), compared pixel for pixel with the
// text drawn directly where it belongs.
#include "widget_test_env.h"

#include "label.h"

using bx_test::kCanvas;
using bx_test::kStyleFg;

namespace {

constexpr unsigned long kSelection = 0xA0BEE6;  // the default selection_bg
constexpr unsigned long kMuted = 0x8C8C8C;      // insensitive_fg without a theme

class LabelX11 : public bx_test::WidgetX11 {
 protected:
  GtkLabel label(int x, int y, int w, int h, const std::string& text) {
    GtkLabel l(d, screen, canvas, gc, &styles, x, y, w, h);
    l.set_text(text);
    return l;
  }
};

}  // namespace

TEST_F(LabelX11, OneLineIsCentredVerticallyAndInsetFromTheLeft) {
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.draw();
  text(22, 30 + 5 + 11, "Label");  // (26 - 15) * 0.5 truncates to 5
  expect_as_expected("default label");
}

TEST_F(LabelX11, WrapsByWidthAndPlacesEachLine) {
  BX_SKIP_WITHOUT_FIXED_FONT();
  // 60 wide leaves 56 pixels: "abcd efgh" (54) fits, "abcd efgh ijkl" does not.
  GtkLabel l = label(20, 30, 60, 40, "abcd efgh ijkl");
  l.wrap = true;
  l.draw();
  text(22, 35 + 11, "abcd efgh");
  text(22, 50 + 11, "ijkl");
  expect_as_expected("wrapped");
}

TEST_F(LabelX11, AlignmentOffsetsAndOverwideLines) {
  BX_SKIP_WITHOUT_FIXED_FONT();
  struct Case {
    double xalign;
    std::string text;
    int x;
  };
  // 200 wide, inset 2: right alignment ends the line 2 pixels before x1.
  for (const Case& c : {Case{1.0, "Label", 20 + 2 + (196 - 30)}, Case{0.5, "Label", 20 + 2 + 83},
                        Case{0.25, "Label", 20 + 2 + 41}, Case{1.0, std::string(40, 'w'), 22},
                        Case{0.5, std::string(40, 'w'), 22}}) {
    clear(canvas);
    clear(expected);
    GtkLabel l = label(20, 30, 200, 26, c.text);
    l.xalign = c.xalign;
    l.draw();
    text(c.x, 46, c.text);
    expect_as_expected(("xalign " + std::to_string(c.xalign) + " " + c.text).c_str());
  }
}

TEST_F(LabelX11, BlockTallerThanTheLabelStartsAboveAndStopsAtTheBottom) {
  BX_SKIP_WITHOUT_FIXED_FONT();
  // Three lines of 15 in 26 pixels: the block starts at y0 - 9 (truncated
  // toward zero), the third line would end below y1 and is not drawn.
  GtkLabel l = label(20, 100, 30, 26, "aaaa bbbb cccc");
  l.wrap = true;
  l.draw();
  text(22, 100 - 9 + 11, "aaaa");
  text(22, 100 + 6 + 11, "bbbb");
  expect_as_expected("three lines in 26 pixels");
  // yalign 0 starts at y0: two lines fit, the third does not.
  clear(canvas);
  clear(expected);
  l.yalign = 0.0;
  l.y1 = 100 + 44;
  l.draw();
  text(22, 100 + 11, "aaaa");
  text(22, 115 + 11, "bbbb");
  expect_as_expected("yalign 0");
}

TEST_F(LabelX11, SelectionCoversItsBytesUnderTheText) {
  BX_SKIP_WITHOUT_FIXED_FONT();
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.selectable = true;
  l.sel_start = 1;
  l.sel_end = 3;
  l.draw();
  fill(22 + 6, 35 + 1, 12, 13, kSelection);  // after "L", "ab", L - 2 high
  text(22, 46, "Label");
  expect_as_expected("selection 1..3");

  // Measured on the stored text: the ampersand counts although it is not shown.
  clear(canvas);
  clear(expected);
  l.set_text("&File");
  l.selectable = true;
  l.sel_start = 0;
  l.sel_end = 2;
  l.draw();
  fill(22, 36, 12, 13, kSelection);
  text(22, 46, "File");
  expect_as_expected("selection over a mnemonic");
}

TEST_F(LabelX11, SelectionOffsetsBeyondTheTextAreClamped) {
  BX_SKIP_WITHOUT_FIXED_FONT();
  struct Case {
    int start, end;
    int fill_x, fill_w;  // 0 wide: no selection drawn
  };
  for (const Case& c : {Case{2, 99, 22 + 12, 18}, Case{5, 9, 0, 0}, Case{40, 50, 0, 0}, Case{3, 3, 0, 0},
                        Case{3, 1, 0, 0}, Case{-1, 4, 0, 0}}) {
    clear(canvas);
    clear(expected);
    GtkLabel l = label(20, 30, 200, 26, "Label");
    l.selectable = true;
    l.sel_start = c.start;
    l.sel_end = c.end;
    l.draw();
    if (c.fill_w) fill(c.fill_x, 36, c.fill_w, 13, kSelection);
    text(22, 46, "Label");
    expect_as_expected(("selection " + std::to_string(c.start) + ".." + std::to_string(c.end)).c_str());
  }
}

TEST_F(LabelX11, SelectionOnlyForOneLineAndOnlyWhenSelectable) {
  GtkLabel l = label(20, 30, 40, 40, "abcd efgh");  // wraps into two lines
  l.wrap = true;
  l.selectable = true;
  l.sel_start = 0;
  l.sel_end = 3;
  l.draw();
  GtkLabel plain = label(20, 200, 200, 26, "Label");
  plain.sel_start = 0;
  plain.sel_end = 3;  // not selectable
  plain.draw();
  EXPECT_EQ(read(canvas).count(kSelection), 0);
  EXPECT_GT(read(canvas).count(kStyleFg), 0);
}

TEST_F(LabelX11, MnemonicsAreStrippedUnlessSwitchedOff) {
  GtkLabel l = label(20, 30, 200, 26, "Save && E&xit");
  l.draw();
  GtkLabel raw = label(20, 80, 200, 26, "Save && E&xit");
  raw.use_underline = false;
  raw.draw();
  GtkLabel tail = label(20, 130, 200, 26, "Quit&");
  tail.draw();
  text(22, 46, "Save & Exit");
  text(22, 96, "Save && E&xit");
  text(22, 146, "Quit");
  expect_as_expected("mnemonics");
}

TEST_F(LabelX11, NothingDrawnForEmptyTextOrAnInvisibleLabel) {
  GtkLabel empty = label(20, 30, 200, 26, "");
  empty.draw();
  empty.wrap = true;
  empty.selectable = true;
  empty.sel_start = 0;
  empty.sel_end = 1;
  empty.draw();
  GtkLabel hidden = label(20, 80, 200, 26, "Label");
  hidden.visible = false;
  hidden.draw();
  expect_untouched("empty and invisible labels");
}

TEST_F(LabelX11, InsensitiveTextUsesTheInsensitiveColour) {
  GtkLabel l = label(20, 30, 200, 26, "Label");
  EXPECT_EQ(l.insensitive_fg, (Srgb{140, 140, 140}));
  l.sensitive = false;
  l.draw();
  text(22, 46, "Label", kMuted);
  expect_as_expected("insensitive");
  // The style itself keeps its colour for the next sensitive draw.
  EXPECT_EQ(styles.resolve("").fg_pixel, kStyleFg);
}

TEST_F(LabelX11, ShadedLookInsetFollowsTheRadius) {
  xf::design_ref().enabled = true;
  xf::design_ref().radius = 16;  // E = max(16, 13): inset lround(14.4) = 14
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.draw();
  text(20 + 14, 46, "Label");
  expect_as_expected("shaded inset");
  bx_test_set_env("BREVIX_ROUNDED", "off");
  clear(canvas);
  clear(expected);
  l.draw();
  text(22, 46, "Label");
  expect_as_expected("rounded look switched off");
}

TEST_F(LabelX11, NegativeSizesAndAStyleManagerWithoutStylesDrawSafely) {
  GtkLabel l = label(200, 200, -50, -30, "Label");
  l.wrap = true;
  l.draw();
  expect_untouched("negative size");

  // No styles and no display in the manager: the fallback style has no font,
  // so only the selection shows, measured at 8 pixels a byte, 14-pixel lines.
  SStyle_Manager none;
  GtkLabel bare(d, screen, canvas, gc, &none, 20, 30, 200, 26);
  bare.sensitive = false;
  bare.selectable = true;
  bare.sel_start = 1;
  bare.sel_end = 3;
  bare.draw();
  fill(22 + 8, 30 + 6 + 1, 16, 12, kSelection);  // (26 - 14) / 2 = 6
  expect_as_expected("fallback style");
  GtkLabel orphan(d, screen, canvas, gc, nullptr, 20, 30, 200, 26);
  orphan.sensitive = false;
  orphan.draw();
  expect_as_expected("no style manager");
}
