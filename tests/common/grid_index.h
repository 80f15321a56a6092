// Where pixel (x, y) lies in a row-major buffer `width` pixels wide. The
// callers pass coordinates inside the buffer, so none is negative.
#pragma once

#include <cstddef>

inline std::size_t grid_index(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}
