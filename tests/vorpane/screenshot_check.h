// What every screenshot of the vorpane window must show, on both backends.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_decode.h"
#include "scratch_dir.h"
#include "themes.h"

inline void expect_window_screenshot(const std::string& png_path, uint32_t width, uint32_t height, BxRgb background) {
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(png_path), png), "");
  EXPECT_EQ(png.width, width);
  EXPECT_EQ(png.height, height);
  ASSERT_EQ(png.rgb.size(), size_t(width) * height * 3);
  // Below the summary line, right of the buttons: no widget paints there.
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  EXPECT_EQ(rgb_at(png.rgb, w - 20, h - 20, w), (std::vector<uint8_t>{background.r, background.g, background.b}));
  EXPECT_GT(rgb_pixels_unlike(png.rgb, background.r, background.g, background.b), 1000u)
      << "nothing drawn on the background";
}
