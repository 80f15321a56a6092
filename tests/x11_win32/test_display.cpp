/*
 * Checks the life of displays, windows and pixmaps in the Win32 implementation of the X calls, and
 * the pixel buffers behind them. The tests make X calls, then compare the answers with a second
 * source: the layer's own record through find_drawable, the real window through its hwnd, or the
 * buffer through pixel_at and changed_pixels. All of them share one display per process, so a test
 * that counts ids begins with fresh_display, which closes the open display and restarts the
 * numbering at 2. For the same reason the tests cannot run side by side in one process.
 */
#include "helpers.h"

#include <functional>
#include <string>
#include <thread>

namespace {

// A hidden window on the root at (0, 0) with bg as its background; gives 0 when the creation
// fails.
Window make_window(Display* d, unsigned w = 20, unsigned h = 10, unsigned long bg = 0) {
  return XCreateSimpleWindow(d, 1, 0, 0, w, h, 0, 0, bg);
}

}  // namespace

TEST(Display, OneDisplayWithTheRootAsIdOne) {
  Display* d = fresh_display();
  EXPECT_EQ(XOpenDisplay("ignored:0"), d);
  EXPECT_EQ(static_cast<void*>(BXXDefaultVisual(d, 0)), static_cast<void*>(d));

  // The start values differ from the expected ones, so an output that the call leaves alone fails
  // its check.
  unsigned w = 0, h = 0, depth = 0, border = 7;
  Window root = 0;
  int x = -1, y = -1;
  ASSERT_EQ(XGetGeometry(d, 1, &root, &x, &y, &w, &h, &border, &depth), 1);
  EXPECT_EQ(root, 1u);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, static_cast<unsigned>(GetSystemMetrics(SM_CXSCREEN)));
  EXPECT_EQ(h, static_cast<unsigned>(GetSystemMetrics(SM_CYSCREEN)));
  EXPECT_EQ(border, 0u);
  EXPECT_EQ(depth, 32u);
  EXPECT_EQ(XGetGeometry(d, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);

  const Visual* v = BXXDefaultVisual(d, 0);
  EXPECT_EQ(v->visualid, 33u);
  EXPECT_EQ(v->c_class, TrueColor);
  EXPECT_EQ(v->red_mask, 0xff0000u);
  EXPECT_EQ(v->green_mask, 0x00ff00u);
  EXPECT_EQ(v->blue_mask, 0x0000ffu);
  EXPECT_EQ(v->bits_per_rgb, 8);
  EXPECT_EQ(v->map_entries, 256);
  EXPECT_NE(BXXDefaultGC(d, 0), nullptr);
}

