// The card renderers' numbers, the key hash and the card cache, without a
// display. Expected values were worked out by hand from the formulas.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "cards.h"
#include "design.h"
#include "grid_index.h"

#include <cstdint>
#include <vector>

namespace {

// Pins the card renderers, the hash of a card's specification and the card cache to exact numbers.
// A test fills a specification through plain or derives it from the design with card_spec_for,
// renders it, and reads pixels through at in coordinates relative to the card's rectangle, so that
// negative ones fall in the margin. The same specification is the cache's key, which is why the
// cache test makes new entries by changing a colour. plain leaves shadow_alpha at its default,
// which draws no shadow, until a test sets it.
CardSpec plain(int w, int h, int radius, int border_width) {
  CardSpec s;
  s.width = w;
  s.height = h;
  s.radius = radius;
  s.border_width = border_width;
  s.shadow_dy = 6;
  s.shadow_blur = 16;
  s.top = s.bottom = {100, 100, 100};
  s.border = {200, 200, 200};
  s.backdrop = {100, 150, 200};
  return s;
}

// width is that of the whole image, margins included, not the card's. x and y must lie between
// -pad and the card's size plus pad less one, because the index is not checked.
std::uint32_t at(const std::vector<std::uint32_t>& img, int width, const CardSpec& spec, int x, int y) {
  const int pad = xf::card_pad(spec);
  return img[grid_index(x + pad, y + pad, width)];
}

}  // namespace

TEST(CardRender, SizeAndPad) {
  CardSpec s = plain(30, 20, 4, 1);
  int w = 0, h = 0;
  std::vector<std::uint32_t> img = xf::render_card_rgba(s, w, h);
  EXPECT_EQ(xf::card_pad(s), 2);
  // The margin counts on both sides: 30 + 2 * 2 = 34 and 20 + 2 * 2 = 24.
  EXPECT_EQ(w, 34);
  EXPECT_EQ(h, 24);
  EXPECT_EQ(img.size(), 34u * 24u);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w); ++i)
    EXPECT_EQ(img[i], 0u) << "no shadow pixels in the margin, column " << i;

  s.shadow_alpha = 0.225;
  // 24 is the offset 6 plus the blur 16 plus the 2 pixels a card without a shadow has.
  EXPECT_EQ(xf::card_pad(s), 24);
  s.shadow_dy = -6;  // the margin holds a shadow above as well as below
  EXPECT_EQ(xf::card_pad(s), 24);
  img = xf::render_card_rgba(s, w, h);
  EXPECT_EQ(w, 78);
  EXPECT_EQ(h, 68);
}

TEST(CardRender, InteriorTakesTheRowColourOpaque) {
  CardSpec s = plain(20, 11, 3, 1);
  s.top = {100, 0, 10};
  s.bottom = {200, 50, 10};
  int w = 0, h = 0;
  const std::vector<std::uint32_t> img = xf::render_card_rgba(s, w, h);
  // Eleven rows make ten steps, so row 5 is t = 5 / 10. The samples lie inside the one-pixel
  // border, where its colour has no part.
  EXPECT_EQ(at(img, w, s, 10, 5), 0xFF96190Au);  // t = 0.5: 150, 25, 10
  EXPECT_EQ(at(img, w, s, 10, 2), 0xFF780A0Au);  // t = 0.2: 120, 10, 10
  const std::vector<std::uint32_t> opaque = xf::render_card(s, w, h);
  EXPECT_EQ(at(opaque, w, s, 10, 5), 0x0096190Au);
}

TEST(CardRender, AntialiasedEdgeAndBorderBand) {
  const CardSpec s = plain(10, 10, 4, 1);
  int w = 0, h = 0;
  const std::vector<std::uint32_t> img = xf::render_card_rgba(s, w, h);
  // Corner pixel (1, 1): distance -0.4645, coverage 0.9645, half way into the band.
  EXPECT_EQ(at(img, w, s, 1, 1), 0xF69A9A9Au);
  // The pixel's centre is 4.95 from the corner's centre at (4, 4), so 0.95 outside the radius of
  // 4, and coverage is 0. On the straight edge the centre is 0.5 inside: full coverage, and half
  // way from 100 to 200.
  EXPECT_EQ(at(img, w, s, 0, 0), 0u);           // outside the rounded corner
  EXPECT_EQ(at(img, w, s, 0, 5), 0xFF969696u);  // straight edge: 150, opaque
  EXPECT_EQ(at(img, w, s, -1, 5), 0u);
}

