// Screenshots on X servers of depth 16 and 8, each an Xvfb of this test's
// own: the PNG shows the colours drawn, whatever the pixel format.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bx_xlib.h"
#include "png_decode.h"
#include "scratch_dir.h"
#include "xvfb_server.h"
#include "screenshot.h"
#include "x11_wait.h"

namespace {

// An Xvfb with one screen of the given depth and a connection to it, both
// gone with the object.
struct OwnXvfb {
  bx_host::XvfbServer server;
  Display* display = nullptr;
  std::string why_not;  // set when there is no display

  explicit OwnXvfb(int depth) : server("640x480x" + std::to_string(depth)) {
    if (server.name.empty())
      why_not = server.why_not;
    else if (!(display = XOpenDisplay(server.name.c_str())))
      why_not = "cannot open X display " + server.name;
  }
  ~OwnXvfb() {
    if (display) XCloseDisplay(display);
  }
};

struct Stripe {
  unsigned short r, g, b;    // drawn, 16 bits a channel as X takes them
  std::vector<uint8_t> rgb;  // expected in the PNG
};

// Draws the stripes (10 pixels wide each) in a new window, takes the
// screenshot and returns the PNG's pixels of the middle row.
std::vector<std::vector<uint8_t>> shoot_stripes(Display* d, std::vector<Stripe>& stripes, const std::string& path,
                                                std::string& err) {
  const int s = BXXDefaultScreen(d);
  const int w = 10 * static_cast<int>(stripes.size()), h = 8;
  Window win = XCreateSimpleWindow(d, BXXRootWindow(d, s), 20, 20, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                   0, 0, BXXBlackPixel(d, s));
  XSelectInput(d, win, ExposureMask);
  EXPECT_TRUE(bx_test::map_and_wait(d, win));
  GC gc = XCreateGC(d, win, 0, nullptr);
  for (size_t i = 0; i < stripes.size(); ++i) {
    XColor c{};
    c.red = stripes[i].r;
    c.green = stripes[i].g;
    c.blue = stripes[i].b;
    c.flags = DoRed | DoGreen | DoBlue;
    EXPECT_TRUE(XAllocColor(d, BXXDefaultColormap(d, s), &c));
    // A colour map stores what the hardware holds: expect that colour.
    if (stripes[i].rgb.empty())
      stripes[i].rgb = {static_cast<uint8_t>(c.red >> 8), static_cast<uint8_t>(c.green >> 8),
                        static_cast<uint8_t>(c.blue >> 8)};
    XSetForeground(d, gc, c.pixel);
    XFillRectangle(d, win, gc, static_cast<int>(i) * 10, 0, 10, h);
  }
  XFreeGC(d, gc);
  XSync(d, False);
  std::vector<std::vector<uint8_t>> row;
  if (!bx_screenshot_window(d, win, 0, 0, path, err)) return row;
  DecodedPng png;
  EXPECT_EQ(decode_png(slurp(path), png), "");
  EXPECT_EQ(png.width, unsigned(w));
  for (size_t i = 0; i < stripes.size() && png.rgb.size() == size_t(w) * h * 3; ++i) {
    row.push_back(rgb_at(png.rgb, static_cast<int>(i) * 10 + 5, h / 2, w));
  }
  XDestroyWindow(d, win);
  return row;
}

std::vector<std::vector<uint8_t>> expected(const std::vector<Stripe>& stripes) {
  std::vector<std::vector<uint8_t>> v;
  for (const Stripe& s : stripes) v.push_back(s.rgb);
  return v;
}

}  // namespace

TEST(ScreenshotDepth, Sixteen_bit_TrueColour) {
  OwnXvfb x(16);
  ASSERT_NE(x.display, nullptr) << x.why_not;
  Display* d = x.display;
  ASSERT_EQ(BXXDefaultDepth(d, BXXDefaultScreen(d)), 16);
  ScratchDir dir("depth16");
  // 0x8080 keeps 5 and 6 of its bits: 16/31 and 32/63 of full scale.
  std::vector<Stripe> stripes = {
      {0xffff, 0, 0, {255, 0, 0}},
      {0, 0xffff, 0, {0, 255, 0}},
      {0, 0, 0xffff, {0, 0, 255}},
      {0xffff, 0xffff, 0xffff, {255, 255, 255}},
      {0x8080, 0x8080, 0x8080, {132, 130, 132}},
  };
  std::string err;
  const auto shot = shoot_stripes(d, stripes, dir.path("16.png"), err);
  EXPECT_EQ(shot, expected(stripes)) << err;
}

TEST(ScreenshotDepth, Eight_bit_PseudoColour) {
  OwnXvfb x(8);
  ASSERT_NE(x.display, nullptr) << x.why_not;
  Display* d = x.display;
  const int s = BXXDefaultScreen(d);
  ASSERT_EQ(BXXDefaultDepth(d, s), 8);
  ASSERT_EQ(BXXDefaultVisual(d, s)->c_class, PseudoColor);
  ScratchDir dir("depth8");
  std::vector<Stripe> stripes = {
      {0xffff, 0, 0, {255, 0, 0}},  {0, 0xffff, 0, {0, 255, 0}},
      {0, 0, 0xffff, {0, 0, 255}},  {0xffff, 0xffff, 0xffff, {255, 255, 255}},
      {0x3333, 0x6666, 0x9999, {}},  // as the colour map holds it
  };
  std::string err;
  const auto shot = shoot_stripes(d, stripes, dir.path("8.png"), err);
  EXPECT_EQ(shot, expected(stripes)) << err;
}

#endif  // !_WIN32
