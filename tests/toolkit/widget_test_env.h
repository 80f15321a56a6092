// Widgets drawn into a pixmap on a real X server and read back: a canvas of
// known colour, a style manager with one "fixed" style, and a second canvas
// for drawing what a widget is expected to show.
#pragma once

#include "x11_test_env.h"

#include "design_state.h"
#include "grid_index.h"
#include "styles.h"

#include <string>
#include <vector>

// Text geometry in the expectations is derived from the loaded "fixed"
// font: on X that is the 6x13 font (6 pixels a byte, ascent 11, descent 2),
// in the Windows layer a TrueType face with other metrics.

namespace bx_test {

constexpr unsigned long kCanvas = 0x102030;  // never a widget colour below
constexpr unsigned long kStyleBg = 0xC8D2DC, kStyleActive = 0x2828B4, kStyleBorder = 0xB41E1E, kStyleFg = 0x0A5A0A;

class WidgetX11 : public X11Test {
 protected:
  static constexpr int kW = 480, kH = 480;

  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    xf::no_cache() = 0;
    const unsigned depth = static_cast<unsigned>(BXXDefaultDepth(d, screen));
    canvas = XCreatePixmap(d, BXXRootWindow(d, screen), kW, kH, depth);
    expected = XCreatePixmap(d, BXXRootWindow(d, screen), kW, kH, depth);
    gc = XCreateGC(d, BXXRootWindow(d, screen), 0, nullptr);
    clear(canvas);
    clear(expected);
    styles.display = d;
    styles.screen = screen;
    styles.window = canvas;
    styles.gc = gc;
    styles.add_style_ex("default", {0xC8, 0xD2, 0xDC}, {0x28, 0x28, 0xB4}, {0xB4, 0x1E, 0x1E}, {0x0A, 0x5A, 0x0A}, 0, 1,
                        "fixed");
    ASSERT_EQ(styles.styles.size(), 1u);
    font = styles.styles[0].font;
#ifndef _WIN32
    // The numbers the expectations were written with; on_x() checks them.
    ASSERT_EQ(font->ascent, 11);
    ASSERT_EQ(font->descent, 2);
    ASSERT_EQ(font->min_bounds.width, 6);
    ASSERT_EQ(font->max_bounds.width, 6);
    ASSERT_EQ(XTextWidth(font, "abc", 3), 18);
#endif
  }
  // A number derived from the loaded font; on X it must be `on_fixed`, the
  // value for the 6x13 font, so the derivation never loosens a test there.
  template <class T, class U>
  T on_x(T derived, const U& on_fixed) const {
#ifndef _WIN32
    EXPECT_EQ(derived, on_fixed) << "derived from X's 6x13 \"fixed\"";
#else
    (void)on_fixed;
#endif
    return derived;
  }
  int width(const std::string& s) const { return XTextWidth(font, s.data(), static_cast<int>(s.size())); }
  int line_height() const { return font->ascent + font->descent + 2; }
  // The longest head of s that, followed by tail, is at most max pixels wide.
  std::string head_fitting(const std::string& s, const std::string& tail, int max) const {
    std::string head = s;
    while (!head.empty() && width(head + tail) > max) head.pop_back();
    return head;
  }
  void TearDown() override {
    if (!d) return;
    if (gc) XFreeGC(d, gc);
    if (canvas) XFreePixmap(d, canvas);
    if (expected) XFreePixmap(d, expected);
    XSync(d, False);
  }
  void clear(Drawable target) {
    XSetForeground(d, gc, kCanvas);
    XFillRectangle(d, target, gc, 0, 0, kW, kH);
  }
  // Text at a baseline on the expected canvas, in `pixel`.
  void text(int x, int y, const std::string& s, unsigned long pixel = kStyleFg) {
    XSetFont(d, gc, font->fid);
    XSetForeground(d, gc, pixel);
    XDrawString(d, expected, gc, x, y, s.data(), static_cast<int>(s.size()));
  }
  void fill(int x, int y, int w, int h, unsigned long pixel) {
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, expected, gc, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
  }

  struct Image {
    std::vector<unsigned long> px;
    unsigned long at(int x, int y) const { return px[grid_index(x, y, kW)]; }
    // Pixels of that colour inside [x0, x1) x [y0, y1).
    int count(unsigned long pixel, int x0, int y0, int x1, int y1) const {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += at(x, y) == pixel;
      return n;
    }
    int count(unsigned long pixel) const { return count(pixel, 0, 0, kW, kH); }
  };
  Image read(Drawable target) {
    XSync(d, False);
    Image image;
    XImage* img = XGetImage(d, target, 0, 0, kW, kH, AllPlanes, ZPixmap);
    if (!img) {
      ADD_FAILURE() << "XGetImage failed";
      image.px.assign(kW * kH, 0);
      return image;
    }
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) image.px.push_back(XGetPixel(img, x, y) & 0xFFFFFFul);
    XDestroyImage(img);
    return image;
  }

  // The widget's canvas equals the expected one; reports the first few
  // differing pixels.
  void expect_as_expected(const char* what) {
    const Image got = read(canvas), want = read(expected);
    int shown = 0, differing = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if (got.at(x, y) != want.at(x, y)) {
          ++differing;
          if (shown++ < 5)
            ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << got.at(x, y) << " not "
                          << want.at(x, y);
        }
    EXPECT_EQ(differing, 0) << what;
  }
  void expect_untouched(const char* what) { EXPECT_EQ(read(canvas).count(kCanvas), kW * kH) << what; }

  DesignState state;
  Pixmap canvas = 0, expected = 0;
  GC gc = nullptr;
  SStyle_Manager styles;
  XFontStruct* font = nullptr;
};

}  // namespace bx_test
