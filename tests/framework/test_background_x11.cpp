#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "self_case_win32.h"
#else
#include <sys/wait.h>
#endif
#include <unistd.h>

#include "bx_xlib.h"
#include "background.h"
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
  Window win = XCreateSimpleWindow(d, BXXRootWindow(d, s), 1280 - 170, 940, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, 0, bg);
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
  Pixmap bg = XCreatePixmap(d, w, kW, kH, static_cast<unsigned>(BXXDefaultDepth(d, s)));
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
  EXPECT_EQ((std::vector<uint8_t>(png.rgb.end() - 3, png.rgb.end())), (std::vector<uint8_t>{0x33, 0x66, 0x99}));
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

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

TEST(BackgroundThread, WakeUpPipeEndsAWaitAtOnce) {
  using clock = std::chrono::steady_clock;
  int fds[2] = {-1, -1};
  ASSERT_TRUE(bx_make_wake_pipe(fds));
  // A wake-up during the wait ends it, long before its time.
  std::thread waker([&fds] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bx_wake(fds[1]);
  });
  auto t0 = clock::now();
  bx_wait_readable(fds[0], 20.0);
  const double woken = seconds_since(t0);
  waker.join();
  EXPECT_GE(woken, 0.05);
  ASSERT_LT(woken, 5.0) << "the wait ignored the pipe";
  // The byte stays: later waits, even unbounded ones, end at once.
  t0 = clock::now();
  bx_wait_readable(fds[0], 1e9);
  bx_wait_readable(fds[0], 1.0 / 0.0);  // nothing scheduled: only a stop ends it
  EXPECT_LT(seconds_since(t0), 5.0);
  close(fds[0]);
  close(fds[1]);
}

TEST(BackgroundThread, AWaitWithoutAWakeUpLastsItsTime) {
  using clock = std::chrono::steady_clock;
  int fds[2] = {-1, -1};
  ASSERT_TRUE(bx_make_wake_pipe(fds));
  for (int fd : {fds[0], -1}) {  // the pipe, and no pipe at all
    SCOPED_TRACE(fd);
    auto t0 = clock::now();
    bx_wait_readable(fd, 0.3);
    const double waited = seconds_since(t0);
    EXPECT_GE(waited, 0.25);  // Windows measures in ticks of about 15 ms
    EXPECT_LT(waited, 10.0);
  }
  auto t0 = clock::now();
  bx_wait_readable(-1, -5.0);  // nothing left to wait for
  bx_wait_readable(fds[0], 0.0);
  EXPECT_LT(seconds_since(t0), 0.25);
  close(fds[0]);
  close(fds[1]);
}

TEST(BackgroundThread, ALongWaitPollsEarlyThenTakesTheRestInOneShortPoll) {
  using namespace std::chrono_literals;
  using ns = std::chrono::nanoseconds;
  const struct {
    ns remaining, step;
  } kCases[] = {
      {-1ns, 0ns},        {0ns, 0ns},                    // nothing left
      {1us, 1us},         {7ms, 7ms},   {1s, 1s},        // up to a second: all of it at once
      {1001ms, 996999us}, {2s, 1995ms}, {60s, 59937ms},  // 1/1000 and 3 ms early
  };
  for (const auto& c : kCases) EXPECT_EQ(bx_wait_step(c.remaining).count(), c.step.count()) << c.remaining.count();
  // Woken as late as the kernel may (1/1000 of each step), the early polls
  // still end before the deadline, and a few of them leave one short poll.
  for (ns total : {ns(2s), ns(5s), ns(60s), ns(3600s), ns(2147484s)}) {
    SCOPED_TRACE(total.count());
    ns left = total;
    int polls = 0;
    for (ns step = bx_wait_step(left); step != left; step = bx_wait_step(left)) {
      left -= step + step / 1000;
      ASSERT_GT(left, 0ns) << "woke past the deadline";
      ASSERT_LT(++polls, 4);
    }
    EXPECT_LE(left, 7ms);
  }
}

namespace {

// Watches the capture steps through the seam and never sleeps. `on_pause`
// runs at each pause with its number (from 1), before the read-back.
struct CaptureLog {
  std::vector<std::string> steps;
  std::vector<Drawable> read_from;
  std::vector<std::pair<int, int>> bands;  // first row, rows
  std::function<void(int)> on_pause;
  BxScreenshotCalls saved = bx_screenshot_calls();

  CaptureLog() {
    BxScreenshotCalls& calls = bx_screenshot_calls();
    const BxScreenshotCalls real = bx_screenshot_default_calls();
    calls.sync = [this, real](Display* d) {
      steps.push_back("sync");
      real.sync(d);
    };
    calls.pause = [this](int ms) {
      steps.push_back("pause " + std::to_string(ms));
      if (on_pause) on_pause(static_cast<int>(std::count(steps.begin(), steps.end(), steps.back())));
    };
    calls.read = [this, real](Display* d, Drawable from, int y, int w, int rows) {
      steps.push_back("read");
      read_from.push_back(from);
      bands.emplace_back(y, rows);
      return real.read(d, from, y, w, rows);
    };
  }
  ~CaptureLog() { bx_screenshot_calls() = saved; }

