// PNG encoder for 8-bit RGB buffers. Pixels go into stored (uncompressed)
// deflate blocks, so no compression library is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// CRC-32 of the PNG and zlib formats (reflected 0xEDB88320). Pass the result
// of a previous call as `crc` to continue over more bytes.
uint32_t bx_crc32(const uint8_t* data, size_t len, uint32_t crc = 0);
// Adler-32 of the zlib format; start a stream with `adler` = 1.
uint32_t bx_adler32(const uint8_t* data, size_t len, uint32_t adler = 1);

// A PNG file laid out in memory as its rows arrive, top row first: each row
// is copied once and its checksums are taken while it is in the cache.
struct BxPngEncoder {
  std::unique_ptr<uint8_t[]> bytes;  // the whole file
  size_t size = 0;
  size_t capacity = 0;     // of `bytes`; kept for the next image
  size_t row_bytes = 0;    // pixel bytes of one row
  // The IDAT stream in progress.
  uint8_t* out = nullptr;  // next byte to write; null before a begin and once written
  size_t data_left = 0;    // image bytes (filter bytes included) still to come: 0 once every row is in
  size_t block_left = 0;   // room in the current stored block
  uint32_t crc = 0;        // of the chunk's type and data so far
  uint32_t adler = 1;
};

// Starts a `width` x `height` image for the file `path`; false, with an error
// as bx_write_png_rgb gives it, when no PNG file can hold it. Reuses the
// memory of a previous image.
bool bx_png_begin(BxPngEncoder& png, int32_t width, int32_t height, const std::string& path, std::string& err);
// Appends one row of width x 3 bytes; rows beyond the height are ignored.
void bx_png_put_row(BxPngEncoder& png, const uint8_t* rgb);
// Writes the image, all of whose rows have arrived, as a PNG file at `path`,
// as bx_write_png_rgb does.
bool bx_png_write_file(BxPngEncoder& png, const std::string& path, std::string& err);

// Writes `rgb` (rows top first, 3 bytes per pixel, no padding; at least
// width x height x 3 bytes) as a PNG file at `path`, replacing any file there
// and creating missing parent directories. The new file is on the disk
// before it replaces an old one, so that a crash cannot cost the old file.
// On failure returns false with an error text starting "cannot write
// screenshot " and the path.
bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& rgb, std::string& err);
