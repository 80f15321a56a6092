// The peer of bx_write_png_rgb: libpng writing the same file format, zlib
// level 0 (stored blocks) and no row filter, so both do the same work.
#pragma once

#include <cstdint>

// Writes `rgb` (rows top first, 3 bytes per pixel) as a PNG file. False when
// the file cannot be opened or libpng fails.
bool libpng_write_rgb(const char* path, int width, int height, const std::uint8_t* rgb);
