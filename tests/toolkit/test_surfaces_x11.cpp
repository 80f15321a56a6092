// The surface painters on a real X server: flat corners and frames, the
// card look and the BREVIX_ROUNDED switch, read back from a pixmap.
#include "design.h"
#include "x11_test_env.h"

#include "cards.h"
#include "grid_index.h"
#include "surfaces.h"
#include "themes.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kW = 120, kH = 90;
constexpr unsigned long kBlack = 0x000000, kBg = 0xD02020, kBorder = 0x2040E0;

class SurfaceX11 : public bx_test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    saved = xf::design_ref();
    bx_test_set_env("BREVIX_ROUNDED", nullptr);
    gc = XCreateGC(d, BXXRootWindow(d, screen), 0, nullptr);
    pixmap = XCreatePixmap(d, BXXRootWindow(d, screen), kW, kH, static_cast<unsigned>(BXXDefaultDepth(d, screen)));
    clear();
    style.valid = true;
    style.bg = {0xD0, 0x20, 0x20};
    style.border = {0x20, 0x40, 0xE0};
    style.bg_pixel = kBg;
    style.border_pixel = kBorder;
    style.radius = 6;
    style.border_width = 1;
  }
  void TearDown() override {
    if (!d) return;  // SetUp stopped before it changed anything
    xf::design_ref() = saved;
    bx_test_set_env("BREVIX_ROUNDED", nullptr);
    if (gc) XFreeGC(d, gc);
    if (pixmap) XFreePixmap(d, pixmap);
  }
  void clear() {
    XSetForeground(d, gc, kBlack);
    XFillRectangle(d, pixmap, gc, 0, 0, kW, kH);
  }
  std::vector<unsigned long> read() { return read(pixmap, kW, kH); }
  std::vector<unsigned long> read(Drawable target, int w, int h) {
    XSync(d, False);
    XImage* img = XGetImage(d, target, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    if (!img) {
      ADD_FAILURE() << "XGetImage failed";
      return std::vector<unsigned long>(grid_index(0, h, w), 0);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px.push_back(XGetPixel(img, x, y) & 0xFFFFFFul);
    XDestroyImage(img);
    return px;
  }
  static unsigned long at(const std::vector<unsigned long>& px, int x, int y) { return px[grid_index(x, y, kW)]; }

  xf::Design saved;
  GC gc = nullptr;
  Pixmap pixmap = 0;
  SStyle style;
};

}  // namespace

TEST_F(SurfaceX11, FlatFillHasQuarterCircleCorners) {
  xf::fill_rounded_rect(d, pixmap, gc, style, 10, 10, 50, 40);
  const std::vector<unsigned long> px = read();
  EXPECT_FALSE(xf::rounded_fill_rect().carded);
  for (auto [x, y] : {std::pair{10, 10}, {11, 11}, {49, 10}, {48, 11}, {49, 39}, {10, 39}})
    EXPECT_EQ(at(px, x, y), kBlack) << "corner " << x << "," << y;
  for (auto [x, y] : {std::pair{16, 10}, {43, 10}, {10, 16}, {49, 16}, {30, 25}, {16, 39}, {14, 12}})
    EXPECT_EQ(at(px, x, y), kBg) << "inside " << x << "," << y;
  EXPECT_EQ(at(px, 50, 25), kBlack);  // x1 is not filled
  EXPECT_EQ(at(px, 30, 40), kBlack);
}

TEST_F(SurfaceX11, FlatFillIsPlainWhenTheCornersDoNotFit) {
  xf::fill_rounded_rect(d, pixmap, gc, style, 10, 10, 60, 22);  // 12 high: 2r is not less
  xf::fill_rounded_rect(d, pixmap, gc, style, 10, 40, 60, 53);  // 13 high: rounded
  const std::vector<unsigned long> px = read();
  EXPECT_EQ(at(px, 10, 10), kBg);
  EXPECT_EQ(at(px, 59, 21), kBg);
  EXPECT_EQ(at(px, 10, 40), kBlack);
  EXPECT_EQ(at(px, 59, 52), kBlack);
  EXPECT_EQ(at(px, 30, 46), kBg);
}

