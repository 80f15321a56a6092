// The caches against a real X server: what reaches the server, and when.
#include "x11_test_env.h"

#include "styles.h"
#include "text_fit.h"

#include <cstdlib>
#include <string>

using bx_test::CountingCalls;

namespace {

// Compares counts of intercepted Xlib calls with the contents of the cache maps, to tell a request
// answered from a cache from one that reached the X server. The maps outlive a single test, so the
// tests erase the keys they depend on or compare sizes before and after. The fixture sets the
// caching switch to 0 on both sides of a test, because one test puts it back to undecided (-1) and
// lets the environment settle it.
class CacheX11 : public bx_test::CountingX11Test {
 protected:
  void SetUp() override {
    CountingX11Test::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be asked for here before going on.
    if (HasFatalFailure()) return;
    xf::no_cache() = 0;  // caching on, whatever the environment says
  }
  void TearDown() override {
    xf::no_cache() = 0;
    CountingX11Test::TearDown();
  }
};

}  // namespace

TEST_F(CacheX11, ColourIsAllocatedOnceAndGivesTheTrueColorPixel) {
  const unsigned long pixel = xf::alloc_color_cached(d, screen, 0x12, 0x34, 0x56);
  EXPECT_EQ(pixel, 0x123456ul);
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 0x12, 0x34, 0x56), pixel);
  // Only the low 8 bits count: this is the same colour and the same key.
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 0x112, 0x234, 0x356), pixel);
  // Three requests, one allocation: 0x112, 0x234 and 0x356 lose their high bits before the lookup
  // and so find the first entry.
  EXPECT_EQ(CountingCalls::alloc_color, 1);
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 0x12, 0x34, 0x57), 0x123457ul);
  EXPECT_EQ(CountingCalls::alloc_color, 2);
  EXPECT_EQ(xf::color_cache().count({d, screen, 0x123456u}), 1u);
}

// A TrueColor server never refuses a colour, so the refusal is injected.
TEST_F(CacheX11, RefusedColourGivesBlackAndIsRetried) {
  xf::color_cache().erase({d, screen, 0x010203u});  // a style test registers this colour
  CountingCalls::fail_alloc = true;
  // Asked twice because a refusal is not stored: the second pass must reach the server again,
  // hence two allocations and no entry.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(xf::alloc_color_cached(d, screen, 1, 2, 3), BXXBlackPixel(d, screen));
  EXPECT_EQ(CountingCalls::alloc_color, 2);
  EXPECT_EQ(xf::color_cache().count({d, screen, 0x010203u}), 0u);
  CountingCalls::fail_alloc = false;
  EXPECT_EQ(xf::alloc_color_cached(d, screen, 1, 2, 3), 0x010203ul);
  EXPECT_EQ(CountingCalls::alloc_color, 3);
}

TEST_F(CacheX11, FontIsLoadedOnceAndMissingFontsAreRetried) {
  xf::font_cache().erase({d, "fixed"});  // other tests of this executable load it too
  XFontStruct* fixed = xf::load_font_cached(d, "fixed");
  ASSERT_NE(fixed, nullptr) << "the X server has no \"fixed\" font (xfonts-base)";
  EXPECT_EQ(xf::load_font_cached(d, "fixed"), fixed);
  EXPECT_EQ(CountingCalls::load_font, 1);
  EXPECT_EQ(xf::font_cache().at({d, "fixed"}), fixed);

  for (int i = 0; i < 2; ++i) EXPECT_EQ(xf::load_font_cached(d, bx_test::kMissingFont), nullptr);
  // One load for "fixed" and one for each of the two failed tries, since a null result is not
  // kept.
  EXPECT_EQ(CountingCalls::load_font, 3);
  EXPECT_EQ(xf::font_cache().count({d, bx_test::kMissingFont}), 0u);

  // An empty name gives null without asking the server, so the count stays at 3.
  EXPECT_EQ(xf::load_font_cached(d, ""), nullptr);
  EXPECT_EQ(CountingCalls::load_font, 3);
}

TEST_F(CacheX11, WidthIsMeasuredOnceAndKeyedByFontIdAndText) {
  XFontStruct* fixed = xf::load_font_cached(d, "fixed");
  ASSERT_NE(fixed, nullptr);
  const std::string text = "width\xc3\xa9 test";
  const int width = xf::text_width_cached(fixed, text);
  EXPECT_EQ(width, XTextWidth(fixed, text.data(), static_cast<int>(text.size())));
  EXPECT_GT(width, 0);
  EXPECT_EQ(xf::text_width_cached(fixed, text), width);
  EXPECT_EQ(CountingCalls::text_width, 1);
  // The key is the font id in decimal, a zero byte, then the text. Without the separator, font 12
  // with "3a" and font 123 with "a" would share a key.
  std::string key = std::to_string(fixed->fid);
  key.push_back('\0');
  key += text;
  ASSERT_EQ(xf::text_width_cache().count(key), 1u);
  EXPECT_EQ(xf::text_width_cache().at(key), width);
}