TEST(Display, IdsAreHandedOutOnceAndRestartAfterClose) {
  Display* d = fresh_display();
  const Window w = make_window(d);
  EXPECT_EQ(w, 2u);
  const Pixmap p = XCreatePixmap(d, w, 4, 4, 32);
  EXPECT_EQ(p, 3u);
  EXPECT_EQ(XFreePixmap(d, p), 1);
  EXPECT_EQ(XDestroyWindow(d, w), 1);
  // Freed and destroyed ids stay taken.
  EXPECT_EQ(XCreatePixmap(d, w, 4, 4, 32), 4u);
  EXPECT_EQ(make_window(d), 5u);
  // A failed creation uses up no id.
  EXPECT_EQ(XCreatePixmap(d, w, 0, 4, 32), 0u);
  // Here w is already destroyed. Its id still serves as the drawable argument of XCreatePixmap,
  // and the number is 6 because the 0-wide request before it took none.
  EXPECT_EQ(XCreatePixmap(d, w, 4, 4, 32), 6u);

  XCloseDisplay(d);
  EXPECT_EQ(g_open_display, nullptr);
  EXPECT_EQ(BXXDefaultGC(nullptr, 0), nullptr);
  d = XOpenDisplay(nullptr);
  EXPECT_EQ(XGetGeometry(d, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(make_window(d), 2u);
}

// With no display open, creating a drawable opens it first, whatever display
// pointer the caller passes (none, or one from before XCloseDisplay): id 1
// stays the root.
TEST(Display, CreatingWithoutAnOpenDisplayOpensItFirst) {
  // Only the pointer value is kept. The display behind it is closed at the start of the first
  // pass, so it is passed on but must not be dereferenced.
  Display* const stale = fresh_display();
  struct Case {
    const char* name;
    XID (*create)(Display*);
  };
  const Case cases[] = {
      {"window", [](Display* d) -> XID { return XCreateSimpleWindow(d, 1, 0, 0, 8, 8, 0, 0, 0); }},
      {"pixmap", [](Display* d) -> XID { return XCreatePixmap(d, 1, 8, 8, 32); }},
      {"bitmap", [](Display* d) -> XID { return XCreateBitmapFromData(d, 1, "\x01", 1, 1); }},
  };
  for (const Case& c : cases) {
    for (Display* passed : {static_cast<Display*>(nullptr), stale}) {
      SCOPED_TRACE(testing::Message() << c.name << (passed ? " with a stale display" : ""));
      XCloseDisplay(nullptr);
      ASSERT_EQ(g_open_display, nullptr);
      // Opening registers the root as id 1 first, so the new drawable must be 2. Were the drawable
      // made before the display, it would take id 1 itself and pass for the root.
      EXPECT_EQ(c.create(passed), 2u);
      ASSERT_NE(g_open_display, nullptr);
      EXPECT_NE(BXXDefaultGC(g_open_display, 0), nullptr);
      ASSERT_NE(find_drawable(1), nullptr);
      EXPECT_TRUE(find_drawable(1)->is_root);
      EXPECT_FALSE(find_drawable(2)->is_root);
    }
  }
}

// What each call returns for an id it cannot work on.
TEST(Display, FailureValuesForInvalidIdsPixmapsAndTheRoot) {
  Display* d = fresh_display();
  const Window w = make_window(d);
  const Pixmap p = XCreatePixmap(d, w, 4, 4, 32);
  const XID invalid[] = {0, 999};

  // Expected results by the kind of id. A negative on_window means that the call is not made on
  // the window; the other three kinds are tried for every row.
  struct Call {
    const char* name;
    int (*fn)(Display*, XID);
    int on_window, on_pixmap, on_root, on_invalid;
  };
  const Call calls[] = {
      // Mapping is checked with WindowAttributes: a mapped window costs
      // Wine two seconds when it goes away without a window manager.
      {"XMapWindow", [](Display* dpy, XID id) { return XMapWindow(dpy, id); }, -1, 0, 0, 0},
      {"XUnmapWindow", [](Display* dpy, XID id) { return XUnmapWindow(dpy, id); }, 1, 0, 0, 0},
      {"XResizeWindow", [](Display* dpy, XID id) { return XResizeWindow(dpy, id, 20, 10); }, 1, 0, 0, 0},
      {"XMoveResizeWindow", [](Display* dpy, XID id) { return XMoveResizeWindow(dpy, id, 0, 0, 20, 10); }, 1, 0, 0, 0},
      {"XStoreName", [](Display* dpy, XID id) { return XStoreName(dpy, id, "t\xc3\xa9st"); }, 1, 1, 1, 1},
      {"XMoveWindow", [](Display* dpy, XID id) { return XMoveWindow(dpy, id, 5, 5); }, 1, 1, 1, 1},
      {"XRaiseWindow", [](Display* dpy, XID id) { return XRaiseWindow(dpy, id); }, 1, 1, 1, 1},
      {"XSetWindowBackground", [](Display* dpy, XID id) { return XSetWindowBackground(dpy, id, 0); }, 1, 1, 1, 1},
      {"XGetWindowAttributes",
       [](Display* dpy, XID id) {
         XWindowAttributes a;
         return XGetWindowAttributes(dpy, id, &a);
       },
       1, 1, 1, 0},
      {"XGetGeometry",
       [](Display* dpy, XID id) {
         unsigned width;
         return XGetGeometry(dpy, id, nullptr, nullptr, nullptr, &width, nullptr, nullptr, nullptr);
       },
       1, 1, 1, 0},
      {"XFillRectangle", [](Display* dpy, XID id) { return XFillRectangle(dpy, id, nullptr, 0, 0, 1, 1); }, 1, 1, 1, 0},
      // Last: it frees the pixmap.
      {"XFreePixmap", [](Display* dpy, XID id) { return XFreePixmap(dpy, id); }, 0, 1, 0, 0},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.name);
    if (c.on_window >= 0) {
      EXPECT_EQ(c.fn(d, w), c.on_window);
    }
    EXPECT_EQ(c.fn(d, p), c.on_pixmap);
    EXPECT_EQ(c.fn(d, 1), c.on_root);
    for (XID id : invalid) EXPECT_EQ(c.fn(d, id), c.on_invalid);
  }
  XWindowAttributes a;
  EXPECT_EQ(XGetWindowAttributes(d, w, nullptr), 0);
  // The last row freed p, yet its attributes can still be read: freeing takes the pixels but
  // leaves the id known.
  EXPECT_EQ(XGetWindowAttributes(d, p, &a), 1);
}

TEST(Display, DestroyingAPixmapIdLeavesItUsable) {
  Display* d = fresh_display();
  const Pixmap p = XCreatePixmap(d, 1, 4, 4, 32);
  // XDestroyWindow answers 1 for a pixmap and for the root but leaves both able to take drawing,
  // as the two fills at the end show. Only the id with no record gives 0.
  EXPECT_EQ(XDestroyWindow(d, p), 1);
  EXPECT_EQ(XDestroyWindow(d, 1), 1);
  EXPECT_EQ(XDestroyWindow(d, 999), 0);
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 0, 0, 1, 1), 1);
  EXPECT_EQ(XFillRectangle(d, 1, nullptr, 0, 0, 1, 1), 1);
}