  static std::vector<std::string> rounds(int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.insert(v.end(), {"sync", "pause 300", "read"});
    return v;
  }
};

// For its lifetime, `frame` is what the application keeps of `window` at
// the size (width, height): the screenshot's source.
struct FrameSource {
  static inline Pixmap frame = 0;
  static inline Window window = 0;
  static inline int width = 0, height = 0;
  BxFrameSource saved = bx_screenshot_frame_source();

  FrameSource(Window w, Pixmap p, int wd, int ht) {
    window = w;
    frame = p;
    width = wd;
    height = ht;
    bx_screenshot_frame_source() = [](Display*, Window asked, int asked_width, int asked_height) -> Drawable {
      return asked == window && asked_width == width && asked_height == height ? frame : 0;
    };
  }
  ~FrameSource() { bx_screenshot_frame_source() = saved; }
};

}  // namespace

namespace {

constexpr const char* kEndChildVar = "BX_SCREENSHOT_END_CHILD";  // the folder of the screenshot

// A screenshot into `folder`, and the process ended (as a stop ends it) in
// the middle of it, while the file is written.
[[noreturn]] void screenshot_then_end(const std::string& folder) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) std::_Exit(3);
  Window w = shown_window(d, 120, 40, 0x336699);
  const BxScreenshotCalls saved = bx_screenshot_calls();
  bx_screenshot_calls().read = [saved](Display* display, Drawable from, int y, int width, int rows) {
    bx_screenshot_abandon();
    std::_Exit(0);
    return saved.read(display, from, y, width, rows);
  };
  std::string err;
  bx_screenshot_window(d, w, 0, 0, folder + "/shot.png", err);
  std::_Exit(4);  // never read
}

}  // namespace

// The child side of AnEndInTheMiddleRemovesTheFileInProgress (Windows).
TEST(ScreenshotEndChild, Run) {
  const char* folder = std::getenv(kEndChildVar);
  if (!folder) GTEST_SKIP() << "started by AnEndInTheMiddleRemovesTheFileInProgress only";
  screenshot_then_end(folder);
}

// The process ends (a stop) while the screenshot streams into its new file:
// the file goes with it (Windows removes an open file only where it was
// opened for that).
TEST_F(Screenshot, AnEndInTheMiddleRemovesTheFileInProgress) {
  const std::string folder = dir.path("shots");
  std::filesystem::create_directories(folder);
  int status = -1;
#ifdef _WIN32
  status = static_cast<int>(run_self_case("ScreenshotEndChild.Run", kEndChildVar, folder, 0, 30000));
#else
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) screenshot_then_end(folder);
  int st = 0;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
#endif
  EXPECT_EQ(status, 0) << "the child did not end in the middle of its screenshot";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{});
}

TEST_F(Screenshot, RetriesABlackCaptureUntilTheWindowIsPainted) {
  constexpr int kW = 160, kH = 30;  // Windows makes no narrower window with a title bar
  Window w = shown_window(d, kW, kH, 0x000000);
  CaptureLog log;
  // Painted only after the first capture came back black.
  log.on_pause = [this, w](int n) {
    if (n != 2) return;
    XSetWindowBackground(d, w, 0x336699);
    XClearWindow(d, w);
    XSync(d, False);
  };
  std::string err;
  const std::string path = dir.path("late.png");
  ASSERT_TRUE(bx_screenshot_window(d, w, 0, 0, path, err)) << err;
  EXPECT_EQ(log.steps, CaptureLog::rounds(2));
  EXPECT_EQ(log.read_from, (std::vector<Drawable>{w, w}));  // no frame: the window itself
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(path), png), "");
  ASSERT_EQ(png.rgb.size(), size_t{kW * kH * 3});
  for (int i = 0; i < kW * kH; ++i)
    ASSERT_EQ(rgb_at(png.rgb, i, 0, 0), (std::vector<uint8_t>{0x33, 0x66, 0x99})) << "pixel " << i;
  XDestroyWindow(d, w);
}

TEST_F(Screenshot, GivesUpAfterThreeBlackCaptures) {
  Window w = shown_window(d, 16, 16, 0x000000);
  CaptureLog log;
  std::string err;
  const std::string path = dir.path("black.png");
  EXPECT_FALSE(bx_screenshot_window(d, w, 0, 0, path, err));
  EXPECT_EQ(err, "screenshot is solid black after retries");
  EXPECT_EQ(log.steps, CaptureLog::rounds(3));
  EXPECT_FALSE(std::filesystem::exists(path));
  XDestroyWindow(d, w);
}

