// A PNG reader for tests: every chunk's CRC checked with zlib's crc32, the
// image inflated with zlib, which checks the Adler-32. Expects the writer's
// stored blocks and filter type 0.
#pragma once

#include <zlib.h>

#include "grid_index.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

struct StoredBlock {
  bool final;
  uint32_t len;
};

struct DecodedPng {
  std::vector<std::string> chunks;  // types in file order
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> ihdr_tail;  // depth, colour type, compression, filter, interlace
  std::vector<uint8_t> rgb;
  std::vector<StoredBlock> blocks;  // the zlib stream's block layout
};

inline std::string decode_png(const std::string& file, DecodedPng& out) {
  const auto* b = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (n < 8 || std::memcmp(b, kSig, 8) != 0) return "bad signature";
  std::vector<uint8_t> z;
  size_t at = 8;
  while (at < n) {
    if (n - at < 12) return "truncated chunk";
    const uint32_t len = be32(b + at);
    if (n - at - 12 < len) return "chunk overruns file";
    const std::string type(file, at + 4, 4);
    const uint8_t* data = b + at + 8;
    const uint32_t crc = static_cast<uint32_t>(::crc32(0, b + at + 4, 4 + len));
    if (crc != be32(data + len)) return "bad CRC in " + type;
    out.chunks.push_back(type);
    if (type == "IHDR") {
      if (len != 13) return "IHDR length";
      out.width = be32(data);
      out.height = be32(data + 4);
      out.ihdr_tail.assign(data + 8, data + 13);
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    }
    at += 12 + len;
  }
  if (out.chunks.empty() || out.chunks.front() != "IHDR" || out.chunks.back() != "IEND") return "chunk order";

  // Walk the stored blocks; a reader would reject a wrong NLEN too.
  size_t zp = 2;
  for (bool last = false; !last;) {
    if (z.size() < zp + 5) return "zlib stream truncated";
    last = z[zp] & 1;
    if ((z[zp] >> 1) != 0) return "not a stored block";
    const uint32_t len = uint32_t{z[zp + 1]} | uint32_t{z[zp + 2]} << 8;
    const uint32_t nlen = uint32_t{z[zp + 3]} | uint32_t{z[zp + 4]} << 8;
    if ((len ^ nlen) != 0xffff) return "NLEN mismatch";
    out.blocks.push_back({last, len});
    zp += 5 + len;
  }
  if (zp + 4 != z.size()) return "bytes after the Adler-32";

  const size_t stride = size_t(out.width) * 3 + 1;
  std::vector<uint8_t> raw(stride * out.height + 1);  // one spare byte to catch excess
  uLongf raw_len = static_cast<uLongf>(raw.size());
  const int rc = ::uncompress(raw.data(), &raw_len, z.data(), static_cast<uLong>(z.size()));
  if (rc != Z_OK) return "inflate failed: " + std::to_string(rc);
  if (raw_len != stride * out.height) return "image data size " + std::to_string(raw_len);
  const uint32_t adler = static_cast<uint32_t>(::adler32(1, raw.data(), static_cast<uInt>(raw_len)));
  if (adler != be32(z.data() + z.size() - 4)) return "Adler-32 mismatch";
  for (uint32_t y = 0; y < out.height; ++y) {
    if (raw[y * stride] != 0) return "filter byte of row " + std::to_string(y);
    out.rgb.insert(out.rgb.end(), raw.data() + y * stride + 1, raw.data() + (y + 1) * stride);
  }
  return "";
}

// The red, green and blue of pixel (x, y) of an RGB buffer `width` wide.
inline std::vector<uint8_t> rgb_at(const std::vector<uint8_t>& rgb, int x, int y, int width) {
  const uint8_t* p = rgb.data() + grid_index(x, y, width) * 3;
  return {p[0], p[1], p[2]};
}

// Pixels of an RGB buffer that stand clearly apart from the colour (r, g, b):
// text, frames and surfaces drawn on a plain background.
inline size_t rgb_pixels_unlike(const std::vector<uint8_t>& rgb, int r, int g, int b) {
  size_t n = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    int d = (rgb[i] > r ? rgb[i] - r : r - rgb[i]) + (rgb[i + 1] > g ? rgb[i + 1] - g : g - rgb[i + 1]) +
            (rgb[i + 2] > b ? rgb[i + 2] - b : b - rgb[i + 2]);
    n += d > 120;
  }
  return n;
}
