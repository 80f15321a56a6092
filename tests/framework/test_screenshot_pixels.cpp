// Pixel values of the common visuals as the screenshot's RGB bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "screenshot.h"

namespace {

// Leaves the palette as BxPixelFormat's default, so these formats are described by their masks
// alone; the palette test does the reverse.
BxPixelFormat masks(unsigned long r, unsigned long g, unsigned long b) {
  BxPixelFormat f;
  f.red_mask = r;
  f.green_mask = g;
  f.blue_mask = b;
  return f;
}

// The output starts as 0xee, a value no expected result in this file holds, so a byte the
// conversion leaves unwritten fails the comparison. The function's content flag is passed on only
// when the caller gives a pointer for it.
std::vector<uint8_t> convert(const BxPixelFormat& f, const std::vector<unsigned long>& pixels, bool* any = nullptr) {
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
  // A channel of n bits is scaled by 255 / (2^n - 1) and rounded. Pixel 0x0821 holds 1 in each 565
  // channel: 255/31 = 8.2 gives 8 and 255/63 = 4.05 gives 4. A plain shift would turn full red,
  // 31, into 248 instead of 255. With 10 bits, 512 * 255 / 1023 = 127.6 gives 128, and 1 rounds
  // down to 0.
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
      {"15-bit 555 mixed", masks(0x7c00, 0x03e0, 0x001f), (31 << 10) | (1 << 5) | 15, {255, 8, 123}},
      {"15-bit 555 ignores bit 15", masks(0x7c00, 0x03e0, 0x001f), 0x8000, {0, 0, 0}},
      {"BGR 24-bit", masks(0x0000ff, 0x00ff00, 0xff0000), 0x336699, {0x99, 0x66, 0x33}},
      {"30-bit 10-10-10", masks(0x3ff00000, 0x000ffc00, 0x000003ff), (1023ul << 20) | (512ul << 10) | 1, {255, 128, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.visual);
    EXPECT_EQ(convert(c.format, {c.pixel}), c.rgb);
  }
}

TEST(ScreenshotPixels, An8BitPaletteLooksUpEachPixel) {
  BxPixelFormat f;
  // Pixels 0 to 3, and lit bytes behind the table's end that a read past
  // it would find.
  f.palette = {0, 0, 0, 255, 0, 0, 0x12, 0x34, 0x56, 255, 255, 255, 9, 9, 9};
  f.palette.resize(12);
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

// A server with other than 8 bits per colour gives 16-bit components that
// are not v x 257: each is taken by its high byte.
TEST(ScreenshotPixels, ThePaletteTakesEachColourComponentsHighByte) {
  const auto colour = [](unsigned short r, unsigned short g, unsigned short b) {
    XColor c{};
    c.red = r;
    c.green = g;
    c.blue = b;
    return c;
  };
  const std::vector<XColor> colours = {
      colour(0, 0xffff, 0x1212),       // v x 257
      colour(0xff00, 0x12ff, 0x00ff),  // high byte set, low byte other
      colour(0x8208, 0x4104, 0xfc00),  // 6 bits a colour: 32, 16 and 63 of 63
  };
  EXPECT_EQ(bx_palette_of(colours), (std::vector<uint8_t>{0, 0xff, 0x12, 0xff, 0x12, 0x00, 0x82, 0x41, 0xfc}));
  EXPECT_EQ(bx_palette_of({}), std::vector<uint8_t>{});
}

TEST(ScreenshotPixels, OneLitByteAnywhereCountsAsContent) {
  const BxPixelFormat f = masks(0xff0000, 0x00ff00, 0x0000ff);
  bool any = true;
  convert(f, std::vector<unsigned long>(50, 0), &any);
  EXPECT_FALSE(any);
  std::vector<unsigned long> one(50, 0);
  // The faintest blue in the last of the 50 pixels: a scan that stops early or ignores low values
  // would miss it.
  one[49] = 0x000001;
  convert(f, one, &any);
  EXPECT_TRUE(any);
  // Bits outside every mask are no content.
  convert(masks(0xf800, 0x07e0, 0x001f), {0xffff0000ul}, &any);
  EXPECT_FALSE(any);
}

namespace {

// A ZPixmap image of noise, 32 bits a pixel, laid out as the server sends
// it; no display needed.
struct TestImage {
  std::vector<uint8_t> bytes;
  XImage image{};

  TestImage(int width, int height, int bytes_per_line, int byte_order, int depth) {
    // The buffer covers the padding after each row too, and the noise fills it, so padding
    // mistaken for pixels changes the result.
    bytes.resize(static_cast<size_t>(bytes_per_line) * static_cast<size_t>(height));
    // The seed depends only on the layout, so a failing case sees the same noise on every run.
    uint32_t seed = static_cast<uint32_t>(width * 131 + height * 7 + bytes_per_line);
    for (uint8_t& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods. The
      // unsigned product above wraps, which is well defined.
      b = static_cast<uint8_t>(seed >> 16);
    }
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    // The image borrows the vector's storage: the vector must not be resized after this, a copied
    // TestImage would still point into the first one's bytes, and XDestroyImage must not be
    // called, since it would free memory it does not own.
    image.data = reinterpret_cast<char*>(bytes.data());
    image.byte_order = byte_order;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = byte_order;
    image.bitmap_pad = 32;
    image.depth = depth;
    image.bytes_per_line = bytes_per_line;
    image.bits_per_pixel = 32;
    // These stay 8-8-8 even in the cases that convert with other masks, as the format is passed to
    // the conversion separately.
    image.red_mask = 0xff0000;
    image.green_mask = 0x00ff00;
    image.blue_mask = 0x0000ff;
#ifndef _WIN32
    // Comes last because Xlib picks the pixel functions from the fields set above.
    XInitImage(&image);  // XGetPixel's functions; the layer's are plain
#endif
  }
};

}  // namespace

TEST(ScreenshotImage, ReadingRowsDirectlyGivesTheBytesOfXGetPixel) {
  struct Case {
    const char* what;
    int width, height, bytes_per_line;
    int byte_order;
    BxPixelFormat format;
    int read_width, read_height;  // the area converted
    bool rows;                    // read row by row
  };
  const BxPixelFormat rgb = masks(0xff0000, 0x00ff00, 0x0000ff);
  const Case cases[] = {
      {"960x680, packed", 960, 680, 960 * 4, LSBFirst, rgb, 960, 680, true},
      {"odd width", 7, 3, 28, LSBFirst, rgb, 7, 3, true},
      {"a width of four pixels and two", 6, 3, 24, LSBFirst, rgb, 6, 3, true},
      {"a width of eight pixels and three", 11, 2, 44, LSBFirst, rgb, 11, 2, true},
      {"one pixel", 1, 1, 4, LSBFirst, rgb, 1, 1, true},
      {"padded rows", 5, 4, 5 * 4 + 12, LSBFirst, rgb, 5, 4, true},
      {"a smaller area of the image", 9, 6, 9 * 4 + 4, LSBFirst, rgb, 4, 5, true},
      {"big-endian words", 6, 2, 24, MSBFirst, rgb, 6, 2, false},
      {"BGR masks", 6, 2, 24, LSBFirst, masks(0x0000ff, 0x00ff00, 0xff0000), 6, 2, false},
      {"16-bit masks", 6, 2, 24, LSBFirst, masks(0xf800, 0x07e0, 0x001f), 6, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage t(c.width, c.height, c.bytes_per_line, c.byte_order, 24);
    EXPECT_EQ(bx_image_is_xrgb32(&t.image, c.format, c.read_width, c.read_height), c.rows);
    const size_t n = static_cast<size_t>(c.read_width) * static_cast<size_t>(c.read_height) * 3;
    // Past the end the bytes stay as they were.
    std::vector<uint8_t> fast(n + 16, 0xee), each(n + 16, 0x11);
    const bool fast_any = bx_image_to_rgb(&t.image, c.format, c.read_width, c.read_height, fast.data());
    const bool each_any = bx_image_to_rgb_each_pixel(&t.image, c.format, c.read_width, c.read_height, each.data());
    EXPECT_TRUE(std::equal(fast.begin(), fast.begin() + static_cast<ptrdiff_t>(n), each.begin()));
    EXPECT_EQ(std::vector<uint8_t>(fast.begin() + static_cast<ptrdiff_t>(n), fast.end()),
              std::vector<uint8_t>(16, 0xee));
    EXPECT_EQ(fast_any, each_any);
  }
}

TEST(ScreenshotImage, RowsOfBlackAreNoContentWhateverTheUnusedByteHolds) {
  constexpr int kW = 13;  // rows read four pixels a step and the rest one by one
  TestImage t(kW, 3, kW * 4 + 8, LSBFirst, 24);
  const BxPixelFormat rgb = masks(0xff0000, 0x00ff00, 0x0000ff);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* px = t.bytes.data() + y * t.image.bytes_per_line + x * 4;
      px[0] = px[1] = px[2] = 0;
      px[3] = 0xff;
    }
  }
  ASSERT_TRUE(bx_image_is_xrgb32(&t.image, rgb, kW, 3));
  std::vector<uint8_t> out(kW * 3 * 3, 0xee);
  EXPECT_FALSE(bx_image_to_rgb(&t.image, rgb, kW, 3, out.data()));
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0));
  t.bytes[static_cast<size_t>(2 * t.image.bytes_per_line + (kW - 1) * 4 + 0)] = 1;  // blue of the last pixel
  EXPECT_TRUE(bx_image_to_rgb(&t.image, rgb, kW, 3, out.data()));
  EXPECT_EQ(out.back(), 1);
}

