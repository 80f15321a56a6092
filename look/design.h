// The design record that switches the toolkit's rounded, shaded look on, and
// the rules of that look that more than one painter follows.
#pragma once

#include "colours.h"

struct BxTheme;

namespace xf {

// Corner radii of the look never exceed this.
inline constexpr int kRadiusCap = 40;

struct Design {
  bool enabled = false;             // rounded, shaded look; everything draws flat while off
  double radius_large_scale = 1.1;  // large surfaces (is_large_surface)
  double radius_small_scale = 0.5;
  double radius_text_scale = 0.9;  // corner radius -> horizontal text inset
  int radius = 16;                 // used capped at kRadiusCap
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

// Surfaces at least 300 wide or 90 high take the large radius scale.
inline bool is_large_surface(long width, long height) { return height >= 90 || width >= 300; }

// BREVIX_ROUNDED switches the shaded look off only when exactly "0" or "off".
bool rounded_value_off(const char* value);

}  // namespace xf

// Switches the rounded look on for `theme` unless BREVIX_ROUNDED is "0" or
// "off". A null theme leaves the record as it is. The only reader of the
// variable: the toolkit follows the record.
void bx_apply_design(const BxTheme* theme);
