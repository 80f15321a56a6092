// Colours as the look computes with them and as the theme table stores them.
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
