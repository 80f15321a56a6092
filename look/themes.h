// Built-in colour themes and the process-wide active theme.
#pragma once

#include "colours.h"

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