TEST_F(SurfaceX11, FlatFrameWithoutRadiusIsInclusive) {
  style.radius = 0;
  xf::draw_polished(d, pixmap, gc, style, 10, 10, 50, 40);
  const std::vector<unsigned long> px = read();
  for (auto [x, y] : {std::pair{10, 10}, {50, 10}, {50, 40}, {10, 40}, {30, 10}, {50, 25}, {30, 40}, {10, 25}})
    EXPECT_EQ(at(px, x, y), kBorder) << x << "," << y;
  EXPECT_EQ(at(px, 30, 25), kBg);
  EXPECT_EQ(at(px, 51, 40), kBlack);
  EXPECT_EQ(at(px, 50, 41), kBlack);
}

TEST_F(SurfaceX11, FlatFrameWithRadiusHasEdgesAndCornerArcs) {
  const int x0 = 10, y0 = 10, x1 = 60, y1 = 50, r = style.radius;
  xf::draw_polished(d, pixmap, gc, style, x0, y0, x1, y1);
  const std::vector<unsigned long> px = read();
  for (auto [x, y] : {std::pair{x0 + r, y0},
                      {x1 - r, y0},
                      {x1, y0 + r},
                      {x1, y1 - r},
                      {x0, y0 + r},
                      {x0, y1 - r},
                      {x0 + r, y1},
                      {x1 - r, y1}})
    EXPECT_EQ(at(px, x, y), kBorder) << x << "," << y;
    // Corners are arcs, not square: the corner points stay unpainted, and each
    // corner's rows between the edges carry a frame pixel near the outer side.
    // GDI's Arc, which the Windows layer draws them with, may leave the last
    // pixel before an arc's end point unpainted, so there the row next to the
    // edge is not asked for.
#ifdef _WIN32
  const int rows = r - 1;
#else
  const int rows = r;
#endif
  for (auto [cx, cy, dx, dy] : {std::tuple{x0, y0, 1, 1}, {x1, y0, -1, 1}, {x1, y1, -1, -1}, {x0, y1, 1, -1}}) {
    EXPECT_EQ(at(px, cx, cy), kBlack) << "corner " << cx << "," << cy;
    for (int k = 2; k < rows; ++k) {
      bool framed = false;
      for (int m = 0; m <= r - 2; ++m) framed = framed || at(px, cx + dx * m, cy + dy * k) == kBorder;
      EXPECT_TRUE(framed) << "no arc pixel in corner " << cx << "," << cy << " row " << k;
    }
  }
}

TEST_F(SurfaceX11, FrameUsesTheStylesLineWidth) {
  style.radius = 0;
  style.border_width = 1;
  xf::draw_polished(d, pixmap, gc, style, 10, 10, 50, 40);
  std::vector<unsigned long> px = read();
  EXPECT_EQ(at(px, 30, 9), kBlack);
  clear();
  style.border_width = 3;
  xf::draw_polished_control(d, pixmap, gc, style, 10, 10, 50, 40);
  px = read();
  EXPECT_EQ(at(px, 30, 9), kBorder);
  EXPECT_EQ(at(px, 30, 11), kBorder);
}

TEST_F(SurfaceX11, ShadedLookDrawsACardWithoutFrameLines) {
  xf::design_ref().enabled = true;
  xf::draw_polished(d, pixmap, gc, style, 20, 20, 100, 60);
  const std::vector<unsigned long> px = read();
  // Interior rows run from the lightened to the darkened background: row 2
  // of the 40-pixel card is 2/39 of the way.
  const Srgb t = xf::surface_top(style.bg), b = xf::surface_bottom(style.bg);
  auto lerp = [](int from, int to) {
    return static_cast<unsigned long>(std::lround(from + (to - from) * (2.0 / 39.0)));
  };
  EXPECT_EQ(at(px, 60, 22), lerp(t.r, b.r) << 16 | lerp(t.g, b.g) << 8 | lerp(t.b, b.b));
  // No flat frame: neither its straight edge nor its bottom-right end.
  EXPECT_NE(at(px, 60, 20), kBorder);
  EXPECT_NE(at(px, 60, 59), kBorder);
  EXPECT_NE(at(px, 100, 60), kBorder);
  EXPECT_FALSE(xf::rounded_fill_rect().carded);
}

TEST_F(SurfaceX11, FillRecordsWhetherItCarded) {
  xf::design_ref().enabled = true;
  xf::fill_rounded_rect(d, pixmap, gc, style, 20, 20, 100, 60);
  xf::RoundedFill fill = xf::rounded_fill_rect();
  EXPECT_TRUE(fill.carded);
  EXPECT_EQ(fill.x0, 20);
  EXPECT_EQ(fill.y1, 60);
  style.valid = false;  // the empty fallback style never gets a card
  xf::fill_rounded_rect(d, pixmap, gc, style, 5, 5, 15, 15);
  fill = xf::rounded_fill_rect();
  EXPECT_FALSE(fill.carded);
  EXPECT_EQ(fill.x0, 5);
  // Too small for a card: the flat fill.
  style.valid = true;
  xf::fill_rounded_rect(d, pixmap, gc, style, 5, 70, 7, 80);
  EXPECT_FALSE(xf::rounded_fill_rect().carded);
  EXPECT_EQ(read()[75 * kW + 5], kBg);
}

