// Text fitting, the width rule without a font and the caching switch's
// values: nothing here needs a display.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "caches.h"
#include "styles.h"
#include "text_fit.h"

#include <string>

TEST(TextWidth, WithoutFontIsEightPixelsPerByte) {
  EXPECT_EQ(xf::text_width_cached(nullptr, ""), 0);
  EXPECT_EQ(xf::text_width_cached(nullptr, "abc"), 24);
  EXPECT_EQ(xf::text_width_cached(nullptr, std::string("a\0b", 3)), 24);
  EXPECT_EQ(xf::text_width_cached(nullptr, "\xc3\xa9"), 16);  // bytes, not characters
  EXPECT_TRUE(xf::text_width_cache().empty());
}

TEST(FitText, WithoutFont) {
  const SStyle no_font;  // the empty fallback style: no font, 8 pixels a byte
  struct Case {
    std::string text;
    int max_width;
    std::string expected;
  };
  const Case cases[] = {
      {"abcdef", 0, ""},        {"abcdef", -5, ""},    {"", 0, ""}, {"", 10, ""},
      {"abcdef", 48, "abcdef"},                         // exactly as wide as allowed
      {"abcdef", 47, "ab..."},                          // "abc..." would be 48 pixels
      {"abcdef", 40, "ab..."},                          // 5 bytes, 40 pixels
      {"abcdef", 39, "a..."},   {"abcdef", 24, "..."},  // nothing of the text fits beside the ellipsis
      {"abcdef", 31, "..."},    {"abcdef", 23, "ab"},   // below the ellipsis: no ellipsis at all
      {"abcdef", 20, "ab"},     {"abcdef", 7, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(xf::fit_text(no_font, c.text, c.max_width), c.expected) << c.text << " in " << c.max_width;
}

TEST(NoCache, OnlyExactOneOrOnSwitchesCachingOff) {
  EXPECT_TRUE(xf::no_cache_value("1"));
  EXPECT_TRUE(xf::no_cache_value("on"));
  for (const char* value : {"", "0", "off", "ON", "On", "true", "yes", " 1", "1 ", "on ", " on", "11", "01"})
    EXPECT_FALSE(xf::no_cache_value(value)) << '"' << value << '"';
  EXPECT_FALSE(xf::no_cache_value(nullptr));
}

TEST(PackRgb, KeepsLowEightBitsOfEachComponent) {
  EXPECT_EQ(xf::pack_rgb(0x12, 0x34, 0x56), 0x123456u);
  EXPECT_EQ(xf::pack_rgb(0x1FF, -1, 256), 0xFFFF00u);
}