TEST(CardRender, ShadowUnderAndBesideTheCard) {
  CardSpec s = plain(40, 40, 0, 1);
  s.shadow_alpha = 0.5;
  int w = 0, h = 0;
  std::vector<std::uint32_t> img = xf::render_card_rgba(s, w, h);
  // 0.4387 * 255 = 111.9, rounded to 112.
  EXPECT_EQ(at(img, w, s, 20, 41), 112u << 24);  // black at 0.4387 opacity
  EXPECT_EQ(at(img, w, s, -24, -24), 0u);

  // Shadow behind an antialiased corner: composed with straight alpha.
  s.radius = 10;
  img = xf::render_card_rgba(s, w, h);
  // The card covers about 0.575 of this pixel and the shadow adds to the rest, giving alpha 190 /
  // 255 = 0.745. The colour is divided by that alpha: 192 * 0.575 / 0.745 is about 148, or 0x94.
  EXPECT_EQ(at(img, w, s, 36, 37), 0xBE949494u);
  // This centre is 10.6 from the corner's centre, past the radius of 10, so the shadow alone is
  // left.
  EXPECT_EQ(at(img, w, s, 2, 37), 91u << 24);
}

TEST(CardRender, OpaqueRendererShadesTheBackdrop) {
  CardSpec s = plain(40, 40, 0, 1);
  s.shadow_alpha = 0.5;
  int w = 0, h = 0;
  const std::vector<std::uint32_t> img = xf::render_card(s, w, h);
  // 1 - 0.4387 = 0.5613 of the backdrop remains: 56, 84 and 112.
  EXPECT_EQ(at(img, w, s, 20, 41), 0x00385470u);    // 100, 150, 200 darkened by 0.4387
  EXPECT_EQ(at(img, w, s, -24, -24), 0x006496C8u);  // the backdrop itself
  EXPECT_EQ(at(img, w, s, 0, 20), 0x00969696u);     // edge pixel, full coverage
  for (std::uint32_t word : img) EXPECT_EQ(word >> 24, 0u);
}

TEST(CardRender, HeightOneUsesTheTopColour) {
  CardSpec s = plain(6, 1, 0, 0);
  s.top = {10, 20, 30};
  s.bottom = {200, 200, 200};
  int w = 0, h = 0;
  // With a single row, height - 1 is 0 and cannot divide the row number; the top colour is
  // expected instead.
  const std::vector<std::uint32_t> img = xf::render_card_rgba(s, w, h);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(at(img, w, s, 2, 0), 0xFF0A141Eu);
  s.height = 2;
  const std::vector<std::uint32_t> two = xf::render_card_rgba(s, w, h);
  EXPECT_EQ(at(two, w, s, 2, 1), 0xFFC8C8C8u);  // with two rows the second is the bottom colour
}

TEST(CardSpecFor, DesignValuesPillRadiusAndBackdrop) {
  const xf::Design& design = xf::design_ref();
  const CardSpec s = xf::card_spec_for(40, 20, 100, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 0.5, nullptr);
  // The requested 100 is limited to half the shorter side, 20 / 2.
  EXPECT_EQ(s.radius, 10);
  EXPECT_EQ(s.border_width, design.card_border);
  EXPECT_EQ(s.shadow_dy, design.shadow_offset);
  EXPECT_EQ(s.shadow_blur, design.shadow_blur);
  EXPECT_DOUBLE_EQ(s.shadow_alpha, 0.5 * design.shadow_strength);
  EXPECT_EQ(s.backdrop, design.card_bg);
  const Srgb mine{9, 8, 7};
  EXPECT_EQ(xf::card_spec_for(41, 21, 3, {}, {}, {}, 0, &mine).backdrop, mine);
  EXPECT_EQ(xf::card_spec_for(41, 21, 3, {}, {}, {}, 0, &mine).radius, 3);
  EXPECT_EQ(xf::card_spec_for(41, 21, 30, {}, {}, {}, 0, &mine).radius, 10);  // integer halving
}

