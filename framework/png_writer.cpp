#include "png_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "link_rule.h"

namespace {

constexpr uint32_t kStoredBlockMax = 65535;
constexpr uint64_t kPngChunkMax = 0x7fffffffu;  // chunk lengths are 31-bit
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
// Bytes gathered before they go to the file: large enough that writing costs
// little per byte, small enough to stay in the cache while it is summed.
constexpr size_t kBufferBytes = 256 * 1024;

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Sizes of one file, checked before anything is touched.
struct PngLayout {
  size_t row_bytes = 0;   // pixel bytes of one row
  size_t image_data = 0;  // rows with their filter bytes
  size_t zlib = 0;        // header, stored blocks, trailer
};

bool plan_layout(int32_t width, int32_t height, size_t have, PngLayout& out, std::string& why) {
  if (width < 1 || height < 1) {
    why = "invalid image size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  const uint64_t row = static_cast<uint64_t>(width) * 3;
  const uint64_t image = (row + 1) * static_cast<uint64_t>(height);
  const uint64_t blocks = (image + kStoredBlockMax - 1) / kStoredBlockMax;
  const uint64_t zlib = 2 + image + 5 * blocks + 4;
  // Whatever fits a PNG chunk also fits size_t on both targets.
  if (zlib > kPngChunkMax) {
    why = "image size " + std::to_string(width) + "x" + std::to_string(height) + " is too large for one PNG file";
    return false;
  }
  const uint64_t need = row * static_cast<uint64_t>(height);
  if (have < need) {
    why = "pixel buffer holds " + std::to_string(have) + " bytes, " + std::to_string(width) + "x" +
          std::to_string(height) + " needs " + std::to_string(need);
    return false;
  }
  out.row_bytes = static_cast<size_t>(row);
  out.image_data = static_cast<size_t>(image);
  out.zlib = static_cast<size_t>(zlib);
  return true;
}

void flush(BxPngEncoder& png) {
  bx_replace_write(png.file, png.buffer.get(), png.used);
  png.used = 0;
}

// Copies `n` bytes into the buffer, writing it out whenever it is full;
// `sum` sees every run where it was copied to, while it is in the cache.
template <class Sum>
void put(BxPngEncoder& png, const uint8_t* p, size_t n, Sum sum) {
  while (n > 0) {
    if (png.used == kBufferBytes) flush(png);
    const size_t room = kBufferBytes - png.used;
    const size_t take = n < room ? n : room;
    uint8_t* at = png.buffer.get() + png.used;
    std::memcpy(at, p, take);
    sum(at, take);
    png.used += take;
    p += take;
    n -= take;
  }
}

void put_framing(BxPngEncoder& png, const uint8_t* p, size_t n) {
  put(png, p, n, [](const uint8_t*, size_t) {});
}

// Bytes inside the IDAT chunk, which its CRC covers.
void put_chunk_data(BxPngEncoder& png, const uint8_t* p, size_t n) {
  put(png, p, n, [&png](const uint8_t* at, size_t len) { png.crc = bx_crc32(at, len, png.crc); });
}

void open_block(BxPngEncoder& png) {
  const size_t left = png.data_left;
  const uint32_t len = left < kStoredBlockMax ? static_cast<uint32_t>(left) : kStoredBlockMax;
  const uint8_t header[5] = {static_cast<uint8_t>(len == left ? 1 : 0),  // final flag; block type 00 (stored)
                             static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(~len),
                             static_cast<uint8_t>(~len >> 8)};
  put_chunk_data(png, header, sizeof header);
  png.block_left = len;
}

// Image data into stored blocks, keeping the Adler-32 of the uncompressed
// bytes and the CRC-32 of the chunk.
void put_data(BxPngEncoder& png, const uint8_t* p, size_t n) {
  while (n > 0) {
    if (png.block_left == 0) open_block(png);
    const size_t take = n < png.block_left ? n : png.block_left;
    put(png, p, take, [&png](const uint8_t* at, size_t len) {
      png.adler = bx_adler32(at, len, png.adler);
      png.crc = bx_crc32(at, len, png.crc);
    });
    p += take;
    n -= take;
    png.block_left -= take;
    png.data_left -= take;
  }
}

bool begin_image(BxPngEncoder& png, int32_t width, int32_t height, size_t have, const std::string& path,
                 std::string& err) {
  bx_png_abort(png);
  PngLayout lay;
  std::string why;
  if (!plan_layout(width, height, have, lay, why)) {
    err = bx_png_cannot_write(path, 0) + ": " + why;
    return false;
  }
  // Never written through a link another user could have planted; the file
  // goes where the walk led, following no link planted since, where a path
  // says that.
  std::string resolved;
  if (!bx_link_rule_path_allows(path, why, nullptr, &resolved)) {
    err = bx_png_cannot_write(path, 0) + ": " + why;
    return false;
  }
  if (!png.buffer) png.buffer.reset(new (std::nothrow) uint8_t[kBufferBytes]);
  if (!png.buffer) {
    err = bx_png_cannot_write(path, ENOMEM);
    return false;
  }
  int error = 0;
  if (!bx_replace_begin(png.file, resolved.empty() ? path : resolved, error, resolved.empty())) {
    err = bx_png_cannot_write(path, error);
    return false;
  }
  png.row_bytes = lay.row_bytes;
  png.used = 0;

  uint8_t head[sizeof kSignature + 12 + 13 + 8 + 2];
  uint8_t* at = head;
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;
  put_be32(at, 13);
  std::memcpy(at + 4, "IHDR", 4);
  put_be32(at + 8, static_cast<uint32_t>(width));
  put_be32(at + 12, static_cast<uint32_t>(height));
  at[16] = 8;                    // bit depth
  at[17] = 2;                    // truecolour
  at[18] = at[19] = at[20] = 0;  // deflate, adaptive filters, no interlace
  put_be32(at + 21, bx_crc32(at + 4, 4 + 13));
  at += 12 + 13;
  // IDAT is framed by hand: its CRC is kept while the stream goes out.
  put_be32(at, static_cast<uint32_t>(lay.zlib));
  std::memcpy(at + 4, "IDAT", 4);
  at[8] = 0x78;  // deflate, 32 KiB window
  at[9] = 0x01;  // no dictionary, check bits
  png.crc = bx_crc32(at + 4, 4 + 2);
  put_framing(png, head, sizeof head);
  png.data_left = lay.image_data;
  png.block_left = 0;
  png.adler = 1;
  png.open = true;
  return true;
}

}  // namespace

std::string bx_png_cannot_write(const std::string& path, int error) {
  std::string err = "cannot write screenshot " + path;
  if (error != 0) err += std::string(": ") + std::strerror(error);
  return err;
}

bool bx_png_begin(BxPngEncoder& png, int32_t width, int32_t height, const std::string& path, std::string& err) {
  return begin_image(png, width, height, SIZE_MAX, path, err);
}

void bx_png_put_row(BxPngEncoder& png, const uint8_t* rgb) {
  if (!png.open || png.data_left == 0) return;
  const uint8_t filter_none = 0;
  put_data(png, &filter_none, 1);
  put_data(png, rgb, png.row_bytes);
}

bool bx_png_write_file(BxPngEncoder& png, const std::string& path, std::string& err) {
  if (!png.open || png.data_left != 0) {
    err = bx_png_cannot_write(path, 0);
    return false;
  }
  png.open = false;  // more rows or a second write need a new begin
  // The Adler-32 trailer ends the stream; then the chunk's CRC and IEND.
  uint8_t adler[4];
  put_be32(adler, png.adler);
  put_chunk_data(png, adler, sizeof adler);
  uint8_t tail[4 + 12] = {0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D'};
  put_be32(tail, png.crc);
  put_be32(tail + 12, bx_crc32(tail + 8, 4));
  put_framing(png, tail, sizeof tail);
  flush(png);
  int error = 0;
  if (bx_replace_commit(png.file, error)) return true;
  err = bx_png_cannot_write(path, error);
  return false;
}

void bx_png_abort(BxPngEncoder& png) {
  png.open = false;
  png.used = 0;
  bx_replace_abort(png.file);
}

bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                      std::string& err) {
  BxPngEncoder png;
  if (!begin_image(png, width, height, rgb.size(), path, err)) return false;
  for (int32_t y = 0; y < height; ++y) bx_png_put_row(png, rgb.data() + static_cast<size_t>(y) * png.row_bytes);
  return bx_png_write_file(png, path, err);
}
