// Windows icon files that hold PNG images, one directory entry per size, the
// form Windows reads since Vista. Header-only so that the windows build can
// compile its icon program with the host compiler from this one folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Reads the size and pixel depth of a PNG from its signature and IHDR chunk.
inline bool bx_png_header(const std::string& png, int& width, int& height, int& bits_per_pixel, std::string& err) {
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  if (png.size() < 33 || png.compare(0, 8, kSignature, 8) != 0) {
    err = "not a PNG file";
    return false;
  }
  if (png.compare(8, 8, std::string("\0\0\0\x0dIHDR", 8)) != 0) {
    err = "PNG file without an IHDR chunk first";
    return false;
  }
  auto be32 = [&png](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  const std::uint32_t w = be32(16);
  const std::uint32_t h = be32(20);
  if (w < 1 || w > 256 || h < 1 || h > 256) {
    err = "PNG of " + std::to_string(w) + "x" + std::to_string(h) + ": an icon image is 1 to 256 pixels a side";
    return false;
  }
  // Samples per pixel by colour type: grey, -, RGB, palette, grey+alpha, -, RGBA.
  static const int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
  const unsigned depth = static_cast<unsigned char>(png[24]);
  const unsigned type = static_cast<unsigned char>(png[25]);
  if (type >= sizeof kChannels / sizeof kChannels[0] || kChannels[type] == 0) {
    err = "PNG of an unknown colour type " + std::to_string(type);
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  bits_per_pixel = kChannels[type] * static_cast<int>(depth);
  return true;
}

// Builds the icon file: a directory of 6 bytes, 16 bytes per image, then the
// PNGs unchanged in the order given.
inline bool bx_ico_from_pngs(const std::vector<std::string>& pngs, std::string& ico, std::string& err) {
  if (pngs.empty() || pngs.size() > 0xFFFF) {
    err = "an icon holds 1 to 65535 images";
    return false;
  }
  std::string out;
  auto le = [&out](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  le(0, 2);  // reserved
  le(1, 2);  // 1: icon (2 would be a cursor)
  le(static_cast<std::uint32_t>(pngs.size()), 2);
  std::size_t offset = 6 + 16 * pngs.size();
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    int w = 0;
    int h = 0;
    int bpp = 0;
    if (!bx_png_header(pngs[i], w, h, bpp, err)) {
      err = "image " + std::to_string(i + 1) + ": " + err;
      return false;
    }
    if (offset + pngs[i].size() > 0xFFFFFFFFu) {
      err = "icon file larger than 4 GiB";
      return false;
    }
    le(static_cast<std::uint32_t>(w & 0xFF), 1);  // 256 is written as 0
    le(static_cast<std::uint32_t>(h & 0xFF), 1);
    le(0, 1);  // no palette
    le(0, 1);  // reserved
    le(1, 2);  // colour planes
    le(static_cast<std::uint32_t>(bpp), 2);
    le(static_cast<std::uint32_t>(pngs[i].size()), 4);
    le(static_cast<std::uint32_t>(offset), 4);
    offset += pngs[i].size();
  }
  for (const std::string& png : pngs) out += png;
  ico = std::move(out);
  return true;
}
