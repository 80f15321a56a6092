// Buttons drawn on a real X server with the "fixed" font (on X 6 pixels a
// byte, ascent 11, descent 2) and read back: surface, caption, frames.
#include "design.h"
#include "widget_test_env.h"

#include "button.h"
#include "surfaces.h"

#include <cmath>

using bx_test::kCanvas;
using bx_test::kStyleActive;
using bx_test::kStyleBg;
using bx_test::kStyleBorder;
using bx_test::kStyleFg;

namespace {

constexpr int kX = 20, kY = 30, kBw = 160, kBh = 34;

class ButtonX11 : public bx_test::WidgetX11 {
 protected:
  // The caption's baseline and left edge, centred in the default button:
  // with "fixed" on X, floor((34 + 11 - 2) / 2) = 21 and (160 - 36) / 2.
  int baseline() const { return kY + (kBh + font->ascent - font->descent) / 2; }
  int caption_x(const std::string& s) const { return kX + (kBw - width(s)) / 2; }
  GtkButton button(int w = kBw, int h = kBh) { return GtkButton(d, screen, canvas, gc, &styles, kX, kY, w, h); }
  // The surface as the surface painter draws it for that style.
  void surface(const SStyle& style, int w = kBw, int h = kBh) {
    xf::draw_polished_control(d, expected, gc, style, kX, kY, kX + w, kY + h);
  }
  void outline(int x, int y, int w, int h) {
    XSetForeground(d, gc, kStyleBorder);
    XDrawRectangle(d, expected, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }
  // Card row colour: the gradient from the lightened to the darkened bg.
  static unsigned long card_row(Srgb bg, int row, int h) {
    const Srgb t = xf::surface_top(bg), b = xf::surface_bottom(bg);
    const double f = double(row) / (h - 1);
    auto mix = [f](int from, int to) { return static_cast<unsigned long>(std::lround(from + (to - from) * f)); };
    return mix(t.r, b.r) << 16 | mix(t.g, b.g) << 8 | mix(t.b, b.b);
  }
};

}  // namespace

TEST_F(ButtonX11, CaptionIsCentredOnTheSurface) {
  GtkButton b = button();
  b.draw();
  surface(styles.resolve(""));
  text(caption_x("Button"), baseline(), "Button");
  expect_as_expected("flat button");
  EXPECT_EQ(read(canvas).at(kX + 5, kY + 5), kStyleBg);
}

TEST_F(ButtonX11, LongCaptionIsFittedWithAnEllipsis) {
  // A room of w - 4 holds "Show e..." with 2 pixels over but not "Show
  // ex...": on X 60 wide, 56 for 54 and 60; the whole caption is 102. The
  // caption is centred, 3 from the left (right-aligned it would start at 4).
  const int w = on_x(width("Show e...") + 6, 60);
  ASSERT_GT(width("Show ex..."), w - 4);
  ASSERT_GT(width("Show example data"), w - 4);
  GtkButton b = button(w);
  b.text = "Show example data";
  b.draw();
  surface(styles.resolve(""), w);
  text(kX + 3, baseline(), "Show e...");
  expect_as_expected("fitted caption");
}

TEST_F(ButtonX11, PressedButtonShowsTheActiveBackground) {
  GtkButton b = button();
  ASSERT_TRUE(b.on_button_press(kX + 50, kY + 10, 1));
  b.has_focus = false;
  b.draw();
  SStyle pressed = styles.resolve("");
  pressed.bg_pixel = kStyleActive;
  pressed.bg = pressed.bg_active;
  surface(pressed);
  text(caption_x("Button"), baseline(), "Button");
  expect_as_expected("pressed flat button");
  EXPECT_EQ(read(canvas).at(kX + 5, kY + 5), kStyleActive);
  // Released again, the style's own background returns.
  b.pressed = false;
  b.draw();
  EXPECT_EQ(read(canvas).at(kX + 5, kY + 5), kStyleBg);
}

TEST_F(ButtonX11, PressedButtonShowsTheActiveBackgroundInTheCardGradient) {
  xf::design_ref().enabled = true;
  const SStyle style = styles.resolve("");
  GtkButton b = button();
  b.draw();
  Image up = read(canvas);
  b.pressed = true;
  b.draw();
  Image down = read(canvas);
  for (int row : {2, 17, 31}) {
    EXPECT_EQ(up.at(kX + 10, kY + row), card_row(style.bg, row, kBh)) << "row " << row;
    EXPECT_EQ(down.at(kX + 10, kY + row), card_row(style.bg_active, row, kBh)) << "row " << row;
  }
}

TEST_F(ButtonX11, DefaultFrameAndFocusRing) {
  GtkButton b = button();
  b.has_default = true;
  b.has_focus = true;
  b.draw();
  surface(styles.resolve(""));
  outline(kX + 1, kY + 1, kBw - 2, kBh - 2);
  text(caption_x("Button"), baseline(), "Button");
  outline(kX + 3, kY + 3, kBw - 6, kBh - 6);
  expect_as_expected("default frame and focus ring");
  const Image px = read(canvas);
  EXPECT_EQ(px.at(kX + 1, kY + 17), kStyleBorder);
  EXPECT_EQ(px.at(kX + 2, kY + 17), kStyleBg);
  EXPECT_EQ(px.at(kX + 3, kY + 17), kStyleBorder);
  EXPECT_EQ(px.at(kX + 4, kY + 17), kStyleBg);

  // A tiny button: the default frame collapses to sizes of 0.
  clear(canvas);
  GtkButton tiny(d, screen, canvas, gc, &styles, 300, 300, 2, 3);
  tiny.has_default = true;
  tiny.text = "";
  tiny.draw();
  const Image t = read(canvas);
  EXPECT_EQ(t.at(301, 301), kStyleBorder);
  EXPECT_EQ(t.count(kCanvas, 0, 0, kW, 299) + t.count(kCanvas, 0, 304, kW, kH), kW * (kH - 5));
}

TEST_F(ButtonX11, InsensitiveCaptionUsesTheInsensitiveColour) {
  GtkButton b = button();
  b.sensitive = false;
  b.draw();
  surface(styles.resolve(""));
  text(caption_x("Button"), baseline(), "Button", 0x8C8C8C);
  expect_as_expected("insensitive caption");
}

TEST_F(ButtonX11, InvisibleButtonDrawsNothingAndAnEmptyCaptionNoText) {
  GtkButton hidden = button();
  hidden.visible = false;
  hidden.draw();
  expect_untouched("invisible button");
  GtkButton blank = button();
  blank.text = "";
  blank.draw();
  surface(styles.resolve(""));
  expect_as_expected("empty caption");
}

TEST_F(ButtonX11, NegativeSizesStayNearTheirCorner) {
  GtkButton b(d, screen, canvas, gc, &styles, 200, 200, -30, -20);
  b.has_default = true;
  b.has_focus = true;
  b.draw();
  const Image px = read(canvas);
  int changed_far = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (px.at(x, y) != kCanvas && (x < 200 || x > 203 || y < 200 || y > 203)) ++changed_far;
  EXPECT_EQ(changed_far, 0);
}

TEST_F(ButtonX11, StyleManagerWithoutStylesDrawsTheFallbackSurface) {
  SStyle_Manager none;  // no styles, no display
  GtkButton b(d, screen, canvas, gc, &none, kX, kY, kBw, kBh);
  b.sensitive = false;
  b.has_focus = true;
  b.draw();
  // The fallback style is black everywhere and has no font: no caption.
  const Image px = read(canvas);
  EXPECT_EQ(px.at(kX + 5, kY + 5), 0ul);
  EXPECT_EQ(px.count(0x8C8C8C), 0);
}
