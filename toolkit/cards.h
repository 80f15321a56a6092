// Anti-aliased rounded cards with a vertical gradient, a border band and a
// soft drop shadow, rendered in software and cached by their description.
#pragma once

#include "bx_xlib.h"
#include "themes.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

struct CardSpec {
  int width = 0;
  int height = 0;
  int radius = 0;        // already limited to half the smaller side
  int border_width = 0;  // border band, blending into `border` at the edge
  int shadow_dy = 0;     // positive moves the shadow down
  int shadow_blur = 0;
  double shadow_alpha = 0.0;  // peak shadow opacity; 0 for none
  Srgb top;
  Srgb bottom;
  Srgb border;
  Srgb backdrop;  // what the opaque renderer paints behind the card
};

bool operator==(const CardSpec& a, const CardSpec& b);

// The position is not part of the key: equal surfaces anywhere share a card.
using CardKey = CardSpec;

struct CardKeyHash {
  std::size_t operator()(const CardKey& key) const;
};

struct CachedCard {
  std::vector<std::uint32_t> argb;  // 0xAARRGGBB, straight alpha, row by row
  int width = 0;                    // card width + 2 * pad
  int height = 0;
  int pad = 0;  // margin for the antialiased edge and the shadow
};

using CardCache = std::unordered_map<CardKey, CachedCard, CardKeyHash>;

namespace xf {

CardCache& card_cache();

// Margin around the card on every side of its image.
int card_pad(const CardSpec& spec);

// The card over a transparent margin, 0xAARRGGBB with straight alpha.
std::vector<std::uint32_t> render_card_rgba(const CardSpec& spec, int& width, int& height);
// The card already composed over `backdrop`, 0x00RRGGBB.
std::vector<std::uint32_t> render_card(const CardSpec& spec, int& width, int& height);

// The same two images computed pixel by pixel from the formulas: the general
// path that the row-at-a-time renderers above must match word for word.
std::vector<std::uint32_t> render_card_rgba_each_pixel(const CardSpec& spec, int& width, int& height);
std::vector<std::uint32_t> render_card_each_pixel(const CardSpec& spec, int& width, int& height);

// The description draw_card renders for a rectangle: design record values,
// radius limited to half the smaller side, backdrop defaulting to card_bg.
CardSpec card_spec_for(int width, int height, int radius, Srgb top, Srgb bottom, Srgb border, double shadow,
                       const Srgb* backdrop);

// The cached rendering of spec, rendered and inserted on a miss; the cache is
// emptied first when it already holds more than 1024 cards.
const CachedCard& cached_card(const CardSpec& spec);

// One 0xAARRGGBB card word over a 0x00RRGGBB background pixel.
std::uint32_t blend_card_pixel(std::uint32_t card, std::uint32_t background);

// Composes the card for (x0, y0)-(x1, y1) over what the drawable shows, or
// opaque over the backdrop when that cannot be read. False when cards cannot
// be used (too small, no TrueColor of depth 24+, no geometry) and nothing
// was drawn; true also when the card lies wholly outside the drawable.
bool draw_card(Display* display, Drawable drawable, GC gc, int x0, int y0, int x1, int y1, int radius, Srgb top,
               Srgb bottom, Srgb border, double shadow, const Srgb* backdrop);

}  // namespace xf