TEST(Display, FreedPixmapAndDestroyedWindow) {
  Display* d = fresh_display();
  const Pixmap p = XCreatePixmap(d, 1, 4, 4, 32);
  ASSERT_EQ(XFreePixmap(d, p), 1);
  // The id stays on record after XFreePixmap but has no pixels: drawing fails, while the geometry
  // call succeeds and reports 0 x 0.
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 0, 0, 1, 1), 0);
  unsigned w = 9, h = 9;
  EXPECT_EQ(XGetGeometry(d, p, nullptr, nullptr, nullptr, &w, &h, nullptr, nullptr), 1);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);

  // A destroyed window keeps its buffer but has nothing to map.
  const Window win = make_window(d, 200, 100, 0x00abcdef);
  XMapWindow(d, win);
  ASSERT_EQ(XDestroyWindow(d, win), 1);
  EXPECT_EQ(find_drawable(win)->hwnd, nullptr);
  EXPECT_EQ(XMapWindow(d, win), 0);
  EXPECT_EQ(XFreePixmap(d, win), 0);
  XWindowAttributes a;
  ASSERT_EQ(XGetWindowAttributes(d, win, &a), 1);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_EQ(a.width, 200);
  EXPECT_EQ(pixel_at(win, 199, 99), 0x00abcdefu);
}

TEST(Display, WindowAttributes) {
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 40, 30, 300, 200, 3, 0, 0x00102030);
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  ASSERT_EQ(XGetWindowAttributes(d, w, &a), 1);
  EXPECT_EQ(a.width, 300);
  EXPECT_EQ(a.height, 200);
  EXPECT_EQ(a.border_width, 0);
  EXPECT_EQ(a.depth, 32);
  EXPECT_EQ(a.visual, BXXDefaultVisual(d, 0));
  EXPECT_EQ(a.root, 1u);
  EXPECT_EQ(a.colormap, 1u);
  EXPECT_EQ(a.map_state, IsUnmapped);
  // Position and size are measured differently. x and y are the outer corner of the framed window,
  // while width and height are the client area, so the frame does not count towards the 300 x 200.
  RECT frame;
  ASSERT_TRUE(GetWindowRect(find_drawable(w)->hwnd, &frame));
  EXPECT_EQ(a.x, frame.left);
  EXPECT_EQ(a.y, frame.top);
  RECT client;
  GetClientRect(find_drawable(w)->hwnd, &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);

  EXPECT_EQ(XMapWindow(d, w), 1);
  XGetWindowAttributes(d, w, &a);
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_TRUE(IsWindowVisible(find_drawable(w)->hwnd));
  EXPECT_EQ(XUnmapWindow(d, w), 1);
  XGetWindowAttributes(d, w, &a);
  EXPECT_EQ(a.map_state, IsUnmapped);
  EXPECT_FALSE(IsWindowVisible(find_drawable(w)->hwnd));

  // Both mask fields report what the window selected.
  const long mask = ExposureMask | KeyPressMask | StructureNotifyMask;
  XSelectInput(d, w, mask);
  XGetWindowAttributes(d, w, &a);
  EXPECT_EQ(a.all_event_masks, mask);
  EXPECT_EQ(a.your_event_mask, mask);

  // Pixmaps go through the same call. The depth of 8 is reported as asked, the position is 0, and
  // an event mask is kept for a pixmap too.
  const Pixmap p = XCreatePixmap(d, w, 5, 6, 8);
  XSelectInput(d, p, ButtonPressMask);
  ASSERT_EQ(XGetWindowAttributes(d, p, &a), 1);
  EXPECT_EQ(a.all_event_masks, ButtonPressMask);
  EXPECT_EQ(a.your_event_mask, ButtonPressMask);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.width, 5);
  EXPECT_EQ(a.height, 6);
  EXPECT_EQ(a.depth, 8);
}

