// Integer helpers of the widgets' layout arithmetic.
#pragma once

namespace xf {

// Division rounding toward negative infinity (b > 0).
inline int floor_div(int a, int b) {
  const int q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Rectangle sizes for Xlib: a negative size becomes 0 instead of wrapping.
inline unsigned size_or_zero(long size) { return size > 0 ? static_cast<unsigned>(size) : 0u; }

}  // namespace xf
