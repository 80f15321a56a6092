// PNG encoder for 8-bit RGB buffers. Pixels go into stored (uncompressed)
// deflate blocks, so no compression library is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// CRC-32 of the PNG and zlib formats (reflected 0xEDB88320). Pass the result
// of a previous call as `crc` to continue over more bytes.
uint32_t bx_crc32(const uint8_t* data, size_t len, uint32_t crc = 0);
// Adler-32 of the zlib format; start a stream with `adler` = 1.
uint32_t bx_adler32(const uint8_t* data, size_t len, uint32_t adler = 1);

// Writes `rgb` (rows top first, 3 bytes per pixel, no padding; at least
// width x height x 3 bytes) as a PNG file at `path`, replacing any file there
// and creating missing parent directories. On failure returns false with an
// error text starting "cannot write screenshot " and the path.
bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& rgb, std::string& err);
