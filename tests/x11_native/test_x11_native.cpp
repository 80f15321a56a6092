// The Linux backend: the macro replacements and the error handler that
// keeps a failed request from ending the process.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "bx_xlib.h"
#include "cards.h"

#include <cstdlib>

namespace {

class NativeX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    d = XOpenDisplay(nullptr);
    const char* name = std::getenv("DISPLAY");
    ASSERT_NE(d, nullptr) << "cannot open X display DISPLAY=" << (name ? name : "(unset)");
  }
  void TearDown() override {
    if (d) XCloseDisplay(d);
  }
  Display* d = nullptr;
};

}  // namespace

TEST_F(NativeX11, MacroReplacementsMatchXlib) {
  // XIDs and pixels stay unsigned long (64 bits here); nothing narrows them.
  static_assert(sizeof(BXXBlackPixel(nullptr, 0)) == sizeof(unsigned long));
  static_assert(sizeof(BXXRootWindow(nullptr, 0)) == sizeof(unsigned long));
  const int s = BXXDefaultScreen(d);
  EXPECT_EQ(s, DefaultScreen(d));
  EXPECT_EQ(BXXRootWindow(d, s), RootWindow(d, s));
  EXPECT_EQ(BXXBlackPixel(d, s), BlackPixel(d, s));
  EXPECT_EQ(BXXWhitePixel(d, s), WhitePixel(d, s));
  EXPECT_EQ(BXXDefaultDepth(d, s), DefaultDepth(d, s));
  EXPECT_EQ(BXXDefaultVisual(d, s), DefaultVisual(d, s));
  EXPECT_EQ(BXXDefaultGC(d, s), DefaultGC(d, s));
  EXPECT_EQ(BXXDefaultColormap(d, s), DefaultColormap(d, s));
  EXPECT_EQ(BXXDisplayWidth(d, s), DisplayWidth(d, s));
  EXPECT_EQ(BXXDisplayHeight(d, s), DisplayHeight(d, s));
  EXPECT_EQ(BXXWhitePixel(d, s), 0xFFFFFFul);
  EXPECT_EQ(BXXDefaultScreen(nullptr), 0);
  EXPECT_EQ(BXXDefaultGC(nullptr, 0), nullptr);
}

TEST_F(NativeX11, ProtocolErrorDoesNotEndTheProcess) {
  const unsigned long before = bx_native_error_count();
  XImage* img = XGetImage(d, 0x7ffffff0ul, 0, 0, 4, 4, AllPlanes, ZPixmap);  // no such drawable
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(bx_native_error_count(), before + 1);
  EXPECT_EQ(bx_native_last_error(), BadDrawable);
}

// A window that is not viewable cannot be read (BadMatch): the card takes
// the opaque path, the call succeeds and the process lives on.
TEST_F(NativeX11, CardIntoAnUnmappedWindowFallsBackToOpaque) {
  const int s = BXXDefaultScreen(d);
  const Window w = XCreateSimpleWindow(d, BXXRootWindow(d, s), 0, 0, 120, 80, 0, 0, BXXBlackPixel(d, s));
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSync(d, False);
  const unsigned long before = bx_native_error_count();
  EXPECT_TRUE(xf::draw_card(d, w, gc, 10, 10, 110, 70, 8, {200, 200, 200}, {100, 100, 100}, {0, 0, 0}, 1.0, nullptr));
  XSync(d, False);
  EXPECT_GE(bx_native_error_count(), before + 1);
  EXPECT_EQ(bx_native_last_error(), BadMatch);

  // Once mapped, the same drawable composes again without any error.
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  XEvent ev;
  do XNextEvent(d, &ev);
  while (ev.type != MapNotify);
  const unsigned long mapped = bx_native_error_count();
  EXPECT_TRUE(xf::draw_card(d, w, gc, 10, 10, 110, 70, 8, {200, 200, 200}, {100, 100, 100}, {0, 0, 0}, 1.0, nullptr));
  XSync(d, False);
  EXPECT_EQ(bx_native_error_count(), mapped);
  XImage* img = XGetImage(d, w, 60, 40, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_NE(XGetPixel(img, 0, 0) & 0xFFFFFFul, BXXBlackPixel(d, s));  // the card's interior
  XDestroyImage(img);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
}
