#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "bx_xlib.h"
#include "common.h"
#include "png_decode.h"
#include "scratch_dir.h"
#include "screenshot.h"
#include "wake_wait.h"
#include "x11_wait.h"

namespace {

Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

// A mapped window of one colour, its first Expose awaited.
Window shown_window(Display* d, int w, int h, unsigned long bg) {
  int s = BXXDefaultScreen(d);
  // Far from the origin, where the other test programs put their windows,
  // and wholly on the screen.
  Window win = XCreateSimpleWindow(d, BXXRootWindow(d, s), 1280 - 170, 940, w, h, 0, 0, bg);
  XSelectInput(d, win, ExposureMask);
  EXPECT_TRUE(bx_test::map_and_wait(d, win)) << "window never exposed";
  return win;
}

}  // namespace

class Screenshot : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(d = display(), nullptr) << "no X display"; }
  Display* d = nullptr;
  ScratchDir dir{"shot"};
};

TEST_F(Screenshot, WritesTheWindowAtItsCurrentSize) {
  // Wider than the narrowest window Windows makes with a title bar.
  constexpr int kW = 160, kH = 30;
  Window w = shown_window(d, kW, kH, 0x336699);
  // A black top-left pixel. The Windows layer keeps every window's pixels in
  // its own buffer, so drawing it once is enough; the X server has no such
  // copy, so there it goes into the window's background and is painted again
  // whenever another test's window uncovers this one.
#ifdef _WIN32
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, w, gc, 0, 0, 1, 1);
#else
  int s = BXXDefaultScreen(d);
  Pixmap bg = XCreatePixmap(d, w, kW, kH, BXXDefaultDepth(d, s));
  GC gc = XCreateGC(d, bg, 0, nullptr);
  XSetForeground(d, gc, 0x336699);
  XFillRectangle(d, bg, gc, 0, 0, kW, kH);
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, bg, gc, 0, 0, 1, 1);
  XSetWindowBackgroundPixmap(d, w, bg);
  XClearWindow(d, w);
#endif
  XFreeGC(d, gc);
  std::string err;
  std::string path = dir.path("a/b/shot.png");
  // The caller's size is only a fallback: the window's own wins.
  ASSERT_TRUE(bx_screenshot_window(d, w, 7, 7, path, err)) << err;
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(path), png), "");
  EXPECT_EQ(png.width, unsigned{kW});
  EXPECT_EQ(png.height, unsigned{kH});
  ASSERT_EQ(png.rgb.size(), unsigned{kW * kH * 3});
  EXPECT_EQ((std::vector<uint8_t>(png.rgb.begin(), png.rgb.begin() + 6)),
            (std::vector<uint8_t>{0, 0, 0, 0x33, 0x66, 0x99}));
  EXPECT_EQ((std::vector<uint8_t>(png.rgb.end() - 3, png.rgb.end())),
            (std::vector<uint8_t>{0x33, 0x66, 0x99}));
  XDestroyWindow(d, w);
}

TEST_F(Screenshot, Failures) {
  std::string err;
  Window black = shown_window(d, 16, 16, 0x000000);
  EXPECT_FALSE(bx_screenshot_window(d, black, 0, 0, dir.path("black.png"), err));
  EXPECT_EQ(err, "screenshot is solid black after retries");
  XDestroyWindow(d, black);

  err.clear();
#ifdef _WIN32
  // The layer reads an unmapped window's buffer too; only an id that names
  // no drawable has nothing to read.
  EXPECT_FALSE(bx_screenshot_window(d, 0x7ffff0, 16, 16, dir.path("unknown.png"), err));
  EXPECT_EQ(err, "XGetImage failed");
#else
  // Not viewable: the server refuses the read-back, and the process lives on.
  int s = BXXDefaultScreen(d);
  Window hidden = XCreateSimpleWindow(d, BXXRootWindow(d, s), 0, 0, 16, 16, 0, 0, 0xffffff);
  EXPECT_FALSE(bx_screenshot_window(d, hidden, 0, 0, dir.path("hidden.png"), err));
  EXPECT_EQ(err, "XGetImage failed");
  XDestroyWindow(d, hidden);
#endif

  Window lit = shown_window(d, 8, 8, 0xffffff);
  err.clear();
  EXPECT_FALSE(bx_screenshot_window(d, lit, 0, 0, dir.path("missing-dir") + "/", err));
  EXPECT_EQ(err.rfind("cannot ", 0), 0u) << err;
  XDestroyWindow(d, lit);
}

TEST(BackgroundThread, LogValuesFromTheCpuLine) {
  ScratchDir dir("stat");
  spit(dir.path("stat"), "cpu  4705 150 1120 16250 520 0 12 0 0 0\ncpu0 1 2 3 4 5\n");
  EXPECT_EQ(bx_log_values_from(dir.path("stat").c_str()),
            (std::vector<std::string>{"4705", "1120", "16250", "520"}));
  spit(dir.path("short"), "cpu 18446744073709551615 1 2\n");
  EXPECT_EQ(bx_log_values_from(dir.path("short").c_str()),
            (std::vector<std::string>{"18446744073709551615", "2", "0", "0"}));
  EXPECT_EQ(bx_log_values_from(dir.path("missing").c_str()),
            (std::vector<std::string>{"0", "0", "0", "0"}));
  EXPECT_EQ(bx_log_values().size(), 4u);
}

TEST(BackgroundThread, WakeUpPipeEndsAWait) {
  int fds[2] = {-1, -1};
  ASSERT_TRUE(bx_make_wake_pipe(fds));
  const char one = 1;
  ASSERT_EQ(write(fds[1], &one, 1), 1);
  // A readable pipe ends what would otherwise be a very long wait.
  bx_wait_readable(fds[0], 1e9);
  bx_wait_readable(fds[0], 1.0 / 0.0);  // an infinite interval is accepted by the parser
  bx_wait_readable(-1, -5.0);  // nothing left to wait for
  close(fds[0]);
  close(fds[1]);
}
