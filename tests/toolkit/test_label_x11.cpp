// Labels drawn on a real X server with the "fixed" font, compared pixel for
// pixel with the text drawn directly where it belongs. Places follow the
// font's metrics; the X numbers (6 pixels a byte, ascent 11, descent 2:
// lines 15 high) are in the comments and checked there by on_x().
#include "design.h"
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
  // Top of one line centred in a label from y0, h high; on X y0 + 5 for 26.
  int top(int y0, int h = 26) const { return y0 + (h - line_height()) / 2; }
  int baseline(int y0, int h = 26) const { return top(y0, h) + font->ascent; }
};

}  // namespace

TEST_F(LabelX11, OneLineIsCentredVerticallyAndInsetFromTheLeft) {
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.draw();
  text(22, on_x(baseline(30), 30 + 5 + 11), "Label");  // (26 - 15) * 0.5 truncates to 5
  expect_as_expected("default label");
}

TEST_F(LabelX11, WrapsByWidthAndPlacesEachLine) {
  // Room for "abcd efgh" and 2 pixels over, not for "abcd efgh ijkl": on X
  // 60 wide leaves 56 pixels for 54 and 84.
  const int w = on_x(width("abcd efgh") + 2 * 2 + 2, 60);
  ASSERT_GT(width("abcd efgh ijkl"), w - 2 * 2);
  const int L = line_height(), ty = on_x(30 + (40 - 2 * L) / 2, 35);
  ASSERT_GE(40, 2 * L);
  GtkLabel l = label(20, 30, w, 40, "abcd efgh ijkl");
  l.wrap = true;
  l.draw();
  text(22, ty + font->ascent, "abcd efgh");
  text(22, ty + L + font->ascent, "ijkl");
  expect_as_expected("wrapped");
}

TEST_F(LabelX11, AlignmentOffsetsAndOverwideLines) {
  struct Case {
    double xalign;
    std::string text;
    int x;
  };
  // Inset 2: right alignment ends the line 2 pixels before x1. The width
  // leaves a spare of 2 modulo 4, so a quarter of it truncates: on X 200
  // wide, "Label" 30, 166 to spare: 83 and 41 (not 42).
  const int tw = on_x(width("Label"), 30);
  const int w = on_x(200 + ((2 - (196 - tw)) % 4 + 4) % 4, 200), spare = w - 4 - tw;
  ASSERT_GT(width(std::string(40, 'w')), w - 4);
  for (const Case& c :
       {Case{1.0, "Label", 20 + w - 2 - tw}, Case{0.5, "Label", 22 + spare / 2}, Case{0.25, "Label", 22 + spare / 4},
        Case{1.0, std::string(40, 'w'), 22}, Case{0.5, std::string(40, 'w'), 22}}) {
    clear(canvas);
    clear(expected);
    GtkLabel l = label(20, 30, w, 26, c.text);
    l.xalign = c.xalign;
    l.draw();
    text(c.x, baseline(30), c.text);
    expect_as_expected(("xalign " + std::to_string(c.xalign) + " " + c.text).c_str());
  }
}

TEST_F(LabelX11, BlockTallerThanTheLabelStartsAboveAndStopsAtTheBottom) {
  // One word a line: "aaaa" fits with 2 pixels over, "aaaa bbbb" does not
  // (on X 30 wide: 26 for 24 and 54).
  const int w = on_x(width("aaaa") + 2 * 2 + 2, 30);
  ASSERT_GT(width("aaaa bbbb"), w - 2 * 2);
  // Three lines of L in a label an odd number of pixels short of them, so
  // that truncation toward zero shows: on X 3 * 15 in 26, the block starts
  // at y0 - 9 (not - 10); the third line would end below y1, not drawn.
  const int L = line_height(), h = on_x(26 + (L % 2 == 0 ? 1 : 0), 26);
  const int ty = on_x(100 + (h - 3 * L) / 2, 100 - 9);
  ASSERT_LE(ty + 2 * L, 100 + h);
  ASSERT_GT(ty + 3 * L, 100 + h);
  GtkLabel l = label(20, 100, w, h, "aaaa bbbb cccc");
  l.wrap = true;
  l.draw();
  text(22, ty + font->ascent, "aaaa");
  text(22, ty + L + font->ascent, "bbbb");
  expect_as_expected("three lines, taller than the label");
  // yalign 0 starts at y0: a line ending exactly at y1 is drawn, one ending
  // a pixel below it is not (on X 45 and 44 high).
  struct Case {
    int h, lines;
  };
  for (const Case& c : {Case{on_x(3 * L - 1, 44), 2}, Case{on_x(3 * L, 45), 3}}) {
    clear(canvas);
    clear(expected);
    l.yalign = 0.0;
    l.y1 = 100 + c.h;
    l.draw();
    for (int i = 0; i < c.lines; ++i) text(22, 100 + i * L + font->ascent, std::string(4, char('a' + i)));
    expect_as_expected(("yalign 0, " + std::to_string(c.h) + " high").c_str());
  }
}

