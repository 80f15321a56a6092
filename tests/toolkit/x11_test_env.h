// Shared by the tests that run against a real X server. The test command
// always provides DISPLAY, so a missing server is a failure, not a skip.
#pragma once

#include <gtest/gtest.h>

#include "env_guard.h"
#include "bx_xlib.h"
#include "caches.h"

#include <cstdlib>
#include <string>

namespace bx_test {

// A font name no X server has. The Windows layer makes a font of any name,
// so there the counting calls below refuse it instead.
constexpr const char* kMissingFont = "-bx-no-such-font-*";

// One connection for the whole executable: the caches are keyed by display.
inline Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    d = display();
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(d, nullptr) << "cannot open X display DISPLAY=" << (name ? name : "(unset)");
    screen = BXXDefaultScreen(d);
  }
  Display* d = nullptr;
  int screen = 0;
};

// Counts the requests the caches send through their seam, passing every call
// on to the real Xlib function unless a failure is asked for.
struct CountingCalls {
  static inline int alloc_color = 0;
  static inline int load_font = 0;
  static inline int text_width = 0;
  static inline bool fail_alloc = false;
  static inline bool fail_load = false;
  static inline std::string refuse_font;  // one name loads nothing
  static inline xf::CacheCalls real{};

  static Status count_alloc(Display* d, Colormap cm, XColor* c) {
    ++alloc_color;
    return fail_alloc ? 0 : real.alloc_color(d, cm, c);
  }
  static XFontStruct* count_load(Display* d, const char* name) {
    ++load_font;
    return fail_load || (name && refuse_font == name) ? nullptr : real.load_query_font(d, name);
  }
  static int count_width(XFontStruct* f, const char* s, int n) {
    ++text_width;
    return real.text_width(f, s, n);
  }
};

// Installs the counting calls for one test and restores the real ones.
class CountingX11Test : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    CountingCalls::real = xf::cache_calls();
    CountingCalls::alloc_color = CountingCalls::load_font = CountingCalls::text_width = 0;
    CountingCalls::fail_alloc = CountingCalls::fail_load = false;
    CountingCalls::refuse_font.clear();
    xf::cache_calls() = {CountingCalls::count_alloc, CountingCalls::count_load, CountingCalls::count_width};
#ifdef _WIN32
    CountingCalls::refuse_font = kMissingFont;
#endif
  }
  void TearDown() override {
    if (CountingCalls::real.alloc_color) xf::cache_calls() = CountingCalls::real;
  }
};

}  // namespace bx_test
