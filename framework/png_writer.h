// PNG encoder for 8-bit RGB buffers. Pixels go into stored (uncompressed)
// deflate blocks, so no compression library is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "checksum.h"
#include "replace_file.h"

// A PNG file written as its rows arrive, top row first, beside the file it
// replaces. Each row is copied once into a bounded buffer, its checksums are
// taken while it is in the cache, and full buffers go to the file: memory
// stays the same whatever the image size.
struct BxPngEncoder {
  BxReplaceFile file;
  std::unique_ptr<uint8_t[]> buffer;  // bytes not yet written; kept for the next image
  size_t used = 0;                    // of `buffer`
  size_t row_bytes = 0;               // pixel bytes of one row
  // The IDAT stream in progress.
  bool open = false;      // between a begin and the write of the file
  size_t data_left = 0;   // image bytes (filter bytes included) still to come: 0 once every row is in
  size_t block_left = 0;  // room in the current stored block
  uint32_t crc = 0;       // of the chunk's type and data so far
  uint32_t adler = 1;
};

// Starts a `width` x `height` image for the file `path`, creating missing
// parent directories and a temporary file beside it; false, with an error
// as bx_write_png_rgb gives it, when no PNG file can hold the image or the
// file cannot be made. An image in progress is given up.
bool bx_png_begin(BxPngEncoder& png, int32_t width, int32_t height, const std::string& path, std::string& err);
// Appends one row of width x 3 bytes; rows beyond the height are ignored.
void bx_png_put_row(BxPngEncoder& png, const uint8_t* rgb);
// Ends the image, all of whose rows have arrived, and puts the file in place
// of `path`, as bx_write_png_rgb does. False with the path alone in `err`
// while rows are missing: the image stays open for them.
bool bx_png_write_file(BxPngEncoder& png, const std::string& path, std::string& err);
// Gives up the image in progress: no file is written, an old one stays.
void bx_png_abort(BxPngEncoder& png);

// "cannot write screenshot PATH", and ": " with the system's text of `error`
// when it is not 0.
std::string bx_png_cannot_write(const std::string& path, int error);

// Writes `rgb` (rows top first, 3 bytes per pixel, no padding; at least
// width x height x 3 bytes) as a PNG file at `path`, replacing any file there
// and creating missing parent directories. The new file is on the disk
// before it replaces an old one, so that a crash cannot cost the old file.
// On failure returns false with an error text starting "cannot write
// screenshot " and the path.
bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                      std::string& err);
