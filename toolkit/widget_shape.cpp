/*
 * Tests whether a point lies in a rectangle whose corners may be rounded.
 */
#include "widget_shape.h"

#include "surfaces.h"

#include <algorithm>

namespace xf {

bool in_widget_shape(int x0, int y0, int x1, int y1, int x, int y) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  if (!shaded_look_on()) return true;
  const long w = static_cast<long>(x1) - x0, h = static_cast<long>(y1) - y0;
  const long r = surface_corner(corner_base(0), w, h);
  if (r <= 0) return true;
  // Clamping finds the nearest corner centre: with edges 0 to 100 and r 6, point (0,0) gives
  // (6,6), and 72 exceeds 36.
  const long cx = std::clamp<long>(x, x0 + r, x1 - r);
  const long cy = std::clamp<long>(y, y0 + r, y1 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

}  // namespace xf