// Unmapped windows, so that no window manager moves them back late.
TEST(Display, MoveAndRaiseChangeTheRealWindow) {
  Display* d = fresh_display();
  const Window a = XCreateSimpleWindow(d, 1, 10, 10, 200, 100, 0, 0, 0);
  const Window b = XCreateSimpleWindow(d, 1, 40, 40, 200, 100, 0, 0, 0);
  const HWND ha = find_drawable(a)->hwnd;
  const HWND hb = find_drawable(b)->hwnd;
  RECT frame;

  ASSERT_EQ(XMoveWindow(d, a, 70, 50), 1);
  GetWindowRect(ha, &frame);
  EXPECT_EQ(frame.left, 70);
  EXPECT_EQ(frame.top, 50);
  XWindowAttributes attributes;
  XGetWindowAttributes(d, a, &attributes);
  EXPECT_EQ(attributes.x, 70);
  EXPECT_EQ(attributes.y, 50);
  EXPECT_EQ(attributes.width, 200);

  ASSERT_EQ(XMoveResizeWindow(d, a, 15, 25, 240, 130), 1);
  GetWindowRect(ha, &frame);
  EXPECT_EQ(frame.left, 15);
  EXPECT_EQ(frame.top, 25);
  RECT client;
  GetClientRect(ha, &client);
  EXPECT_EQ(client.right, 240);
  EXPECT_EQ(client.bottom, 130);

  // Whichever window starts on top, one of the two raises has to turn the order around, so a call
  // that does nothing cannot pass both checks.
  ASSERT_EQ(XRaiseWindow(d, a), 1);
  EXPECT_TRUE(is_above(ha, hb));
  ASSERT_EQ(XRaiseWindow(d, b), 1);
  EXPECT_TRUE(is_above(hb, ha));
  EXPECT_FALSE(is_above(ha, hb));
}

TEST(Display, TitleIsReadAsUtf8) {
  Display* d = fresh_display();
  const Window w = make_window(d);
  // The bytes e2 80 93 are the dash U+2013 and c3 a9 is U+00E9. Reading back with the W function
  // keeps the system's code page out of the comparison.
  ASSERT_EQ(XStoreName(d, w, "vorpane \xe2\x80\x93 caf\xc3\xa9"), 1);
  wchar_t title[64] = {};
  GetWindowTextW(find_drawable(w)->hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"vorpane \u2013 caf\u00e9");
  XStoreName(d, w, nullptr);
  GetWindowTextW(find_drawable(w)->hwnd, title, 64);
  EXPECT_EQ(std::wstring(title), L"");
}

TEST(Display, Widen) {
  EXPECT_EQ(widen(nullptr), L"");
  EXPECT_EQ(widen(""), L"");
  EXPECT_EQ(widen("a\xc3\xa9z"), L"a\u00e9z");
  // Four UTF-8 bytes give one code point above U+FFFF. With Windows' 16-bit wchar_t it becomes two
  // units, D83D and DE00, so the result is longer than one element.
  EXPECT_EQ(widen("\xf0\x9f\x98\x80"), L"\U0001F600");
}

