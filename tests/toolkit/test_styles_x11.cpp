// Registering styles against a real X server: pixels and font fallbacks.
#include "design.h"
#include "x11_test_env.h"

#include "styles.h"
#include "cards.h"
#include "surfaces.h"
#include "text_fit.h"

#include <string>

using bx_test::CountingCalls;

namespace {

class StyleX11 : public bx_test::CountingX11Test {
 protected:
  void SetUp() override {
    CountingX11Test::SetUp();
    if (HasFatalFailure()) return;
    xf::no_cache() = 0;
    m.display = d;
    m.screen = screen;
  }
  void add(const std::string& name, const std::string& font) {
    m.add_style_ex(name, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {250, 251, 252}, 6, 2, font);
  }
  SStyle_Manager m;
};

}  // namespace

TEST_F(StyleX11, AddStyleAllocatesFourPixelsAndLoadsTheFont) {
  add("default", "fixed");
  ASSERT_EQ(m.styles.size(), 1u);
  const SStyle& s = m.styles[0];
  EXPECT_EQ(s.bg_pixel, 0x010203ul);
  EXPECT_EQ(s.bg_active_pixel, 0x040506ul);
  EXPECT_EQ(s.border_pixel, 0x070809ul);
  EXPECT_EQ(s.fg_pixel, 0xfafbfcul);
  EXPECT_EQ(s.fg, (Srgb{250, 251, 252}));
  EXPECT_TRUE(s.valid);
  EXPECT_EQ(s.radius, 6);
  EXPECT_EQ(s.border_width, 2);
  EXPECT_EQ(s.name, "default");
  EXPECT_EQ(s.font, xf::load_font_cached(d, "fixed"));
  // A second style with the same colours and font asks the server nothing.
  const int allocs = CountingCalls::alloc_color, loads = CountingCalls::load_font;
  add("dark", "fixed");
  EXPECT_EQ(CountingCalls::alloc_color, allocs);
  EXPECT_EQ(CountingCalls::load_font, loads);
  EXPECT_EQ(m.resolve("dark").name, "dark");
}

TEST_F(StyleX11, MissingOrEmptyFontFallsBackToFixed) {
  XFontStruct* fixed = xf::load_font_cached(d, "fixed");
  ASSERT_NE(fixed, nullptr);
  testing::internal::CaptureStdout();
  add("a", bx_test::kMissingFont);
  add("b", "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(m.styles.size(), 2u);
  EXPECT_EQ(m.styles[0].font, fixed);
  EXPECT_EQ(m.styles[1].font, fixed);
}

// The server always has "fixed", so the missing fonts are injected.
TEST_F(StyleX11, NoLoadableFontPrintsOneLineAndRegistersNothing) {
  CountingCalls::fail_load = true;
  xf::no_cache() = 1;  // the cache would otherwise answer "fixed" itself
  testing::internal::CaptureStdout();
  add("x", "-misc-fixed-medium-r-normal--13-*");
  add("y", "");
  const std::string out = testing::internal::GetCapturedStdout();
  xf::no_cache() = 0;
  EXPECT_EQ(out,
            "Failed to load any font (tried: -misc-fixed-medium-r-normal--13-*, fixed, helvetica)\n"
            "Failed to load any font (tried: fixed, helvetica)\n");
  EXPECT_TRUE(m.styles.empty());
  EXPECT_EQ(CountingCalls::load_font, 5);  // three names, then the two fallbacks
}

TEST_F(StyleX11, RefusedColoursStillRegisterWithBlackPixels) {
  CountingCalls::fail_alloc = true;
  xf::no_cache() = 1;
  add("refused", "fixed");
  xf::no_cache() = 0;
  ASSERT_EQ(m.styles.size(), 1u);
  const SStyle& s = m.styles[0];
  const unsigned long black = BXXBlackPixel(d, screen);
  for (unsigned long p : {s.bg_pixel, s.bg_active_pixel, s.border_pixel, s.fg_pixel}) EXPECT_EQ(p, black);
  EXPECT_EQ(s.bg, (Srgb{1, 2, 3}));
  EXPECT_EQ(s.fg, (Srgb{250, 251, 252}));
  EXPECT_TRUE(s.valid);
}

// What a widget does on every redraw: resolve its style, measure and fit
// its texts, paint its surfaces. Once warm, none of it reaches the server
// through the caches, and no card is rendered again.
TEST_F(StyleX11, WarmRedrawMakesNoCacheRequestsAndRendersNoCard) {
  add("default", "fixed");
  m.use_style("default");
  const Pixmap p =
      XCreatePixmap(d, BXXRootWindow(d, screen), 200, 100, static_cast<unsigned>(BXXDefaultDepth(d, screen)));
  GC gc = XCreateGC(d, p, 0, nullptr);
  const xf::Design saved = xf::design_ref();
  xf::design_ref().enabled = true;
  auto redraw = [&] {
    const SStyle s = m.resolve("");
    for (const char* text : {"PID", "THREAD", "%CPU", "kworker/0:1-events"}) xf::text_width_cached(s.font, text);
    xf::fit_text(s, "a caption far too long for its button", 120);
    xf::draw_polished(d, p, gc, s, 10, 10, 190, 90);
    xf::draw_polished_control(d, p, gc, s, 20, 20, 110, 48);
  };
  redraw();
  const int allocs = CountingCalls::alloc_color, loads = CountingCalls::load_font;
  const int widths = CountingCalls::text_width;
  const std::size_t cards = xf::card_cache().size();
  EXPECT_GT(widths, 0);
  redraw();
  EXPECT_EQ(CountingCalls::alloc_color, allocs);
  EXPECT_EQ(CountingCalls::load_font, loads);
  EXPECT_EQ(CountingCalls::text_width, widths);
  EXPECT_EQ(xf::card_cache().size(), cards);
  xf::design_ref() = saved;
  XFreeGC(d, gc);
  XFreePixmap(d, p);
}
