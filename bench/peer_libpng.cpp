/*
 * Streams a packed RGB image row by row into a PNG through libpng, and reports success only if
 * setup, encoding and closing the file succeed.
 */
#include "peer_libpng.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

bool libpng_write_rgb(const char* path, int width, int height, const std::uint8_t* rgb) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  // libpng reports errors by longjmp; nothing here needs unwinding.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_compression_level(png, 0);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    for (int y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * stride);
    png_write_end(png, nullptr);
  } else {
    // Reached when either struct could not be created, or by longjmp from a libpng call above.
    ok = false;
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // fclose comes first so the file is closed even after a failure; it also flushes buffered bytes,
  // so a late write error still gives false.
  return std::fclose(file) == 0 && ok;
}
