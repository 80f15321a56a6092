/*
 * Checks how PNG files are packed into one icon, comparing whole byte strings and exact error
 * texts. The first tests build PNG heads in memory and pass them to bx_ico_from_pngs and
 * bx_png_header, so they need no image files. Where BX_ICO_FILE is defined, a last test walks the
 * directory of a real icon and compares each image with its packaged PNG; it also needs
 * BX_ICO_SIZES and BX_ICON_DIR.
 */
#include "ico_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

namespace {

// The first 33 bytes of a PNG: signature and IHDR (its CRC is not read).
std::string png_head(unsigned w, unsigned h, int depth, int colour_type) {
  // The length is given because the literal holds zero bytes, where a plain conversion would stop:
  // 8 bytes of signature, 4 of chunk length, 4 of chunk type.
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // PNG numbers are big-endian, so 256 becomes 00 00 01 00.
  for (unsigned v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
  s += {static_cast<char>(depth), static_cast<char>(colour_type), 0, 0, 0};
  s += "CRC!";
  return s;
}

TEST(IcoFile, DirectoryNamesEachImageThenHoldsThemInOrder) {
  // The 13 extra bytes make this image 46 long, so the second offset, 38 + 46 = 84, depends on the
  // first image's real size.
  const std::string big = png_head(256, 256, 8, 6) + "pixels of 256";
  const std::string small = png_head(48, 32, 8, 2);
  std::string ico;
  std::string err;
  ASSERT_TRUE(bx_ico_from_pngs({big, small}, ico, err)) << err;
  const std::string directory(
      "\0\0\1\0\2\0"                                 // icon, two images
      "\0\0\0\0\1\0\x20\0\x2e\0\0\0\x26\0\0\0"       // 256 (as 0), RGBA: 32 bits, 46 bytes at 38
      "\x30\x20\0\0\1\0\x18\0\x21\0\0\0\x54\0\0\0",  // 48x32, RGB: 24 bits, 33 bytes at 84
      38);
  EXPECT_EQ(ico, directory + big + small);
}

TEST(IcoFile, RefusesWhatIsNoIconImage) {
  struct Case {
    std::vector<std::string> pngs;
    const char* err;
  };
  std::string no_ihdr = png_head(16, 16, 8, 6);
  // Offset 12 is the chunk type, after the signature and the length. The bad image comes second to
  // show that messages count from 1.
  no_ihdr[12] = 'i';
  const Case cases[] = {
      {{}, "an icon holds 1 to 65535 images"},
      {{"GIF89a" + std::string(40, '\0')}, "image 1: not a PNG file"},
      {{png_head(16, 16, 8, 6).substr(0, 32)}, "image 1: not a PNG file"},
      {{png_head(16, 16, 8, 6), no_ihdr}, "image 2: PNG file without an IHDR chunk first"},
      {{png_head(0, 16, 8, 6)}, "image 1: PNG of 0x16: an icon image is 1 to 256 pixels a side"},
      {{png_head(16, 257, 8, 6)}, "image 1: PNG of 16x257: an icon image is 1 to 256 pixels a side"},
      {{png_head(16, 16, 8, 5)}, "image 1: PNG of an unknown colour type 5"},
      {{png_head(16, 16, 8, 7)}, "image 1: PNG of an unknown colour type 7"},
  };
  for (const Case& c : cases) {
    // A refused call must leave the caller's icon as it was.
    std::string ico = "untouched";
    std::string err;
    EXPECT_FALSE(bx_ico_from_pngs(c.pngs, ico, err)) << c.err;
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(ico, "untouched");
  }
}

TEST(IcoFile, DepthFollowsColourTypeAndBitDepth) {
  struct Case {
    int depth, colour_type, bits;
  };
  // Bits are the depth times the channels: four for type 6, three for 2, two for 4, one for 0 and
  // 3. So 16-bit RGBA gives 64.
  const Case cases[] = {{8, 6, 32}, {16, 6, 64}, {8, 2, 24}, {8, 3, 8}, {4, 3, 4}, {8, 0, 8}, {8, 4, 16}};
  for (const Case& c : cases) {
    int w = 0;
    int h = 0;
    int bits = 0;
    std::string err;
    ASSERT_TRUE(bx_png_header(png_head(24, 20, c.depth, c.colour_type), w, h, bits, err)) << err;
    EXPECT_EQ(w, 24);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(bits, c.bits) << "depth " << c.depth << " colour type " << c.colour_type;
  }
}

#ifdef BX_ICO_FILE
// A file that can't be opened reads as empty, which the callers' size checks catch.
std::string slurp_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// vorpane.ico holds the packaged PNG of each size, 256 down to 16, so that
// Windows shows an image drawn for the size it needs and scales none.
TEST(IcoFile, TheProgramsIconHoldsEveryPackagedSize) {
  const std::string ico = slurp_file(BX_ICO_FILE);
  const int sizes[] = {BX_ICO_SIZES};
  ASSERT_GE(ico.size(), 6u);
  // Reads a little-endian number from its last byte down. The index is unchecked, so assert the
  // size first.
  const auto le = [&ico](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(ico[at + static_cast<std::size_t>(i)]);
    return v;
  };
  ASSERT_EQ(le(4, 2), std::size(sizes));
  std::vector<int> held;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    const std::size_t entry = 6 + 16 * i;
    ASSERT_LE(entry + 16, ico.size());
    const int size = sizes[i];
    held.push_back(static_cast<int>(le(entry, 1) == 0 ? 256 : le(entry, 1)));
    const std::string png = slurp_file(std::string(BX_ICON_DIR) + "/" + std::to_string(size) + "x" +
                                       std::to_string(size) + "/apps/vorpane.png");
    ASSERT_FALSE(png.empty()) << size;
    // An entry keeps the image's length at +8 and its offset at +12.
    EXPECT_EQ(ico.substr(le(entry + 12, 4), le(entry + 8, 4)), png) << size;
  }
  EXPECT_EQ(held, std::vector<int>({256, 128, 64, 48, 32, 24, 16}));
}
#endif

}  // namespace
