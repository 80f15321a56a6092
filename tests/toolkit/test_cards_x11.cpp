// draw_card on a real X server: composed over what a window or a pixmap
// shows, read back and compared with the blend of the cached card.
#include "x11_test_env.h"
#include "x11_wait.h"

#include "cards.h"
#include "grid_index.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace {

constexpr int kW = 200, kH = 150;
constexpr unsigned long kLeft = 0x336699, kRight = 0xCC8844;

class CardX11 : public bx_test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GE(BXXDefaultDepth(d, screen), 24);
    gc = XCreateGC(d, BXXRootWindow(d, screen), 0, nullptr);
  }
  void TearDown() override {
    if (!d) return;
    if (gc) XFreeGC(d, gc);
    if (pixmap) XFreePixmap(d, pixmap);
    if (window) XDestroyWindow(d, window);
    if (d) XSync(d, False);
  }

  // Two known colours, split at x = 90, so the blend is seen over both.
  void paint_known(Drawable target) {
    XSetForeground(d, gc, kLeft);
    XFillRectangle(d, target, gc, 0, 0, 90, kH);
    XSetForeground(d, gc, kRight);
    XFillRectangle(d, target, gc, 90, 0, kW - 90, kH);
    XSync(d, False);
  }
  static unsigned long known(int x) { return x < 90 ? kLeft : kRight; }

  void make_pixmap() {
    pixmap = XCreatePixmap(d, BXXRootWindow(d, screen), kW, kH, static_cast<unsigned>(BXXDefaultDepth(d, screen)));
    paint_known(pixmap);
  }

  void make_mapped_window() {
    // Below the retained-scene tests' windows, clear of other test programs.
    window = XCreateSimpleWindow(d, BXXRootWindow(d, screen), 700, 260, kW, kH, 0, 0, BXXBlackPixel(d, screen));
    XSelectInput(d, window, ExposureMask);
    ASSERT_TRUE(bx_test::map_and_wait(d, window)) << "the window was never exposed";
    paint_known(window);
  }

  // The leftmost `width` columns of the drawable.
  std::vector<unsigned long> read(Drawable target, int width = kW) {
    XSync(d, False);
    XImage* img = XGetImage(d, target, 0, 0, static_cast<unsigned>(width), kH, AllPlanes, ZPixmap);
    EXPECT_NE(img, nullptr);
    std::vector<unsigned long> px;
    if (!img) return px;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < width; ++x) px.push_back(XGetPixel(img, x, y) & 0xFFFFFFul);
    XDestroyImage(img);
    return px;
  }

  // Every pixel of the drawable's leftmost `width` columns against the
  // card's blend over the known colours, for a card whose rectangle starts
  // at (x0, y0).
  void expect_composed(const std::vector<unsigned long>& px, const CardSpec& spec, int x0, int y0, int width = kW) {
    const CachedCard& card = xf::cached_card(spec);
    expect_card(px, card.width, card.height, x0 - card.pad, y0 - card.pad, width, [&](int i, int j, int x) {
      const std::uint32_t word = card.argb[grid_index(i, j, card.width)];
      return std::pair{static_cast<unsigned long>(xf::blend_card_pixel(word, static_cast<std::uint32_t>(known(x)))),
                       (word >> 24) != 0};
    });
  }
  // The same for the opaque rendering, which covers its whole image.
  void expect_opaque(const std::vector<unsigned long>& px, const CardSpec& spec, int x0, int y0, int width) {
    int w = 0, h = 0;
    const std::vector<std::uint32_t> opaque = xf::render_card(spec, w, h);
    const int pad = xf::card_pad(spec);
    expect_card(px, w, h, x0 - pad, y0 - pad, width, [&](int i, int j, int) {
      return std::pair{static_cast<unsigned long>(opaque[grid_index(i, j, w)] & 0xFFFFFFu), true};
    });
  }
  // want(i, j, x) gives the pixel expected where image pixel (i, j) of an
  // image w x h placed at (ox, oy) lands on column x, and whether it is the
  // card's; elsewhere the known colours stay.
  template <class Want>
  void expect_card(const std::vector<unsigned long>& px, int w, int h, int ox, int oy, int width, Want want) {
    ASSERT_EQ(px.size(), grid_index(0, kH, width));
    int mismatches = 0, card_pixels = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned long expected = known(x);
        const int i = x - ox, j = y - oy;
        if (i >= 0 && j >= 0 && i < w && j < h) {
          const auto [pixel, card] = want(i, j, x);
          expected = pixel;
          card_pixels += card;
        }
        const unsigned long got = px[grid_index(x, y, width)];
        if (got != expected && ++mismatches <= 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " != " << expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(card_pixels, 0);
  }

  GC gc = nullptr;
  Pixmap pixmap = 0;
  Window window = 0;
  const Srgb top{240, 240, 250}, bottom{20, 30, 40}, border{255, 0, 0};
};

}  // namespace

TEST_F(CardX11, ComposedOverAPixmap) {
  make_pixmap();
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, 40, 30, 140, 100, 12, top, bottom, border, 1.0, nullptr));
  expect_composed(read(pixmap), xf::card_spec_for(100, 70, 12, top, bottom, border, 1.0, nullptr), 40, 30);
}

