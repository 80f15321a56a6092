// A screenshot whose steps throw (no memory) fails like any other: its
// message, the display given back, no file left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "bx_xlib.h"
#include "returns_within.h"
#include "scratch_dir.h"
#include "screenshot.h"

TEST(ScreenshotFailure, AStepThatThrowsFailsTheScreenshotAndKeepsTheOldFile) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr) << "no X display";
  const int s = BXXDefaultScreen(d);
  // Never read: the steps below throw first.
  const Window w = XCreateSimpleWindow(d, BXXRootWindow(d, s), 0, 0, 40, 30, 0, 0, 0xffffff);
  struct Case {
    const char* what;
    std::function<void()> raise;
    std::string reason;
  };
  const Case cases[] = {
      {"no memory", [] { throw std::bad_alloc(); }, std::strerror(ENOMEM)},
      {"any other error", [] { throw std::runtime_error("lost the server"); }, "lost the server"},
      {"not even an exception", [] { throw 42; }, ""},
  };
  struct Restore {
    BxScreenshotCalls saved = bx_screenshot_calls();
    ~Restore() { bx_screenshot_calls() = saved; }
  } restore;
  ScratchDir dir("shot");
  const std::string path = dir.path("shot.png");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BxScreenshotCalls& calls = bx_screenshot_calls();
    calls.pause = [](int) {};
    calls.read = [&c](Display*, Drawable, int, int, int) -> XImage* {
      c.raise();
      return nullptr;
    };
    spit(path, "old");
    std::string err;
    EXPECT_FALSE(bx_screenshot_window(d, w, 0, 0, path, err));
    EXPECT_EQ(err, "cannot write screenshot " + path + (c.reason.empty() ? "" : ": " + c.reason));
    EXPECT_EQ(slurp(path), "old");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.root)) files += entry.exists();
    EXPECT_EQ(files, 1) << "a temporary file was left";
    // The event loop's thread can take the display again; where it cannot,
    // the display stays open, as closing it would wait for the lock too.
    ASSERT_TRUE(returns_within(10, [d] {
      XLockDisplay(d);
      XUnlockDisplay(d);
    })) << "the display lock was kept";
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
