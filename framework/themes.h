// Built-in colour themes, the process-wide active theme and the design
// record that switches the toolkit's rounded, shaded look on.
#pragma once

#include <cstdint>

// A colour as the toolkit computes with it. Components are meant to lie in
// 0..255; nothing clamps them.
struct Srgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

inline bool operator==(const Srgb& a, const Srgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A stored theme colour: three bytes, red first.
struct BxRgb {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

inline Srgb bx_srgb(BxRgb c) { return Srgb{c.r, c.g, c.b}; }

struct BxTheme {
  const char* name;  // key for --theme and BREVIX_THEME, case-sensitive
  const char* display_name;
  const char* description;
  bool dark;
  BxRgb bg;
  BxRgb fg;
  BxRgb surface;
  BxRgb accent;
  BxRgb selection;
  BxRgb border;
  BxRgb muted;
  BxRgb success;
  BxRgb warning;
  BxRgb danger;
  BxRgb blue;
  BxRgb green;
  BxRgb yellow;
  BxRgb red;
  BxRgb purple;
  BxRgb cyan;
  BxRgb orange;
  BxRgb pink;
};

inline constexpr int kBxThemeCount = 12;
inline constexpr int kBxThemeColourCount = 18;

// Table order is the order of lookup and of the theme list.
extern const BxTheme kBxThemes[kBxThemeCount];

// Colour slot 0..17 of a row in stored order (bg, fg, surface, ... pink).
BxRgb bx_theme_colour(const BxTheme& theme, int slot);

// Row whose key equals `key` exactly; null when none does (also for null).
const BxTheme* bx_theme_find(const char* key);

// Null until the common options choose a theme.
const BxTheme*& bx_theme_active_ref();

namespace xf {

struct Design {
  bool enabled = false;  // rounded, shaded look; everything draws flat while off
  double radius_large_scale = 1.1;  // surfaces at least 300 wide or 90 high
  double radius_small_scale = 0.5;
  double radius_text_scale = 0.9;  // corner radius -> horizontal text inset
  int radius = 16;                 // used capped at 40
  int card_border = 1;
  int shadow_offset = 6;  // downwards
  int shadow_blur = 16;
  double shadow_strength = 0.45;
  double lighten = 0.07;  // towards white, top shade
  double darken = 0.05;   // towards black, bottom shade
  Srgb card_bg{13, 17, 23};
};

// Written once by bx_apply_design before the first window; read-only after.
Design& design_ref();

}  // namespace xf

// Switches the rounded look on for `theme` unless BREVIX_ROUNDED is "0" or
// "off". A null theme leaves the record as it is.
void bx_apply_design(const BxTheme* theme);