TEST(Display, ScreenMacros) {
  Display* d = XOpenDisplay(nullptr);
  EXPECT_EQ(BXXDefaultScreen(d), 0);
  EXPECT_EQ(BXXRootWindow(d, 0), 1u);
  EXPECT_EQ(BXXBlackPixel(d, 0), 0x000000u);
  EXPECT_EQ(BXXWhitePixel(d, 0), 0xffffffu);
  EXPECT_EQ(BXXDefaultDepth(d, 0), 32);
  EXPECT_EQ(BXXDefaultColormap(d, 0), 1u);
  EXPECT_EQ(BXXDisplayWidth(d, 0), GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(BXXDisplayHeight(d, 0), GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(BXXDefaultVisual(nullptr, 0), nullptr);
  EXPECT_EQ(BXXDefaultGC(nullptr, 0), nullptr);
  EXPECT_EQ(BXXDefaultGC(d, 0), d->default_gc);
}

TEST(Display, SmallCalls) {
  EXPECT_EQ(XInitThreads(), 1);
  // The fives show that the three outputs are really set to 0 when the extension is missing. The
  // XFIXES call then leaves the outputs out altogether.
  int major = 5, event = 5, error = 5;
  EXPECT_EQ(XQueryExtension(nullptr, "MIT-SHM", &major, &event, &error), False);
  EXPECT_EQ(major, 0);
  EXPECT_EQ(event, 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(XQueryExtension(nullptr, "XFIXES", nullptr, nullptr, nullptr), False);
  EXPECT_EQ(XFree(nullptr), 1);
}

TEST(Display, LockDisplayHoldsTheLayerMutex) {
  Display* d = XOpenDisplay(nullptr);
  XLockDisplay(d);
  XLockDisplay(d);  // recursive: the holder may go on calling the layer
  EXPECT_EQ(XFillRectangle(d, 1, nullptr, 0, 0, 1, 1), 1);
  bool other_got_it = true;
  // The attempt has to come from another thread, because a recursive mutex lets its owner in
  // again. The join makes sure the result is written before it is read.
  std::thread([&] {
    other_got_it = g_mu.try_lock();
    if (other_got_it) g_mu.unlock();
  }).join();
  EXPECT_FALSE(other_got_it);
  XUnlockDisplay(d);
  XUnlockDisplay(d);
  std::thread([&] {
    other_got_it = g_mu.try_lock();
    if (other_got_it) g_mu.unlock();
  }).join();
  EXPECT_TRUE(other_got_it);
}

// Windows stay above the smallest size Windows gives a framed window, so the
// client area is what was asked for.
TEST(Buffers, EnlargeKeepsOldPixelsAndFillsWithTheBackground) {
  Display* d = fresh_display();
  const Window w = make_window(d, 200, 100, 0x00111111);
  XSetForeground(d, BXXDefaultGC(d, 0), 0x00abcdef);
  // Covers (10, 10) to (199, 99). The old background stays visible in a strip of 10 pixels along
  // the top and left, which lets the check below tell kept pixels from refilled ones.
  XFillRectangle(d, w, nullptr, 10, 10, 190, 90);
  XSetWindowBackground(d, w, 0x00222222);  // the fill colour of new pixels
  ASSERT_EQ(XResizeWindow(d, w, 260, 150), 1);

  const DrawableImpl* r = find_drawable(w);
  ASSERT_EQ(r->width, 260);
  ASSERT_EQ(r->height, 150);
  int wrong = 0;
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 260; ++x) {
      // Three zones: (230, 50) is new and must be 0x222222, (50, 50) was drawn and stays 0xabcdef,
      // and (5, 5) keeps the first background 0x111111 even though the background was changed
      // before the resize.
      uint32_t want = 0x00222222;
      if (x < 200 && y < 100) want = (x >= 10 && y >= 10) ? 0x00abcdef : 0x00111111;
      wrong += pixel_at(w, x, y) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
  RECT client;
  GetClientRect(r->hwnd, &client);
  EXPECT_EQ(client.right, 260);
  EXPECT_EQ(client.bottom, 150);
}

TEST(Buffers, ShrinkKeepsTheTopLeft) {
  Display* d = fresh_display();
  const Window w = make_window(d, 200, 100, 0);
  DrawableImpl* r = find_drawable(w);
  ASSERT_TRUE(hold_pixels(*r));  // a new window has no buffer until drawn into
  // Values are unique per pixel as long as x stays below 1000: (3, 2) gives 2003.
  auto pattern = [](int x, int y) { return static_cast<uint32_t>(y * 1000 + x); };
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 200; ++x) r->bits[y * 200 + x] = pattern(x, y);
  }
  // The row length goes from 200 to 150, so kept pixels change their offset. If the old memory
  // were simply read with shorter rows, (0, 1) would show pixel 150 of row 0, value 150, where
  // 1000 is expected.
  ASSERT_EQ(XResizeWindow(d, w, 150, 80), 1);
  ASSERT_EQ(r->width, 150);
  ASSERT_EQ(r->height, 80);
  int wrong = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 150; ++x) wrong += pixel_at(w, x, y) != pattern(x, y);
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Buffers, ResizeDibDirectly) {
  DrawableImpl r;
  r.background = 7;
  ASSERT_TRUE(make_dib(r, 2, 2));
  fill_dib(r, 5);
  resize_dib(r, 3, 1);
  ASSERT_EQ(r.width, 3);
  ASSERT_EQ(r.height, 1);
  // From 2 x 2 filled with 5 to 3 x 1: the two pixels of the top row are kept, the third is new
  // and takes the background 7, and the second row is dropped.
  EXPECT_EQ(std::vector<uint32_t>(r.bits, r.bits + 3), (std::vector<uint32_t>{5, 5, 7}));
  const uint32_t* before = r.bits;
  resize_dib(r, 3, 1);   // same size: nothing happens
  resize_dib(r, -1, 4);  // nothing either
  EXPECT_EQ(r.bits, before);
  EXPECT_EQ(r.width, 3);
  free_dib(r);
  EXPECT_EQ(r.mem_dc, nullptr);
  EXPECT_EQ(r.width, 0);
}

