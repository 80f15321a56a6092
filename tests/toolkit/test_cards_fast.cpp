// The row-at-a-time card renderers against the pixel-by-pixel general path:
// the same words for every kind of card, so the shortcuts change no pixel.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "cards.h"

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Requires render_card_rgba and render_card to return the same words as their each_pixel
// counterparts. A table of named shapes, turned into specifications by spec_of, aims at the
// special cases, and a sweep of 400 pseudo-random small cards looks for combinations the table
// lacks. Both go through expect_same_image, which compares sizes before words and stops at the
// first difference.
struct Case {
  const char* what;
  int width, height, radius, border_width, shadow_dy, shadow_blur;
  double shadow_alpha;
  Srgb top, bottom;
};

// Sets the fields directly, without the radius limit card_spec_for applies, so a table entry must
// itself keep the radius within half the shorter side.
CardSpec spec_of(const Case& c) {
  CardSpec s;
  s.width = c.width;
  s.height = c.height;
  s.radius = c.radius;
  s.border_width = c.border_width;
  s.shadow_dy = c.shadow_dy;
  s.shadow_blur = c.shadow_blur;
  s.shadow_alpha = c.shadow_alpha;
  s.top = c.top;
  s.bottom = c.bottom;
  s.border = {76, 86, 106};
  s.backdrop = {13, 17, 23};
  return s;
}

// Index and words of the first difference, for a readable failure.
void expect_same_image(const CardSpec& s, const char* what) {
  int fw = 0, fh = 0, gw = 0, gh = 0;
  const std::vector<std::uint32_t> fast = xf::render_card_rgba(s, fw, fh);
  const std::vector<std::uint32_t> general = xf::render_card_rgba_each_pixel(s, gw, gh);
  ASSERT_EQ(fw, gw) << what;
  ASSERT_EQ(fh, gh) << what;
  // Must be fatal: the loop below indexes both images by the size of the first.
  ASSERT_EQ(fast.size(), general.size()) << what;
  // Turns a word's index back into a position: with 34 columns, index 70 is column 2, row 2. The
  // opaque comparison reuses it.
  const std::size_t columns = static_cast<std::size_t>(fw);
  for (std::size_t i = 0; i < fast.size(); ++i)
    ASSERT_EQ(fast[i], general[i]) << what << ": rgba word at column " << i % columns << ", row " << i / columns;

  const std::vector<std::uint32_t> opaque = xf::render_card(s, fw, fh);
  const std::vector<std::uint32_t> opaque_general = xf::render_card_each_pixel(s, gw, gh);
  ASSERT_EQ(opaque.size(), opaque_general.size()) << what;
  for (std::size_t i = 0; i < opaque.size(); ++i)
    ASSERT_EQ(opaque[i], opaque_general[i])
        << what << ": opaque word at column " << i % columns << ", row " << i / columns;
}

const Srgb kTop{73, 79, 94}, kBottom{56, 63, 78};  // a themed surface's gradient

// After the name come width, height, radius, border width, shadow offset, blur and alpha. A
// 12-pixel border on a card 14 high overlaps from both sides and leaves no plain interior; the
// steep gradient has 256 rows for 256 greys, so row i is grey i.
const Case kCases[] = {
    {"list card, shadow", 920, 430, 18, 1, 6, 16, 0.45, kTop, kBottom},
    {"list card, half shadow", 920, 430, 18, 1, 6, 16, 0.225, kTop, kBottom},
    {"button", 160, 34, 8, 1, 6, 16, 0.45, kTop, kBottom},
    {"odd width and height", 91, 29, 8, 1, 6, 16, 0.45, kTop, kBottom},
    {"no shadow", 300, 40, 10, 1, 6, 16, 0.0, kTop, kBottom},
    {"square corners", 120, 80, 0, 1, 6, 16, 0.5, kTop, kBottom},
    {"no border band", 120, 80, 12, 0, 6, 16, 0.5, kTop, kBottom},
    {"border wider than the radius", 120, 80, 3, 9, 6, 16, 0.5, kTop, kBottom},
    {"border filling the card", 20, 14, 4, 12, 6, 16, 0.5, kTop, kBottom},
    {"pill", 200, 40, 20, 1, 6, 16, 0.45, kTop, kBottom},
    {"circle", 41, 41, 20, 1, 6, 16, 0.45, kTop, kBottom},
    {"shadow above", 150, 60, 10, 1, -6, 16, 0.45, kTop, kBottom},
    {"shadow lower than the blur", 150, 60, 10, 1, 30, 4, 0.45, kTop, kBottom},
    {"blur 0", 150, 60, 10, 1, 6, 0, 0.45, kTop, kBottom},
    {"full shadow", 150, 60, 10, 1, 6, 16, 1.0, kTop, kBottom},
    {"one colour: every middle row repeats", 300, 200, 16, 1, 6, 16, 0.45, kTop, kTop},
    {"steep gradient: no row repeats", 100, 256, 16, 1, 6, 16, 0.45, {0, 0, 0}, {255, 255, 255}},
    {"height 1", 30, 1, 0, 0, 6, 16, 0.45, kTop, kBottom},
    {"height 2", 30, 2, 1, 1, 6, 16, 0.45, kTop, kBottom},
    {"width 1", 1, 30, 0, 1, 6, 16, 0.45, kTop, kBottom},
    {"width 3", 3, 30, 1, 1, 6, 16, 0.45, kTop, kBottom},
    {"tall and narrow", 12, 500, 6, 1, 6, 16, 0.45, kTop, kBottom},
};

}  // namespace

TEST(CardFastPath, MatchesThePixelByPixelRendererForEveryKindOfCard) {
  // A fatal failure leaves the helper but not this loop, so the remaining cases still run and
  // report.
  for (const Case& c : kCases) expect_same_image(spec_of(c), c.what);
}

TEST(CardFastPath, MatchesThePixelByPixelRendererOverASweepOfSmallCards) {
  // The fixed seed repeats the same cards on each run with a given standard library; the
  // distribution's mapping may differ between libraries. Adding or moving a pick changes the cards
  // after it, and with them what a case number refers to.
  std::mt19937 rng(20240611);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int n = 0; n < 400; ++n) {
    CardSpec s;
    s.width = pick(1, 90);
    s.height = pick(1, 70);
    // Integer halving keeps the radius valid: a card 1 pixel wide gets 0.
    s.radius = pick(0, std::min(s.width, s.height) / 2);
    s.border_width = pick(0, 5);
    s.shadow_dy = pick(-12, 12);
    s.shadow_blur = pick(0, 20);
    // About a third of the cards have no shadow; the others get an alpha from 0.001 to 1.
    s.shadow_alpha = pick(0, 2) == 0 ? 0.0 : pick(1, 1000) / 1000.0;
    s.top = {pick(0, 255), pick(0, 255), pick(0, 255)};
    // Half the cards take one colour throughout, so that repeated rows are met as often as
    // gradients.
    s.bottom = pick(0, 1) ? s.top : Srgb{pick(0, 255), pick(0, 255), pick(0, 255)};
    s.border = {pick(0, 255), pick(0, 255), pick(0, 255)};
    s.backdrop = {pick(0, 255), pick(0, 255), pick(0, 255)};
    expect_same_image(s, ("sweep case " + std::to_string(n)).c_str());
    // Ends the sweep at the first card that differs.
    if (HasFatalFailure()) return;
  }
}
