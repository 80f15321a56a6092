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

namespace {

Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

// A mapped window of one colour, its first Expose awaited.
Window shown_window(Display* d, int w, int h, unsigned long bg) {
  int s = BXXDefaultScreen(d);
  // Far from the origin, where the other test programs put their windows.
  Window win = XCreateSimpleWindow(d, BXXRootWindow(d, s), 1180, 940, w, h, 0, 0, bg);
  XSelectInput(d, win, ExposureMask);
  XMapWindow(d, win);
  XEvent ev;
  XWindowEvent(d, win, ExposureMask, &ev);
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
  Window w = shown_window(d, 40, 30, 0x336699);
  // A black top-left pixel in the window's background, so that the server
  // paints it again whenever another test's window uncovers this one.
  int s = BXXDefaultScreen(d);
  Pixmap bg = XCreatePixmap(d, w, 40, 30, BXXDefaultDepth(d, s));
  GC gc = XCreateGC(d, bg, 0, nullptr);
  XSetForeground(d, gc, 0x336699);
  XFillRectangle(d, bg, gc, 0, 0, 40, 30);
  XSetForeground(d, gc, 0x000000);
  XFillRectangle(d, bg, gc, 0, 0, 1, 1);
  XSetWindowBackgroundPixmap(d, w, bg);
  XClearWindow(d, w);
  XFreeGC(d, gc);
  std::string err;
  std::string path = dir.path("a/b/shot.png");
  // The caller's size is only a fallback: the window's own wins.
  ASSERT_TRUE(bx_screenshot_window(d, w, 7, 7, path, err)) << err;
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(path), png), "");
  EXPECT_EQ(png.width, 40u);
  EXPECT_EQ(png.height, 30u);
  ASSERT_EQ(png.rgb.size(), 40u * 30u * 3u);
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

  // Not viewable: the server refuses the read-back, and the process lives on.
  int s = BXXDefaultScreen(d);
  Window hidden = XCreateSimpleWindow(d, BXXRootWindow(d, s), 0, 0, 16, 16, 0, 0, 0xffffff);
  err.clear();
  EXPECT_FALSE(bx_screenshot_window(d, hidden, 0, 0, dir.path("hidden.png"), err));
  EXPECT_EQ(err, "XGetImage failed");
  XDestroyWindow(d, hidden);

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