TEST_F(CardX11, ComposedOverAMappedWindow) {
  ASSERT_NO_FATAL_FAILURE(make_mapped_window());
  ASSERT_TRUE(xf::draw_card(d, window, gc, 50, 40, 130, 90, 40, top, bottom, border, 0.5, nullptr));
  const CardSpec spec = xf::card_spec_for(80, 50, 40, top, bottom, border, 0.5, nullptr);
  EXPECT_EQ(spec.radius, 25);  // a pill
  expect_composed(read(window), spec, 50, 40);
}

// A viewable window reaching past the right edge of the screen: X refuses
// to read the part off the screen (BadMatch), so the card is rendered
// opaque over its backdrop and put whole, clipped by the server. The
// Windows layer reads windows from their buffers, which hold the part off
// the screen as well: there the read succeeds and the card is composed.
TEST_F(CardX11, UnreadableBackgroundOfAMappedWindowGetsTheOpaqueCard) {
  constexpr int kShown = 100;  // columns on the screen
  window = XCreateSimpleWindow(d, BXXRootWindow(d, screen), BXXDisplayWidth(d, screen) - kShown, 480, kW, kH, 0, 0,
                               BXXBlackPixel(d, screen));
  XSelectInput(d, window, ExposureMask);
  ASSERT_TRUE(bx_test::map_and_wait(d, window)) << "the window was never exposed";
  paint_known(window);
  // Straddling the screen edge and the window's top edge.
  const int x0 = 40, y0 = -10, x1 = 140, y1 = 60;
  const CardSpec spec = xf::card_spec_for(x1 - x0, y1 - y0, 12, top, bottom, border, 1.0, nullptr);
#ifndef _WIN32
  const unsigned long errors = bx_native_error_count();
#endif
  ASSERT_TRUE(xf::draw_card(d, window, gc, x0, y0, x1, y1, 12, top, bottom, border, 1.0, nullptr));
  const std::vector<unsigned long> px = read(window, kShown);
#ifdef _WIN32
  expect_composed(px, spec, x0, y0, kShown);
#else
  EXPECT_EQ(bx_native_error_count(), errors + 1);
  EXPECT_EQ(bx_native_last_error(), BadMatch);
  expect_opaque(px, spec, x0, y0, kShown);
#endif
}

TEST_F(CardX11, PartlyOutsideIsClippedToTheDrawable) {
  make_pixmap();
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, -30, 110, 60, 170, 8, top, bottom, border, 1.0, nullptr));
  expect_composed(read(pixmap), xf::card_spec_for(90, 60, 8, top, bottom, border, 1.0, nullptr), -30, 110);
}

TEST_F(CardX11, WhollyOutsideDrawsNothingButIsCached) {
  make_pixmap();
  const CardSpec spec = xf::card_spec_for(60, 40, 8, top, bottom, {1, 2, 3}, 1.0, nullptr);
  xf::card_cache().erase(spec);
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, kW + 30, 10, kW + 90, 50, 8, top, bottom, {1, 2, 3}, 1.0, nullptr));
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, 10, -80, 70, -40, 8, top, bottom, {1, 2, 3}, 1.0, nullptr));
  EXPECT_EQ(xf::card_cache().count(spec), 1u);
  const std::vector<unsigned long> px = read(pixmap);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) ASSERT_EQ(px[grid_index(x, y, kW)], known(x)) << x << "," << y;
}

TEST_F(CardX11, TooSmallDeclinesAndDrawsNothing) {
  make_pixmap();
  EXPECT_FALSE(xf::draw_card(d, pixmap, gc, 10, 10, 12, 60, 4, top, bottom, border, 1.0, nullptr));
  EXPECT_FALSE(xf::draw_card(d, pixmap, gc, 10, 10, 60, 12, 4, top, bottom, border, 1.0, nullptr));
  EXPECT_TRUE(xf::draw_card(d, pixmap, gc, 10, 10, 13, 13, 4, top, bottom, border, 0.0, nullptr));
  const std::vector<unsigned long> px = read(pixmap);
  EXPECT_EQ(px[20 * kW + 11], known(11));
  EXPECT_NE(px[11 * kW + 11], known(11));  // the 3 x 3 card is there
}

TEST_F(CardX11, SecondPositionRendersNothingNew) {
  make_pixmap();
  const Srgb unique{7, 77, 177};
  const CardSpec spec = xf::card_spec_for(50, 30, 6, unique, bottom, border, 1.0, nullptr);
  xf::card_cache().erase(spec);
  const std::size_t before = xf::card_cache().size();
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, 10, 10, 60, 40, 6, unique, bottom, border, 1.0, nullptr));
  ASSERT_EQ(xf::card_cache().size(), before + 1);
  const std::uint32_t* pixels = xf::card_cache().at(spec).argb.data();
  ASSERT_TRUE(xf::draw_card(d, pixmap, gc, 120, 90, 170, 120, 6, unique, bottom, border, 1.0, nullptr));
  EXPECT_EQ(xf::card_cache().size(), before + 1);
  EXPECT_EQ(xf::card_cache().at(spec).argb.data(), pixels);
}

TEST_F(CardX11, BadDrawableDeclines) {
  EXPECT_FALSE(xf::draw_card(d, 0x7ffffff0ul, gc, 10, 10, 60, 40, 6, top, bottom, border, 1.0, nullptr));
}
