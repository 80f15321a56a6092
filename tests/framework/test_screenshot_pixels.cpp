// Pixel values of the common visuals as the screenshot's RGB bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screenshot.h"

namespace {

BxPixelFormat masks(unsigned long r, unsigned long g, unsigned long b) {
  BxPixelFormat f;
  f.red_mask = r;
  f.green_mask = g;
  f.blue_mask = b;
  return f;
}

std::vector<uint8_t> convert(const BxPixelFormat& f, const std::vector<unsigned long>& pixels,
                             bool* any = nullptr) {
  std::vector<uint8_t> rgb(pixels.size() * 3, 0xee);
  const bool got = bx_pixels_to_rgb(f, pixels.data(), pixels.size(), rgb.data());
  if (any) *any = got;
  return rgb;
}

}  // namespace

TEST(ScreenshotPixels, TrueColourOfEveryDepthScalesEachChannelTo8Bits) {
  struct Case {
    const char* visual;
    BxPixelFormat format;
    unsigned long pixel;
    std::vector<uint8_t> rgb;
  };
  const Case cases[] = {
      // 24 bits: the bytes themselves, as before.
      {"24-bit", masks(0xff0000, 0x00ff00, 0x0000ff), 0x336699, {0x33, 0x66, 0x99}},
      {"24-bit, high byte set", masks(0xff0000, 0x00ff00, 0x0000ff), 0xff123456, {0x12, 0x34, 0x56}},
      {"24-bit white", masks(0xff0000, 0x00ff00, 0x0000ff), 0xffffff, {255, 255, 255}},
      {"16-bit 565 white", masks(0xf800, 0x07e0, 0x001f), 0xffff, {255, 255, 255}},
      {"16-bit 565 red", masks(0xf800, 0x07e0, 0x001f), 0xf800, {255, 0, 0}},
      {"16-bit 565 green", masks(0xf800, 0x07e0, 0x001f), 0x07e0, {0, 255, 0}},
      {"16-bit 565 blue", masks(0xf800, 0x07e0, 0x001f), 0x001f, {0, 0, 255}},
      // r 16/31, g 32/63, b 16/31: rounded to the nearest byte.
      {"16-bit 565 mid grey", masks(0xf800, 0x07e0, 0x001f), 0x8410, {132, 130, 132}},
      {"16-bit 565 darkest", masks(0xf800, 0x07e0, 0x001f), 0x0821, {8, 4, 8}},
      {"15-bit 555 white", masks(0x7c00, 0x03e0, 0x001f), 0x7fff, {255, 255, 255}},
      {"15-bit 555 mixed", masks(0x7c00, 0x03e0, 0x001f), (31 << 10) | (1 << 5) | 15,
       {255, 8, 123}},
      {"15-bit 555 ignores bit 15", masks(0x7c00, 0x03e0, 0x001f), 0x8000, {0, 0, 0}},
      {"BGR 24-bit", masks(0x0000ff, 0x00ff00, 0xff0000), 0x336699, {0x99, 0x66, 0x33}},
      {"30-bit 10-10-10", masks(0x3ff00000, 0x000ffc00, 0x000003ff), (1023ul << 20) | (512ul << 10) | 1,
       {255, 128, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visual);
    EXPECT_EQ(convert(c.format, {c.pixel}), c.rgb);
  }
}

TEST(ScreenshotPixels, An8BitPaletteLooksUpEachPixel) {
  BxPixelFormat f;
  f.palette = {0, 0, 0, 255, 0, 0, 0x12, 0x34, 0x56, 255, 255, 255};  // pixels 0 to 3
  bool any = true;
  EXPECT_EQ(convert(f, {0, 0}, &any), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(any);
  EXPECT_EQ(convert(f, {2, 1, 3, 0}, &any),
            (std::vector<uint8_t>{0x12, 0x34, 0x56, 255, 0, 0, 255, 255, 255, 0, 0, 0}));
  EXPECT_TRUE(any);
  f.palette[0] = 0x10;  // pixel 0 need not be black
  // Beyond the colour map: black, never a read past the table.
  EXPECT_EQ(convert(f, {4, 8, 255}, &any), (std::vector<uint8_t>(9, 0)));
  EXPECT_FALSE(any);
}

TEST(ScreenshotPixels, OneLitByteAnywhereCountsAsContent) {
  const BxPixelFormat f = masks(0xff0000, 0x00ff00, 0x0000ff);
  bool any = true;
  convert(f, std::vector<unsigned long>(50, 0), &any);
  EXPECT_FALSE(any);
  std::vector<unsigned long> one(50, 0);
  one[49] = 0x000001;
  convert(f, one, &any);
  EXPECT_TRUE(any);
  // Bits outside every mask are no content.
  convert(masks(0xf800, 0x07e0, 0x001f), {0xffff0000ul}, &any);
  EXPECT_FALSE(any);
}
