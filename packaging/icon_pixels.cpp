// Turns the packaged icon PNGs into the C++ header the window's _NET_WM_ICON
// is set from, so that the window shows the very pixels the desktop entry
// names. Reads 8-bit RGBA PNGs without interlace, as scripts/make-icon
// writes them. A build-time host tool: icon_pixels OUT.h PNG...
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Icon {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// Undoes the row filters in place; `raw` holds each row after its filter byte.
bool unfilter(std::vector<unsigned char>& raw, uint32_t width, uint32_t height, std::vector<unsigned char>& out) {
  const size_t stride = size_t(width) * 4;
  out.assign(stride * height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char filter = raw[y * (stride + 1)];
    const unsigned char* in = &raw[y * (stride + 1) + 1];
    unsigned char* row = &out[y * stride];
    const unsigned char* up = y ? row - stride : nullptr;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= 4 ? row[i - 4] : 0, b = up ? up[i] : 0, c = (up && i >= 4) ? up[i - 4] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: predictor = paeth(a, b, c); break;
        default: return false;
      }
      row[i] = static_cast<unsigned char>(in[i] + predictor);
    }
  }
  return true;
}

std::string read_png(const std::string& path, Icon& icon) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (b.size() < 8 || !std::equal(kSignature, kSignature + 8, b.begin())) return "not a PNG";
  std::vector<unsigned char> z;
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint32_t len = be32(&b[at]);
    if (b.size() - at - 12 < len) return "truncated chunk";
    const std::string type(&b[at + 4], &b[at + 8]);
    const unsigned char* data = &b[at + 8];
    if (type == "IHDR") {
      if (len != 13 || data[8] != 8 || data[9] != 6 || data[12] != 0) return "not 8-bit RGBA without interlace";
      icon.width = be32(data);
      icon.height = be32(data + 4);
    } else if (type == "IDAT") {
      z.insert(z.end(), data, data + len);
    }
    at += 12 + len;
  }
  if (!icon.width || !icon.height || icon.width > 1024 || icon.height > 1024) return "no usable IHDR";
  std::vector<unsigned char> raw((size_t(icon.width) * 4 + 1) * icon.height);
  uLongf raw_len = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_len, z.data(), static_cast<uLong>(z.size())) != Z_OK || raw_len != raw.size())
    return "image data does not inflate to its size";
  std::vector<unsigned char> rgba;
  if (!unfilter(raw, icon.width, icon.height, rgba)) return "unknown row filter";
  for (size_t i = 0; i < rgba.size(); i += 4)
    icon.argb.push_back(uint32_t(rgba[i + 3]) << 24 | uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 |
                        rgba[i + 2]);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: icon_pixels OUT.h PNG...\n");
    return 2;
  }
  std::string text =
      "// Generated from the packaged icons by packaging/icon_pixels.cpp; do not edit.\n"
      "#pragma once\n\n"
      "// _NET_WM_ICON: for each size its width, its height, then its pixels as\n"
      "// 0xAARRGGBB, rows from the top.\n"
      "inline constexpr unsigned long kIconPixels[] = {\n";
  for (int i = 2; i < argc; ++i) {
    Icon icon;
    const std::string error = read_png(argv[i], icon);
    if (!error.empty()) {
      std::fprintf(stderr, "icon_pixels: %s: %s\n", argv[i], error.c_str());
      return 1;
    }
    text += "    " + std::to_string(icon.width) + ", " + std::to_string(icon.height) + ",\n";
    for (size_t p = 0; p < icon.argb.size(); ++p) {
      char word[16];
      std::snprintf(word, sizeof word, "0x%08xu,", static_cast<unsigned>(icon.argb[p]));
      text += (p % 8 == 0 ? "    " : " ") + std::string(word) + (p % 8 == 7 ? "\n" : "");
    }
    if (icon.argb.size() % 8) text += "\n";
  }
  text += "};\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << text;
  return out ? 0 : 1;
}
