/*
 * Keeps the single process-wide design record and fills it from a theme, unless the environment
 * vetoes the look.
 */
#include "design.h"

#include <cstdlib>
#include <cstring>

#include "themes.h"

namespace xf {

Design& design_ref() {
  static Design design;
  return design;
}

bool rounded_value_off(const char* value) {
  return value && (std::strcmp(value, "0") == 0 || std::strcmp(value, "off") == 0);
}

}  // namespace xf

void bx_apply_design(const BxTheme* theme) {
  if (!theme || xf::rounded_value_off(std::getenv("BREVIX_ROUNDED"))) return;
  xf::Design& d = xf::design_ref();
  // Starts again from the defaults, so nothing an earlier theme set remains.
  d = xf::Design{};
  d.enabled = true;
  d.shadow_strength = theme->dark ? 0.45 : 0.18;
  d.card_bg = bx_srgb(theme->bg);
}