TEST_F(LabelX11, BottomAlignedLineEndsExactlyAtTheBottom) {
  // yalign 1 puts the last line's bottom on y1: it is still drawn.
  for (int h : {line_height(), 26}) {
    clear(canvas);
    clear(expected);
    GtkLabel l = label(20, 30, 200, h, "Label");
    l.yalign = 1.0;
    l.draw();
    text(22, 30 + h - line_height() + font->ascent, "Label");
    expect_as_expected(("yalign 1, " + std::to_string(h) + " high").c_str());
  }
}

TEST_F(LabelX11, SelectionCoversItsBytesUnderTheText) {
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.selectable = true;
  l.sel_start = 1;
  l.sel_end = 3;
  l.draw();
  // After "L", "ab", L - 2 high: on X (28, 36) 12 x 13.
  const int L = line_height(), y = on_x(top(30) + 1, 36);
  fill(on_x(22 + width("L"), 28), y, on_x(width("ab"), 12), on_x(L - 2, 13), kSelection);
  text(22, baseline(30), "Label");
  expect_as_expected("selection 1..3");

  // Measured on the stored text: the ampersand counts although it is not shown.
  clear(canvas);
  clear(expected);
  l.set_text("&File");
  l.selectable = true;
  l.sel_start = 0;
  l.sel_end = 2;
  l.draw();
  fill(22, y, on_x(width("&F"), 12), L - 2, kSelection);
  text(22, baseline(30), "File");
  expect_as_expected("selection over a mnemonic");
}

TEST_F(LabelX11, SelectionOffsetsBeyondTheTextAreClamped) {
  struct Case {
    int start, end;
    const char* before;    // the bytes left of the selection
    const char* selected;  // empty: no selection drawn
  };
  for (const Case& c : {Case{2, 99, "La", "bel"}, Case{5, 9, "", ""}, Case{40, 50, "", ""}, Case{3, 3, "", ""},
                        Case{3, 1, "", ""}, Case{-1, 4, "", ""}}) {
    clear(canvas);
    clear(expected);
    GtkLabel l = label(20, 30, 200, 26, "Label");
    l.selectable = true;
    l.sel_start = c.start;
    l.sel_end = c.end;
    l.draw();
    if (*c.selected) fill(22 + width(c.before), top(30) + 1, width(c.selected), line_height() - 2, kSelection);
    text(22, baseline(30), "Label");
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
  text(22, baseline(30), "Save & Exit");
  text(22, baseline(80), "Save && E&xit");
  text(22, baseline(130), "Quit");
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
  text(22, baseline(30), "Label", kMuted);
  expect_as_expected("insensitive");
  // The style itself keeps its colour for the next sensitive draw.
  EXPECT_EQ(styles.resolve("").fg_pixel, kStyleFg);
}

TEST_F(LabelX11, ShadedLookInsetFollowsTheRadius) {
  xf::design_ref().enabled = true;
  xf::design_ref().radius = 16;  // E = max(16, 13): inset lround(14.4) = 14
  GtkLabel l = label(20, 30, 200, 26, "Label");
  l.draw();
  text(20 + 14, baseline(30), "Label");
  expect_as_expected("shaded inset");
  xf::design_ref().enabled = false;
  clear(canvas);
  clear(expected);
  l.draw();
  text(22, baseline(30), "Label");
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