TEST(Buffers, NewDrawablesStartWithTheirBackground) {
  Display* d = fresh_display();
  const Window w = make_window(d, 3, 2, 0x00fedcba);
  // An empty set cannot come from a drawable without pixels: changed_pixels answers {(-1, -1)} for
  // that.
  EXPECT_EQ(changed_pixels(w, 0x00fedcba), PixelSet{});
  const Pixmap p = XCreatePixmap(d, w, 3, 2, 32);
  EXPECT_EQ(changed_pixels(p, 0), PixelSet{});
  unsigned depth = 0;
  XGetGeometry(d, p, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &depth);
  EXPECT_EQ(depth, 32u);
}

TEST(Buffers, BitmapFromDataHasTheExactBits) {
  Display* d = fresh_display();
  const char one_row[] = {'\x81', '\x01'};
  const Pixmap b = XCreateBitmapFromData(d, 1, one_row, 9, 1);
  ASSERT_NE(b, 0u);
  // The lowest bit is the leftmost pixel. 0x81 sets bits 0 and 7, so x = 0 and x = 7; bit 0 of the
  // second byte is x = 8. The remaining bits of that byte are padding.
  const uint32_t want[] = {1, 0, 0, 0, 0, 0, 0, 1, 1};
  for (int x = 0; x < 9; ++x) EXPECT_EQ(pixel_at(b, x, 0), want[x]) << x;
  unsigned depth = 0;
  XGetGeometry(d, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &depth);
  EXPECT_EQ(depth, 1u);

  // Rows are (width + 7) / 8 bytes apart.
  const char two_rows[] = {'\x00', '\x00', '\x06', '\x01'};
  // Nine pixels need (9 + 7) / 8 = 2 bytes, so row 1 starts at the third byte: 0x06 sets x = 1 and
  // 2, and 0x01 sets x = 8.
  const Pixmap b2 = XCreateBitmapFromData(d, 1, two_rows, 9, 2);
  EXPECT_EQ(changed_pixels(b2, 0), (PixelSet{{1, 1}, {2, 1}, {8, 1}}));

  EXPECT_EQ(XCreateBitmapFromData(d, 1, one_row, 0, 1), 0u);
}

// Sizes whose byte count does not fit the buffer's 32-bit size fields fail
// instead of wrapping.
TEST(Buffers, OversizedBuffersFail) {
  Display* d = fresh_display();
  // 65536 x 65536 pixels of 4 bytes are 2^34 bytes, which is 0 in 32 bits: a wrapped size would
  // ask for an empty buffer. The widths and heights from 0x80000000 up would also turn negative as
  // a signed int.
  EXPECT_EQ(XCreatePixmap(d, 1, 65536, 65536, 32), 0u);
  EXPECT_EQ(XCreatePixmap(d, 1, 0xffffffffu, 1, 32), 0u);
  EXPECT_EQ(XCreatePixmap(d, 1, 1, 0x80000000u, 32), 0u);
  EXPECT_EQ(XCreateBitmapFromData(d, 1, "", 0x40000000u, 2), 0u);
  EXPECT_EQ(XCreateSimpleWindow(d, 1, 0, 0, 0x80000000u, 10, 0, 0, 0), 0u);
  // The five failures took no id, so the first window that succeeds is still 2.
  EXPECT_EQ(make_window(d, 4, 4), 2u);
}

