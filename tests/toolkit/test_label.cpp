// Label text handling without a display: mnemonics and word wrapping,
// measured at 8 pixels a byte as without a font.
#include <gtest/gtest.h>

#include "design.h"
#include "design_state.h"
#include "label.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class LabelPure : public ::testing::Test {
 protected:
  static GtkLabel label(int width, const std::string& text) {
    GtkLabel l(nullptr, 0, 0, nullptr, nullptr, 10, 20, width, 26);
    l.text = text;
    l.wrap = true;
    return l;
  }
  bx_test::DesignState state;
  SStyle no_font;  // the empty fallback style
};

}  // namespace

TEST_F(LabelPure, StripMnemonics) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"Save && E&xit", "Save & Exit"}, Case{"Quit&", "Quit"}, Case{"&&&", "&"},
                        Case{"&&&&", "&&"}, Case{"&", ""}, Case{"", ""}, Case{"a&&b&c", "a&bc"}, Case{"&&x", "&x"}})
    EXPECT_EQ(xf::strip_mnemonics(c.in), c.out) << c.in;
}

TEST_F(LabelPure, ConstructorDefaults) {
  GtkLabel l(nullptr, 3, 77, nullptr, nullptr, 10, 20, 300, 26);
  EXPECT_EQ(l.screen, 3);
  EXPECT_EQ(l.window, 77u);
  EXPECT_EQ(l.x0, 10);
  EXPECT_EQ(l.y0, 20);
  EXPECT_EQ(l.x1, 310);
  EXPECT_EQ(l.y1, 46);
  EXPECT_EQ(l.class_name, "GtkLabel");
  EXPECT_EQ(l.text, "Label");
  EXPECT_EQ(l.sel_start, -1);
  EXPECT_EQ(l.sel_end, -1);
  EXPECT_EQ(l.xalign, 0.0);
  EXPECT_EQ(l.yalign, 0.5);
  EXPECT_TRUE(l.visible && l.sensitive && l.use_underline);
  EXPECT_FALSE(l.wrap || l.selectable);
  EXPECT_EQ(l.insensitive_fg, (Srgb{140, 140, 140}));
  EXPECT_EQ(l.selection_bg, (Srgb{160, 190, 230}));

  bx_theme_active_ref() = &kBxThemes[0];
  const GtkLabel themed(nullptr, 0, 0, nullptr, nullptr, 0, 0, 1, 1);
  EXPECT_EQ(themed.insensitive_fg, bx_srgb(kBxThemes[0].muted));
}

TEST_F(LabelPure, SetTextClearsTheSelection) {
  GtkLabel l = label(100, "Label");
  l.sel_start = 1;
  l.sel_end = 4;
  l.set_text("Other");
  EXPECT_EQ(l.text, "Other");
  EXPECT_EQ(l.sel_start, -1);
  EXPECT_EQ(l.sel_end, -1);
}

TEST_F(LabelPure, WrapLinesFlatLook) {
  struct Case {
    int width;
    bool wrap;
    const char* text;
    Lines lines;
  };
  const std::string long_word(20, 'x');
  // 100 wide with inset 2 leaves 96 pixels: two four-byte words (72) fit, three (112) do not.
  for (const Case& c :
       {Case{100, true, "abcd efgh ijkl", {"abcd efgh", "ijkl"}}, Case{100, true, long_word.c_str(), {long_word}},
        Case{100, true, "ab xxxxxxxxxxxxxxxxxxxx cd", {"ab", long_word, "cd"}},
        Case{100, false, "abcd efgh ijkl", {"abcd efgh ijkl"}}, Case{100, true, "", {""}}, Case{100, false, "", {""}},
        Case{100, true, "ab  cd", {"ab  cd"}},                    // an empty word keeps its blank
        Case{100, true, "ab ", {"ab "}},                          // a trailing empty word too
        Case{0, true, "ab  cd", {"ab", "cd"}},                    // the empty word starts a line
        Case{-40, true, "a b c", {"a", "b", "c"}},                // a negative width wraps every word
        Case{90, true, "E&xit &&now a&b", {"Exit &now", "ab"}}})  // stripped first
  {
    GtkLabel l = label(c.width, c.text);
    l.wrap = c.wrap;
    EXPECT_EQ(l.wrap_lines(no_font), c.lines) << c.text << " in " << c.width;
  }
}

TEST_F(LabelPure, WrapLinesOffAndWithoutMnemonics) {
  GtkLabel l = label(100, "abcd efgh ijkl");
  l.wrap = false;
  EXPECT_EQ(l.wrap_lines(no_font), Lines{"abcd efgh ijkl"});
  l.wrap = true;
  l.use_underline = false;
  l.text = "a&&b c&d";
  EXPECT_EQ(l.wrap_lines(no_font), Lines{"a&&b c&d"});
}

TEST_F(LabelPure, ShadedInsetNarrowsTheWrapWidth) {
  xf::design_ref().enabled = true;
  xf::design_ref().radius = 16;  // inset lround(16 * 0.9) = 14
  // 100 - 28 = 72 keeps "abcd efgh" (72) on one line; 99 does not.
  EXPECT_EQ(label(100, "abcd efgh").wrap_lines(no_font), Lines{"abcd efgh"});
  EXPECT_EQ(label(99, "abcd efgh").wrap_lines(no_font), (Lines{"abcd", "efgh"}));
  xf::design_ref().enabled = false;
  EXPECT_EQ(label(77, "abcd efgh").wrap_lines(no_font), Lines{"abcd efgh"});  // flat: 73 pixels of room
  xf::design_ref().enabled = true;
  xf::design_ref().radius = 1;  // the inset never drops below 2
  EXPECT_EQ(label(76, "abcd efgh").wrap_lines(no_font), Lines{"abcd efgh"});
  EXPECT_EQ(label(75, "abcd efgh").wrap_lines(no_font), (Lines{"abcd", "efgh"}));
  xf::design_ref().radius = 100;  // capped at 40: inset 36
  EXPECT_EQ(label(144, "abcd efgh").wrap_lines(no_font), Lines{"abcd efgh"});
  EXPECT_EQ(label(143, "abcd efgh").wrap_lines(no_font), (Lines{"abcd", "efgh"}));
}
