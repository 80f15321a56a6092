// Style resolution over a registry filled by hand: no display involved.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "styles.h"

namespace {

// The radius doubles as a tag that tells apart styles sharing a name; colours and font keep the
// defaults of SStyle.
SStyle named(const std::string& name, int radius) {
  SStyle s;
  s.name = name;
  s.radius = radius;
  s.valid = true;
  return s;
}

// The fallback is not all zeros: its border is 1 wide, and valid is false so callers can tell it
// from a registered style.
void expect_empty_fallback(const SStyle& s) {
  EXPECT_FALSE(s.valid);
  EXPECT_EQ(s.font, nullptr);
  EXPECT_EQ(s.border_width, 1);
  EXPECT_EQ(s.radius, 0);
  EXPECT_EQ(s.name, "");
  for (const Srgb& c : {s.bg, s.bg_active, s.border, s.fg}) EXPECT_EQ(c, (Srgb{0, 0, 0}));
  for (unsigned long p : {s.bg_pixel, s.bg_active_pixel, s.border_pixel, s.fg_pixel}) EXPECT_EQ(p, 0u);
}

}  // namespace

TEST(StyleResolve, EmptyRegistryGivesTheFallbackStyle) {
  SStyle_Manager m;
  expect_empty_fallback(m.resolve(""));
  expect_empty_fallback(m.resolve("default"));
  // With no styles, index 3 has nothing to point at, so resolve must not index the list.
  m.current = 3;
  expect_empty_fallback(m.resolve(""));
}

TEST(StyleResolve, StaleCurrentIsResetToFirst) {
  SStyle_Manager m;
  m.styles = {named("default", 1), named("dark", 2)};
  // Two styles make 0 and 1 the usable indexes: 5 is far beyond, 2 is just past the end, -1 is
  // below.
  for (int stale : {5, 2, -1}) {
    m.current = stale;
    EXPECT_EQ(m.resolve("").name, "default");
    EXPECT_EQ(m.current, 0);
  }
  m.current = 1;
  EXPECT_EQ(m.resolve("").name, "dark");
  EXPECT_EQ(m.current, 1);
}

TEST(StyleResolve, UnknownNameActsLikeEmptyName) {
  SStyle_Manager m;
  m.styles = {named("default", 1), named("dark", 2)};
  m.current = 1;
  EXPECT_EQ(m.resolve("nope").name, "dark");
  EXPECT_EQ(m.resolve("Dark").name, "dark");  // names are case-sensitive: this is the current style
  // Two fallbacks chain here: the unknown name defers to current, and 7 is out of range, so index
  // 0 answers.
  m.current = 7;
  EXPECT_EQ(m.resolve("nope").name, "default");
  EXPECT_EQ(m.current, 0);
}

TEST(StyleResolve, FirstOfDuplicateNamesWins) {
  SStyle_Manager m;
  m.styles = {named("dark", 1), named("default", 2), named("default", 3)};
  EXPECT_EQ(m.resolve("default").radius, 2);
  m.use_style("default");
  EXPECT_EQ(m.current, 1);
  // A miss keeps the selection at 1 instead of resetting it to 0.
  m.use_style("missing");
  EXPECT_EQ(m.current, 1);
  m.use_style("dark");
  EXPECT_EQ(m.current, 0);
}

TEST(StyleResolve, HandsOutCopies) {
  SStyle_Manager m;
  m.styles = {named("default", 4)};
  SStyle copy = m.resolve("default");
  copy.fg = Srgb{9, 9, 9};
  copy.radius = 99;
  EXPECT_EQ(m.styles[0].radius, 4);
  EXPECT_EQ(m.styles[0].fg, (Srgb{0, 0, 0}));
}