// BREVIX_ROUNDED reaches the painters through the design record, read once
// when the theme is applied: set later, it changes nothing.
TEST_F(SurfaceX11, RoundedVariableReachesThePaintersThroughTheDesign) {
  struct Case {
    const char* value;
    bool card;
  };
  for (const Case& c : {Case{"0", false}, Case{"off", false}, Case{"OFF", true}, Case{"00", true}, Case{"no", true},
                        Case{nullptr, true}}) {
    bx_test_set_env("BREVIX_ROUNDED", c.value);
    xf::design_ref() = xf::Design{};
    bx_apply_design(bx_theme_find("github-light"));
    bx_test_set_env("BREVIX_ROUNDED", c.card ? "off" : nullptr);
    clear();
    xf::fill_rounded_rect(d, pixmap, gc, style, 20, 20, 100, 60);
    EXPECT_EQ(xf::rounded_fill_rect().carded, c.card) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(at(read(), 60, 40) == kBg, !c.card) << (c.value ? c.value : "(unset)");
  }
}

// An inverted rectangle has no area; its size must not wrap to a huge
// unsigned fill over the whole drawable.
TEST_F(SurfaceX11, InvertedRectangleFillsNothing) {
  style.radius = 0;
  xf::fill_rounded_rect(d, pixmap, gc, style, 60, 50, 40, 30);
  xf::fill_rounded_rect(d, pixmap, gc, style, 60, 50, 80, 30);
  const std::vector<unsigned long> px = read();
  for (unsigned long p : px) ASSERT_EQ(p, kBlack);
}

// The painters measure the surface they are given: 300 wide or 90 high
// takes the large radius (18 with design radius 16 and no font), anything
// smaller the small one (8), and a control always the small one.
TEST_F(SurfaceX11, ShadedCornersFollowTheSurfaceSize) {
  xf::design_ref().enabled = true;
  constexpr int kBigW = 370, kBigH = 150, kX0 = 30, kY0 = 24;
  const unsigned depth = static_cast<unsigned>(BXXDefaultDepth(d, screen));
  const Pixmap painted = XCreatePixmap(d, BXXRootWindow(d, screen), kBigW, kBigH, depth);
  const Pixmap carded = XCreatePixmap(d, BXXRootWindow(d, screen), kBigW, kBigH, depth);
  using Painter = void (*)(Display*, Drawable, GC, const SStyle&, int, int, int, int);
  struct Case {
    const char* what;
    Painter paint;
    double shadow;
    int w, h, radius;
  };
  for (const Case& c :
       {Case{"fill", xf::fill_rounded_rect, 0.5, 299, 89, 8}, Case{"fill", xf::fill_rounded_rect, 0.5, 300, 89, 18},
        Case{"fill", xf::fill_rounded_rect, 0.5, 299, 90, 18}, Case{"polished", xf::draw_polished, 1.0, 299, 89, 8},
        Case{"polished", xf::draw_polished, 1.0, 300, 89, 18}, Case{"polished", xf::draw_polished, 1.0, 299, 90, 18},
        Case{"control", xf::draw_polished_control, 1.0, 300, 90, 8}}) {
    for (Pixmap p : {painted, carded}) {
      XSetForeground(d, gc, kBlack);
      XFillRectangle(d, p, gc, 0, 0, kBigW, kBigH);
    }
    c.paint(d, painted, gc, style, kX0, kY0, kX0 + c.w, kY0 + c.h);
    EXPECT_TRUE(xf::draw_card(d, carded, gc, kX0, kY0, kX0 + c.w, kY0 + c.h, c.radius, xf::surface_top(style.bg),
                              xf::surface_bottom(style.bg), style.border, c.shadow, nullptr));
    const std::vector<unsigned long> got = read(painted, kBigW, kBigH), want = read(carded, kBigW, kBigH);
    int differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
    EXPECT_EQ(differing, 0) << c.what << " " << c.w << " x " << c.h << " with radius " << c.radius;
  }
  XFreePixmap(d, painted);
  XFreePixmap(d, carded);
}