// A window has the size asked, as under X: not widened to room for the
// caption's buttons, not cut to the screen (1280 x 1024 here), whether
// created so, resized so or shown. The buffer, the attributes, the geometry,
// the client area and ConfigureNotify all agree.
TEST(Buffers, AWindowHasTheSizeAskedSmallOrLargerThanTheScreen) {
  Display* d = fresh_display();
  // Asks the attributes, the geometry call and the real client area for the same size. ASSERT_EQ
  // returns only from this lambda, so the test goes on after a failure here.
  auto expect_size = [&](Window w, int width, int height) {
    XWindowAttributes a;
    ASSERT_EQ(XGetWindowAttributes(d, w, &a), 1);
    EXPECT_EQ(a.width, width);
    EXPECT_EQ(a.height, height);
    unsigned gw = 0, gh = 0;
    XGetGeometry(d, w, nullptr, nullptr, nullptr, &gw, &gh, nullptr, nullptr);
    EXPECT_EQ(gw, static_cast<unsigned>(width));
    EXPECT_EQ(gh, static_cast<unsigned>(height));
    RECT c = {};
    GetClientRect(find_drawable(w)->hwnd, &c);
    EXPECT_EQ(c.right, width);
    EXPECT_EQ(c.bottom, height);
  };
  struct Case {
    int width, height;
  };
  const Case kCases[] = {{1, 1}, {64, 48}, {100, 80}, {3840, 2160}, {7680, 4320}};
  for (const Case& made : kCases) {
    const Window w = make_window(d, static_cast<unsigned>(made.width), static_cast<unsigned>(made.height), 0x333333);
    ASSERT_NE(w, 0u);
    {
      SCOPED_TRACE("created " + std::to_string(made.width) + "x" + std::to_string(made.height));
      expect_size(w, made.width, made.height);
    }
    XSelectInput(d, w, StructureNotifyMask);
    for (const Case& asked : kCases) {
      // Comparing widths is enough, since no two cases share one. That leaves 4 target sizes for
      // each of the 5 starting sizes.
      if (asked.width == made.width) continue;
      SCOPED_TRACE("resized to " + std::to_string(asked.width) + "x" + std::to_string(asked.height));
      // Throws away queued events, among them the ConfigureNotify from the resize back at the end
      // of the previous turn. Left in the queue, it would be taken for the answer to the resize
      // below.
      XSync(d, True);
      ASSERT_EQ(XResizeWindow(d, w, static_cast<unsigned>(asked.width), static_cast<unsigned>(asked.height)), 1);
      expect_size(w, asked.width, asked.height);
      XEvent e;
      ASSERT_TRUE(XCheckTypedEvent(d, ConfigureNotify, &e));
      EXPECT_EQ(e.xconfigure.width, asked.width);
      EXPECT_EQ(e.xconfigure.height, asked.height);
      EXPECT_FALSE(XCheckTypedEvent(d, ConfigureNotify, &e));
      ASSERT_EQ(XResizeWindow(d, w, static_cast<unsigned>(made.width), static_cast<unsigned>(made.height)), 1);
    }
    XDestroyWindow(d, w);
  }

  // Shown, a window larger than the screen keeps its size, and so does a
  // tiny one; what is drawn reads back to its far corner.
  for (const Case& shown : {Case{3840, 2160}, Case{64, 48}}) {
    SCOPED_TRACE("shown " + std::to_string(shown.width) + "x" + std::to_string(shown.height));
    const Window w = make_window(d, static_cast<unsigned>(shown.width), static_cast<unsigned>(shown.height), 0x333333);
    ASSERT_NE(w, 0u);
    XMapWindow(d, w);
    XSync(d, False);
    expect_size(w, shown.width, shown.height);
    XSetForeground(d, nullptr, 0x00ff00);
    // For 3840 x 2160 this fills from (3838, 2158) to (3839, 2159), well outside a 1280 x 1024
    // screen, so the result has to come from the buffer and not from what is visible.
    XFillRectangle(d, w, nullptr, shown.width - 2, shown.height - 2, 2, 2);
    XSync(d, False);
    expect_size(w, shown.width, shown.height);
    EXPECT_EQ(changed_pixels(w, 0x333333), rect_pixels(shown.width - 2, shown.height - 2, 2, 2));
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
}

// _NET_WM_ICON becomes the window's icons: the smallest size at least as
// large as each icon Windows shows, with its pixels.
TEST(Display, IconPropertyBecomesTheWindowsIcons) {
  Display* d = fresh_display();
  const Window w = make_window(d);
  const HWND hwnd = find_drawable(w)->hwnd;
  const Atom cardinal = XInternAtom(d, "CARDINAL", False);
  // Asks the window for its icon and gives the width, or 0 when there is none. GetIconInfo makes
  // copies of both bitmaps, which the caller must delete; the icon stays the window's and is not
  // destroyed.
  auto icon_width = [&](WPARAM kind) {
    HICON icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, kind, 0));
    ICONINFO info{};
    BITMAP bitmap{};
    if (!icon || !GetIconInfo(icon, &info)) return 0L;
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return static_cast<long>(bitmap.bmWidth);
  };
  XChangeProperty(d, w, XInternAtom(d, "WM_NAME", False), cardinal, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>("abcd"), 1);
  EXPECT_EQ(icon_width(ICON_BIG), 0) << "another property sets no icon";

  // The value is a series of images, each given as width, height and then its ARGB pixels row by
  // row. The first is 8 x 8 in blue, 2 + 64 = 66 items.
  std::vector<unsigned long> value = {8, 8};
  value.resize(2 + 64, 0xff0000ffu);
  // Green images of 64 and then 32. With the larger one first, taking the first image that is big
  // enough would give 64 and not the expected 32.
  for (unsigned long edge : {64ul, 32ul}) {
    value.push_back(edge);
    value.push_back(edge);
    value.resize(value.size() + edge * edge, 0xff00ff00u);
  }
  // Row 16, column 16 of the last image. The value has 66 + 4098 + 1026 = 5190 items, the 32 x 32
  // pixels start at 4166, and 16 x 32 + 16 = 528 further on is 4694.
  const size_t middle_of_32 = value.size() - 32 * 32 + 16 * 32 + 16;
  value[middle_of_32] = 0xffff0000u;
  ASSERT_EQ(XChangeProperty(d, w, XInternAtom(d, "_NET_WM_ICON", False), cardinal, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size())),
            1);
  // The expected widths below hold only for these icon sizes: 32 is an exact match for the big
  // icon, and also the smallest image that covers the small icon's 16.
  ASSERT_EQ(GetSystemMetrics(SM_CXICON), 32);
  ASSERT_EQ(GetSystemMetrics(SM_CXSMICON), 16);
  EXPECT_EQ(icon_width(ICON_BIG), 32);
  EXPECT_EQ(icon_width(ICON_SMALL), 32) << "8 pixels would be blown up";

  // The pixels are the property's: green, a red one in the middle, opaque.
  HICON big = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(big, &info));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = 32;
  // A negative height asks for rows from the top down. With +32 the rows would come bottom first,
  // and row 16 of the result would be row 15 of the icon, which has no red pixel.
  bi.bmiHeader.biHeight = -32;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::vector<uint32_t> px(32 * 32);
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDIBits(dc, info.hbmColor, 0, 32, px.data(), &bi, DIB_RGB_COLORS), 32);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(px[16 * 32 + 16], 0xffff0000u);
  EXPECT_EQ(px[0], 0xff00ff00u);
}

// A shown window goes with XDestroyWindow and with XCloseDisplay, also where
// no window manager ever took it.
TEST(Display, ShownWindowsGoWithTheirDestroyAndTheClose) {
  for (bool by_close : {false, true}) {
    SCOPED_TRACE(by_close ? "XCloseDisplay" : "XDestroyWindow");
    Display* d = fresh_display();
    const Window win = make_window(d, 200, 100, 0x00abcdef);
    XMapWindow(d, win);
    XSync(d, False);
    const HWND hwnd = find_drawable(win)->hwnd;
    ASSERT_TRUE(IsWindowVisible(hwnd));
    if (by_close) {
      XCloseDisplay(d);
    } else {
      ASSERT_EQ(XDestroyWindow(d, win), 1);
    }
    // Asks the system whether the handle still names a window, so one that was merely hidden would
    // fail here.
    EXPECT_FALSE(IsWindow(hwnd));
  }
}