TEST_F(Screenshot, ReadsTheFrameWhereTheWindowIsOffTheScreenOrCovered) {
  const int s = BXXDefaultScreen(d);
  constexpr int kW = 180, kH = 50;
  // Half beyond the right edge of the screen, and a second window on top of
  // its left part.
  const int x = BXXDisplayWidth(d, s) - kW / 2;
  Window w = XCreateSimpleWindow(d, BXXRootWindow(d, s), x, 200, kW, kH, 0, 0, 0x000000);
  XSelectInput(d, w, ExposureMask);
  ASSERT_TRUE(bx_test::map_and_wait(d, w));
  Window cover = XCreateSimpleWindow(d, BXXRootWindow(d, s), x - 10, 190, 60, 40, 0, 0, 0xffffff);
  XSelectInput(d, cover, ExposureMask);
  ASSERT_TRUE(bx_test::map_and_wait(d, cover));
  // What the program drew, kept off the screen: left half red, right half blue.
  const Pixmap frame = XCreatePixmap(d, w, kW, kH, static_cast<unsigned>(BXXDefaultDepth(d, s)));
  GC gc = XCreateGC(d, frame, 0, nullptr);
  XSetForeground(d, gc, 0x0000ff);
  XFillRectangle(d, frame, gc, 0, 0, kW, kH);
  XSetForeground(d, gc, 0xff0000);
  XFillRectangle(d, frame, gc, 0, 0, kW / 2, kH);
  XFreeGC(d, gc);
  CaptureLog log;
  std::string err;
  const std::string path = dir.path("frame.png");
  bool written = false;
  {
    const FrameSource source(w, frame, kW, kH);
    written = bx_screenshot_window(d, w, 0, 0, path, err);
  }
  ASSERT_TRUE(written) << err;
  EXPECT_EQ(log.read_from, (std::vector<Drawable>{frame}));
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(path), png), "");
  ASSERT_EQ(png.width, unsigned{kW});
  ASSERT_EQ(png.height, unsigned{kH});
  auto at = [&png](int px, int py) { return rgb_at(png.rgb, px, py, kW); };
  EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{255, 0, 0}));  // under the cover
  EXPECT_EQ(at(kW / 2 - 1, kH - 1), (std::vector<uint8_t>{255, 0, 0}));
  EXPECT_EQ(at(kW / 2, 0), (std::vector<uint8_t>{0, 0, 255}));  // off the screen
  EXPECT_EQ(at(kW - 1, kH - 1), (std::vector<uint8_t>{0, 0, 255}));
  XFreePixmap(d, frame);
  XDestroyWindow(d, cover);
  XDestroyWindow(d, w);
}

// A band that is all black is content like any other once another band is
// lit: the picture is refused as black only when every band is.
TEST_F(Screenshot, ReadsATallPictureInBandsAndKeepsEveryRowInPlace) {
  constexpr int kW = 1024, kH = 150;
  ASSERT_EQ(bx_screenshot_band_rows(kW), 64);
  struct Case {
    const char* name;
    int lit_rows;  // from the top; the rows below are black
  };
  for (const Case c : {Case{"every row its own colour", kH}, Case{"the first band lit, the rest black", 64}}) {
    SCOPED_TRACE(c.name);
    const int s = BXXDefaultScreen(d);
    Window w = XCreateSimpleWindow(d, BXXRootWindow(d, s), 0, 0, kW, kH, 0, 0, 0x000000);
    // Every row its own colour, so a band read from or put at the wrong row shows.
    const Pixmap frame = XCreatePixmap(d, w, kW, kH, static_cast<unsigned>(BXXDefaultDepth(d, s)));
    GC gc = XCreateGC(d, frame, 0, nullptr);
    auto colour = [&c](int y) { return y < c.lit_rows ? 0x010203ul * static_cast<unsigned long>(y + 1) : 0ul; };
    for (int y = 0; y < kH; ++y) {
      XSetForeground(d, gc, colour(y));
      XFillRectangle(d, frame, gc, 0, y, kW, 1);
    }
    XFreeGC(d, gc);
    CaptureLog log;
    std::string err;
    const std::string path = dir.path("bands.png");
    bool written = false;
    {
      const FrameSource source(w, frame, kW, kH);
      written = bx_screenshot_window(d, w, 0, 0, path, err);
    }
    ASSERT_TRUE(written) << err;
    EXPECT_EQ(log.bands, (std::vector<std::pair<int, int>>{{0, 64}, {64, 64}, {128, 22}}));
    DecodedPng png;
    ASSERT_EQ(decode_png(slurp(path), png), "");
    ASSERT_EQ(png.height, unsigned{kH});
    ASSERT_EQ(png.rgb.size(), size_t{kW} * kH * 3);
    for (int y = 0; y < kH; ++y) {
      const unsigned long want_colour = colour(y);
      const std::vector<uint8_t> want{static_cast<uint8_t>(want_colour >> 16), static_cast<uint8_t>(want_colour >> 8),
                                      static_cast<uint8_t>(want_colour)};
      for (int x = 0; x < kW; x += kW - 1) {
        ASSERT_EQ(rgb_at(png.rgb, x, y, kW), want) << "pixel " << x << "," << y;
      }
    }
    XFreePixmap(d, frame);
    XDestroyWindow(d, w);
  }
}