// A window of pure red, green or blue is content, never "solid black", on
// both ways of reading it.
TEST(ScreenshotImage, OnePurePrimaryPixelIsContent) {
  struct Case {
    const char* what;
    int byte;  // of the pixel's little-endian word: blue, green, red, unused
    std::vector<uint8_t> rgb;
  };
  const Case cases[] = {
      {"red", 2, {255, 0, 0}},
      {"green", 1, {0, 255, 0}},
      {"blue", 0, {0, 0, 255}},
  };
  const BxPixelFormat format = masks(0xff0000, 0x00ff00, 0x0000ff);
  constexpr int kW = 10;  // four pixels a step twice, then two alone
  for (const Case& c : cases) {
    for (const int x : {1, 6, kW - 1}) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(x));
      TestImage t(kW, 2, kW * 4, LSBFirst, 24);
      std::fill(t.bytes.begin(), t.bytes.end(), uint8_t{0});
      t.bytes[static_cast<size_t>(t.image.bytes_per_line + x * 4 + c.byte)] = 255;
      ASSERT_TRUE(bx_image_is_xrgb32(&t.image, format, kW, 2));
      std::vector<uint8_t> fast(kW * 2 * 3, 0xee), each(kW * 2 * 3, 0x11);
      EXPECT_TRUE(bx_image_to_rgb(&t.image, format, kW, 2, fast.data()));
      EXPECT_TRUE(bx_image_to_rgb_each_pixel(&t.image, format, kW, 2, each.data()));
      const auto at = fast.begin() + (kW + x) * 3;
      EXPECT_EQ(std::vector<uint8_t>(at, at + 3), c.rgb);
      EXPECT_EQ(fast, each);
    }
  }
}