TEST_F(CacheX11, WidthCacheEmptiesItselfPastItsBound) {
  XFontStruct* fixed = xf::load_font_cached(d, "fixed");
  ASSERT_NE(fixed, nullptr);
  xf::text_width_cache().clear();
  // The bound is tested when a new text comes in. The 8193rd finds 8192 entries and is still
  // added; the next new text finds 8193, empties the map and is stored alone.
  for (int i = 0; i < 8193; ++i) xf::text_width_cached(fixed, std::to_string(i) + "t");
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  xf::text_width_cached(fixed, "0t");  // a hit does not insert
  EXPECT_EQ(xf::text_width_cache().size(), 8193u);
  xf::text_width_cached(fixed, "new text");
  EXPECT_EQ(xf::text_width_cache().size(), 1u);
  std::string key = std::to_string(fixed->fid);
  key.push_back('\0');
  key += "new text";
  EXPECT_EQ(xf::text_width_cache().count(key), 1u);
}

// The switch is decided by the first request that needs it and then kept.
TEST_F(CacheX11, NoCacheFromEnvironmentIsDecidedOnce) {
  XFontStruct* fixed = xf::load_font_cached(d, "fixed");
  ASSERT_NE(fixed, nullptr);
  xf::color_cache().erase({d, screen, 0x070809u});  // a style test registers this colour
  const std::size_t colours = xf::color_cache().size();
  const std::size_t widths = xf::text_width_cache().size();
  // The load above is a hit or a miss depending on which tests ran before, so counting starts
  // again here.
  CountingCalls::load_font = 0;

  xf::no_cache() = -1;
  bx_test_set_env("BREVIX_NO_CACHE", "on");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(xf::alloc_color_cached(d, screen, 7, 8, 9), 0x070809ul);
    EXPECT_EQ(xf::load_font_cached(d, "fixed") != nullptr, true);
    xf::text_width_cached(fixed, "uncached text");
  }
  EXPECT_EQ(xf::no_cache(), 1);
  bx_test_set_env("BREVIX_NO_CACHE", "0");  // too late: the decision stands
  xf::alloc_color_cached(d, screen, 7, 8, 9);
  bx_test_set_env("BREVIX_NO_CACHE", nullptr);

  // Two allocations from the loop and one after the variable changed to "0", which no longer
  // matters. Nothing was stored either, as the unchanged sizes show.
  EXPECT_EQ(CountingCalls::alloc_color, 3);
  EXPECT_EQ(CountingCalls::load_font, 2);
  EXPECT_EQ(CountingCalls::text_width, 2);
  EXPECT_EQ(xf::color_cache().size(), colours);
  EXPECT_EQ(xf::text_width_cache().size(), widths);

  xf::no_cache() = -1;
  bx_test_set_env("BREVIX_NO_CACHE", "ON");
  xf::alloc_color_cached(d, screen, 7, 8, 9);
  xf::alloc_color_cached(d, screen, 7, 8, 9);
  bx_test_set_env("BREVIX_NO_CACHE", nullptr);
  EXPECT_EQ(xf::no_cache(), 0);
  // "ON" leaves caching on, so the first of the two requests allocates and stores, and the second
  // is a hit: 3 + 1.
  EXPECT_EQ(CountingCalls::alloc_color, 4);
}

TEST_F(CacheX11, FitTextMeasuresInTheStylesFont) {
  SStyle style;
  style.font = xf::load_font_cached(d, "fixed");
  ASSERT_NE(style.font, nullptr);
  const int glyph = XTextWidth(style.font, "m", 1);  // "fixed" is monospaced
  ASSERT_GT(glyph, 0);
  EXPECT_EQ(xf::fit_text(style, "abcdef", 6 * glyph), "abcdef");
  EXPECT_EQ(xf::fit_text(style, "abcdef", 5 * glyph), "ab...");
  // One pixel short of three glyphs the ellipsis no longer fits, so the text is cut without one,
  // to the two letters that do.
  EXPECT_EQ(xf::fit_text(style, "abcdef", 3 * glyph - 1), "ab");
}