TEST(CardSpecFor, DefaultDesignGivesTheDocumentedShadow) {
  // Fatal, because the 0.225 below is 0.5 * 0.45 and means nothing for another strength.
  ASSERT_DOUBLE_EQ(xf::design_ref().shadow_strength, 0.45);
  const CardSpec s = xf::card_spec_for(40, 20, 4, {}, {}, {}, 0.5, nullptr);
  EXPECT_DOUBLE_EQ(s.shadow_alpha, 0.225);
  EXPECT_EQ(xf::card_pad(s), 24);
}

TEST(CardKeyHash, FnvOverElevenWords) {
  CardSpec s;
  s.width = 10;
  s.height = 20;
  s.radius = 3;
  s.border_width = 1;
  s.shadow_dy = 6;
  s.shadow_blur = 16;
  s.top = {1, 2, 3};
  s.bottom = {4, 5, 6};
  s.border = {7, 8, 9};
  s.backdrop = {10, 11, 12};
  // The constant depends on the order and width of the hashed words, so changing either in the
  // hash changes it.
  EXPECT_EQ(CardKeyHash()(s), static_cast<std::size_t>(2880971439421430147ull));
  CardSpec neg = s;
  neg.radius = -3;
  neg.shadow_dy = -6;  // sign-extended to 64 bits
  EXPECT_EQ(CardKeyHash()(neg), static_cast<std::size_t>(6412647004279945301ull));
  CardSpec shadowed = s;
  shadowed.shadow_alpha = 0.225;
  EXPECT_NE(CardKeyHash()(shadowed), CardKeyHash()(s));
  // Equality has to see the shadow's alpha, or the cache would hand a card the image of one with a
  // different shadow.
  EXPECT_FALSE(shadowed == s);
  EXPECT_TRUE(CardSpec(s) == s);
}

TEST(BlendCardPixel, IntegerBlendOverTheBackground) {
  EXPECT_EQ(xf::blend_card_pixel(0xFF123456u, 0xABCDEFu), 0x123456u);
  EXPECT_EQ(xf::blend_card_pixel(0x00123456u, 0xFFABCDEFu), 0xABCDEFu);  // top byte cleared
  // a = 128: (200 * 128 + 100 * 127) / 255 = 150, (0 + 255 * 127) / 255 = 127, (10 * 128) / 255 = 5
  EXPECT_EQ(xf::blend_card_pixel(0x80C8000Au, 0x64FF00u), 0x967F05u);
  // The smallest alpha still shows: 255 * 1 / 255 = 1 in each channel.
  EXPECT_EQ(xf::blend_card_pixel(0x01FFFFFFu, 0x000000u), 0x010101u);
}

TEST(CardCache, SecondPositionHitsAndFullCacheEmpties) {
  xf::card_cache().clear();
  // Two rectangles of one size at different places give one key.
  const CardSpec a = xf::card_spec_for(50, 30, 8, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 1.0, nullptr);
  // Kept as a reference so that a hit can be told by its address. It must stay valid while entries
  // are added, and is not to be used after the insertion at the end, which empties the cache.
  const CachedCard& first = xf::cached_card(a);
  EXPECT_EQ(first.pad, 24);
  EXPECT_EQ(first.width, 98);
  EXPECT_EQ(first.height, 78);
  const CachedCard& second =
      xf::cached_card(xf::card_spec_for(50, 30, 8, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, 1.0, nullptr));
  EXPECT_EQ(&second, &first);
  EXPECT_EQ(xf::card_cache().size(), 1u);

  CardSpec small = plain(3, 3, 0, 1);
  for (int i = 1; i < 1025; ++i) {
    // The counter is split over red and green to give 1024 different keys: i = 300 becomes {44, 1,
    // 0}. With the first card that makes 1025.
    small.top = {i & 0xFF, i >> 8, 0};
    xf::cached_card(small);
  }
  ASSERT_EQ(xf::card_cache().size(), 1025u);
  EXPECT_EQ(&xf::cached_card(a), &first);  // a hit does not empty it
  EXPECT_EQ(xf::card_cache().size(), 1025u);
  // Blue was 0 in the loop, so this key is new. The miss finds more than 1024 entries, empties the
  // cache and stores just this card.
  small.top = {0, 0, 99};
  xf::cached_card(small);
  ASSERT_EQ(xf::card_cache().size(), 1u);
  EXPECT_EQ(xf::card_cache().count(small), 1u);
}
