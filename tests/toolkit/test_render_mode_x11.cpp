// The retained scene on a real X server: when it is captured, when an
// Expose is answered from the frame, when a ConfigureNotify makes it stale,
// and which pixels the copy restores.
#include "x11_test_env.h"
#include "x11_wait.h"

#include "cards.h"
#include "grid_index.h"
#include "retained_scene.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr unsigned long kScene = 0xC03020, kDamage = 0x2040A0, kBackground = 0x102030;
constexpr int kW = 200, kH = 150;

class RenderModeX11 : public bx_test::X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (HasFatalFailure()) return;
    saved_mode = xf::render_mode_state();
    reset_scene();
    gc = XCreateGC(d, BXXRootWindow(d, screen), 0, nullptr);
    window = shown_window(0);
    drop_events();
  }
  void TearDown() override {
    if (!d) return;  // SetUp stopped before it changed anything
    xf::render_mode_state() = saved_mode;
    reset_scene();
    if (gc) XFreeGC(d, gc);
    XSync(d, False);
  }
  void reset_scene() { xf::retained_scene() = xf::RetainedScene{}; }
  // What earlier tests left queued: their resizes and exposures.
  void drop_events() {
    XSync(d, False);
    XEvent ev;
    while (XCheckMaskEvent(d, ExposureMask | StructureNotifyMask, &ev)) {}
  }
  // The application's event loop in small: the queued ConfigureNotify and
  // Expose events of `window`, in order, handled as vorpane handles them.
  void dispatch_events() { dispatch_events(paint_all()); }
  void dispatch_events(const xf::PaintAll& paint) {
    XSync(d, False);
    XEvent ev;
    while (XCheckMaskEvent(d, ExposureMask | StructureNotifyMask, &ev)) {
      if (ev.type == ConfigureNotify && ev.xconfigure.window == window)
        xf::retained_configure(window, ev.xconfigure.width, ev.xconfigure.height);
      else if (ev.type == Expose && ev.xexpose.window == window)
        xf::repaint_on_expose(d, window, kBackground, ev.xexpose, paint);
    }
  }
#ifndef _WIN32
  // An override-redirect window over (x, y, width, height) of `window`,
  // mapped and shown; 0 if it never was.
  Window cover_window(int x, int y, int width, int height) {
    Window root_child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, window, BXXRootWindow(d, screen), x, y, &rx, &ry, &root_child);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    over.background_pixel = 0;
    const Window cover =
        XCreateWindow(d, BXXRootWindow(d, screen), rx, ry, static_cast<unsigned>(width), static_cast<unsigned>(height),
                      0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
    XSelectInput(d, cover, ExposureMask);
    if (bx_test::map_and_wait(d, cover)) return cover;
    ADD_FAILURE() << "the cover was never shown";
    XDestroyWindow(d, cover);
    return 0;
  }
  // The viewable windows stacked over `window` and overlapping it: a read of
  // the window's pixels returns theirs, so a wrong pixel count names them
  // (another client on the test display, not the frame, is then at fault).
  std::string windows_over() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::string over;
    if (!XQueryTree(d, BXXRootWindow(d, screen), &root, &parent, &children, &n)) return "(no window tree)";
    XWindowAttributes ours{};
    XGetWindowAttributes(d, window, &ours);
    bool above = false;  // the children come bottom first
    for (unsigned i = 0; i < n; ++i) {
      if (children[i] == window) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || !XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (a.x < ours.x + ours.width && ours.x < a.x + a.width && a.y < ours.y + ours.height &&
          ours.y < a.y + a.height) {
        char line[96];
        std::snprintf(line, sizeof line, " 0x%lx %dx%d+%d+%d", children[i], a.width, a.height, a.x, a.y);
        over += line;
      }
    }
    if (children) XFree(children);
    return over.empty() ? "no other window over the case's window" : "windows over the case's window:" + over;
  }
#endif
  // Two windows for the whole executable, side by side and away from the
  // other test programs' windows, mapped and kW x kH when handed out. They
  // are kept: under Wine every unmap or destroy of a shown window blocks.
  Window shown_window(int slot) {
    static Window windows[2] = {0, 0};
    Window& w = windows[slot];
    if (!w) {
      w = XCreateSimpleWindow(d, BXXRootWindow(d, screen), 700 + slot * (kW + 80), 40, kW, kH, 0, 0,
                              BXXBlackPixel(d, screen));
      XSelectInput(d, w, ExposureMask | StructureNotifyMask);
    }
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) {
      EXPECT_TRUE(bx_test::map_and_wait(d, w)) << "window " << slot << " was never exposed";
    }
    if (a.width != kW || a.height != kH) resize(w, kW, kH);
    XSync(d, False);
    return w;
  }
  // A window manager may carry a resize out later than the request: wait
  // until the window really has the size, bounded.
  void resize(Window w, int width, int height) {
    XResizeWindow(d, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XWindowAttributes a{};
    for (int i = 0; i < 500; ++i) {
      XSync(d, False);
      if (XGetWindowAttributes(d, w, &a) && a.width == width && a.height == height) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "window never became " << width << "x" << height;
  }
  void fill(Drawable w, unsigned long pixel, int x = 0, int y = 0, int width = 1000, int height = 1000) {
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, w, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  // The application's full redraw: paints the scene colour and counts.
  xf::PaintAll paint_all() {
    return [this](Drawable target) {
      ++redraws;
      fill(target, kScene);
    };
  }
  XExposeEvent expose(int x, int y, int width, int height, Window named = 0) {
    XExposeEvent e{};
    e.type = Expose;
    e.display = d;
    e.window = named ? named : window;
    e.x = x;
    e.y = y;
    e.width = width;
    e.height = height;
    return e;
  }
  std::vector<unsigned long> read(int width = kW, int height = kH, Window from = 0) {
    XSync(d, False);
    std::vector<unsigned long> px;
    XImage* img = XGetImage(d, from ? from : window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
    if (!img) {
      ADD_FAILURE() << "XGetImage failed";
      return std::vector<unsigned long>(static_cast<std::size_t>(width * height), 0);
    }
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) px.push_back(XGetPixel(img, x, y) & 0xFFFFFFul);
    XDestroyImage(img);
    return px;
  }
  // A full redraw, the first Expose and its capture: the scene is current.
  void capture_scene() {
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
    ASSERT_TRUE(xf::retained_scene().valid);
  }

  int saved_mode = 0;
  GC gc = nullptr;
  Window window = 0;
  int redraws = 0;
};

}  // namespace

TEST_F(RenderModeX11, ImmediateModeNeverCreatesAPixmap) {
  xf::render_mode_state() = xf::kRenderImmediate;
  for (int i = 1; i <= 2; ++i) {
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
    EXPECT_EQ(redraws, i);
  }
  xf::redraw_and_capture(d, window, kBackground, paint_all());
  const xf::RetainedScene& scene = xf::retained_scene();
  EXPECT_TRUE(scene.exposed);
  EXPECT_FALSE(scene.valid);
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, kW, kH));
}

TEST_F(RenderModeX11, FirstExposeIsServedByAFullRedrawThatCaptures) {
  xf::render_mode_state() = xf::kRenderRetained;
  xf::redraw_and_capture(d, window, kBackground, paint_all());
  xf::retained_capture(d, window);
  EXPECT_FALSE(xf::retained_scene().valid) << "no capture before the first Expose";
  EXPECT_EQ(redraws, 1);

  xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
  EXPECT_EQ(redraws, 2);
  const xf::RetainedScene& scene = xf::retained_scene();
  EXPECT_TRUE(scene.valid);
  EXPECT_TRUE(scene.exposed);
  EXPECT_EQ(scene.width, kW);
  EXPECT_EQ(scene.height, kH);
  EXPECT_EQ(scene.window, window);

  // Later exposures are copied back without a redraw, in retained mode the
  // whole window whatever the rectangle.
  fill(window, kDamage);
  xf::repaint_on_expose(d, window, kBackground, expose(5, 5, 10, 10), paint_all());
  EXPECT_EQ(redraws, 2);
  for (unsigned long p : read()) ASSERT_EQ(p, kScene);
}

TEST_F(RenderModeX11, EveryFullRedrawRefreshesTheScene) {
  xf::render_mode_state() = xf::kRenderRetained;
  capture_scene();
  const Pixmap first = xf::frame_of(d, window, kW, kH);
  ASSERT_NE(first, 0u);
  xf::redraw_and_capture(d, window, kBackground, [this](Drawable target) {  // the application draws anew...
    fill(target, kScene);
    fill(target, kDamage, 0, 0, 50, 50);
  });
  EXPECT_EQ(xf::frame_of(d, window, kW, kH), first);  // same size: the frame is kept
  fill(window, kScene);
  ASSERT_TRUE(xf::retained_expose(d, window, 0, 0, kW, kH));
  const std::vector<unsigned long> px = read();
  EXPECT_EQ(px[10 * kW + 10], kDamage);  // ...and the copy holds the new drawing
  EXPECT_EQ(px[100 * kW + 100], kScene);
}

// The server queues a resize's ConfigureNotify before its Exposes: the
// first Expose after it redraws at the new size, the rest of the batch is
// copied from that redraw.
TEST_F(RenderModeX11, ExposeAfterAResizeRedrawsOnceAtTheNewSize) {
  struct Case {
    int width, height;
  };
  for (int mode : {xf::kRenderDirty, xf::kRenderRetained}) {
    for (const Case& c : {Case{260, 180}, Case{150, 100}, Case{260, kH}}) {
      SCOPED_TRACE("render mode " + std::to_string(mode) + ", " + std::to_string(c.width) + "x" +
                   std::to_string(c.height));
      xf::render_mode_state() = mode;
      reset_scene();
      redraws = 0;
      resize(window, kW, kH);
      drop_events();
      capture_scene();
      resize(window, c.width, c.height);
      // Two more exposures in the same batch, with the window cleared to
      // its own black background under them.
      XClearArea(d, window, 0, 0, 0, 0, True);
      XClearArea(d, window, 10, 10, 20, 20, True);
      dispatch_events();
      EXPECT_EQ(redraws, 2);
      const xf::RetainedScene& scene = xf::retained_scene();
      EXPECT_TRUE(scene.valid);
      EXPECT_EQ(scene.width, c.width);
      EXPECT_EQ(scene.height, c.height);
      int wrong = 0;
      for (unsigned long p : read(c.width, c.height)) wrong += p != kScene;
      EXPECT_EQ(wrong, 0);
    }
  }
}

// A ConfigureNotify of the size the frame was drawn at changes nothing: a
// move, or a resize that a redraw has already caught up with before its
// event is read.
TEST_F(RenderModeX11, ConfigureOfTheCapturedSizeKeepsTheScene) {
  xf::render_mode_state() = xf::kRenderRetained;
  capture_scene();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
  XMoveWindow(d, window, a.x + 15, a.y + 5);
  XMoveWindow(d, window, a.x, a.y);
  XClearArea(d, window, 0, 0, 0, 0, True);
  dispatch_events();
  EXPECT_EQ(redraws, 1) << "moved: served from the frame";

  resize(window, 240, 170);
  xf::redraw_and_capture(d, window, kBackground, paint_all());  // before the event is read
  XClearArea(d, window, 0, 0, 0, 0, True);
  dispatch_events();
  EXPECT_EQ(redraws, 2) << "the redraw's capture has the new size";
  for (unsigned long p : read(240, 170)) ASSERT_EQ(p, kScene);

  // Told directly: the same size keeps the scene, another makes it stale.
  xf::retained_configure(window, 240, 170);
  EXPECT_TRUE(xf::retained_expose(d, window, 0, 0, 240, 170));
  xf::retained_configure(window, 241, 170);
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, 240, 170));
  EXPECT_FALSE(xf::retained_scene().valid);
}

TEST_F(RenderModeX11, DirtyModeCopiesOnlyTheClippedRectangle) {
  xf::render_mode_state() = xf::kRenderDirty;
  capture_scene();
  struct Case {
    int x, y, w, h;          // the Expose rectangle
    int cx0, cy0, cx1, cy1;  // what must come back
  };
  for (const Case& c :
       {Case{10, 20, 30, 40, 10, 20, 40, 60}, Case{-5, -8, 20, 20, 0, 0, 15, 12},
        Case{190, 140, 50, 50, 190, 140, kW, kH}, Case{500, 500, 10, 10, 0, 0, 0, 0}, Case{-50, 10, 20, 10, 0, 0, 0, 0},
        Case{10, 10, 0, 5, 0, 0, kW, kH}, Case{10, 10, 5, -5, 0, 0, kW, kH}}) {
    const std::string what =
        std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" + std::to_string(c.h);
    fill(window, kDamage);
    xf::repaint_on_expose(d, window, kBackground, expose(c.x, c.y, c.w, c.h), paint_all());
    EXPECT_EQ(redraws, 1) << what << ": served from the scene";
    const std::vector<unsigned long> px = read();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= c.cx0 && x < c.cx1 && y >= c.cy0 && y < c.cy1;
        wrong += px[grid_index(x, y, kW)] != (inside ? kScene : kDamage);
      }
    EXPECT_EQ(wrong, 0) << what;
  }
}

TEST_F(RenderModeX11, ExposeNamingAnotherWindowIsServedAsTheApplicationsOwn) {
  xf::render_mode_state() = xf::kRenderRetained;
  capture_scene();
  fill(window, kDamage);
  xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH, 0x7ffff0), paint_all());
  EXPECT_EQ(redraws, 1);
  for (unsigned long p : read()) ASSERT_EQ(p, kScene);
}

TEST_F(RenderModeX11, SceneBelongsToOneWindow) {
  xf::render_mode_state() = xf::kRenderRetained;
  capture_scene();
  const Window other = shown_window(1);
  EXPECT_FALSE(xf::retained_expose(d, other, 0, 0, kW, kH)) << "the copy is of the first window";
  xf::retained_capture(d, other);
  EXPECT_EQ(xf::retained_scene().window, window) << "the frame holds the first window: nothing to capture";
  xf::redraw_and_capture(d, other, kBackground, paint_all());
  EXPECT_EQ(xf::retained_scene().window, other);
  EXPECT_TRUE(xf::retained_scene().valid);
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, kW, kH));
}

// The application's second window has its own drawing: its Expose is a
// redraw of it, never the first window's frame, and the first window's
// frame stays good for its next Expose until the second one is drawn.
TEST_F(RenderModeX11, ExposeOfASecondWindowIsNotFilledFromTheFirstWindowsFrame) {
  constexpr unsigned long kSecond = 0x30B050;
  for (int mode : {xf::kRenderRetained, xf::kRenderDirty}) {
    SCOPED_TRACE(mode);
    reset_scene();
    xf::render_mode_state() = mode;
    capture_scene();
    const Window other = shown_window(1);
    fill(other, kDamage);
    EXPECT_FALSE(xf::retained_expose(d, other, 0, 0, kW, kH));
    for (unsigned long p : read(kW, kH, other)) ASSERT_EQ(p, kDamage) << "the first window's frame was copied";
    EXPECT_TRUE(xf::retained_scene().valid) << "another window's Expose spoilt the first window's frame";
    fill(window, kDamage);
    redraws = 0;
    EXPECT_TRUE(xf::retained_expose(d, window, 0, 0, kW, kH));
    for (unsigned long p : read()) ASSERT_EQ(p, kScene);

    int second_redraws = 0;
    xf::repaint_on_expose(d, other, kBackground, expose(0, 0, kW, kH, other), [&](Drawable target) {
      ++second_redraws;
      fill(target, kSecond);
    });
    EXPECT_EQ(second_redraws, 1);
    for (unsigned long p : read(kW, kH, other)) ASSERT_EQ(p, kSecond);
    EXPECT_EQ(redraws, 0);
  }
}

TEST_F(RenderModeX11, NoCaptureOfAWindowThatIsNotViewable) {
  xf::render_mode_state() = xf::kRenderRetained;
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, kW, kH));  // sets exposed
  XUnmapWindow(d, window);
  XSync(d, False);
  xf::retained_capture(d, window);
  EXPECT_FALSE(xf::retained_scene().valid);
  xf::retained_capture(d, 0x7ffff0);  // no such window: the query fails
  EXPECT_FALSE(xf::retained_scene().valid);
  EXPECT_EQ(xf::retained_scene().window, 0u);
}

// A shaded card composes over what its drawable shows: drawn into the window
// again and again it would darken its own shadow. Every redraw starts from the
// background, so N redraws show the pixels of one, in every render mode.
TEST_F(RenderModeX11, RedrawsDoNotCompound) {
  auto card = [this](Drawable target) {
    ++redraws;
    ASSERT_TRUE(xf::draw_card(d, target, gc, 30, 20, 170, 110, 12, {240, 240, 240}, {200, 200, 210}, {90, 90, 90}, 1.0,
                              nullptr));
  };
  for (int mode : {xf::kRenderImmediate, xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    reset_scene();
    fill(window, kDamage);  // whatever the window showed before
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), card);
    const std::vector<unsigned long> once = read();
    EXPECT_EQ(once[5 * kW + 5], kBackground);
    EXPECT_NE(once[112 * kW + 100], kBackground) << "the shadow below the card";
    for (int i = 0; i < 5; ++i) xf::redraw_and_capture(d, window, kBackground, card);
    EXPECT_EQ(read(), once);
  }
}

// A window covered while it is redrawn shows the new drawing once uncovered:
// the copy behind later exposures is taken from the frame, which X fills
// whole, never from the partly hidden window. (The Windows layer keeps every
// window's pixels in its own buffer, so covering loses nothing there.)
#ifndef _WIN32
TEST_F(RenderModeX11, CoveredWindowUncoversTheLastRedraw) {
  for (int mode : {xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    reset_scene();
    capture_scene();
    const Window cover = cover_window(0, 0, kW / 2, kH);
    ASSERT_NE(cover, 0u);
    xf::redraw_and_capture(d, window, kBackground, [this](Drawable target) { fill(target, kDamage); });
    XUnmapWindow(d, cover);
    XDestroyWindow(d, cover);
    XSync(d, False);
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
    EXPECT_EQ(redraws, 1) << "served from the scene";
    int wrong = 0;
    for (unsigned long p : read()) wrong += p != kDamage;
    EXPECT_EQ(wrong, 0) << windows_over();
    redraws = 0;
  }
}

// The server's own Exposes of an uncovered rectangle away from the corner
// put back exactly what the last redraw drew there, in both modes, from the
// one frame that redraw painted.
TEST_F(RenderModeX11, UncoveringRestoresTheExactPixels) {
  auto pattern = [this](Drawable target) {
    ++redraws;
    for (int i = 0; i < 12; ++i) fill(target, 0x0C1014ul * static_cast<unsigned long>(i + 1), i * 17, i * 11, 40, 30);
  };
  for (int mode : {xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    reset_scene();
    redraws = 0;
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), pattern);
    const Pixmap frame = xf::frame_of(d, window, kW, kH);
    ASSERT_NE(frame, 0u);
    const std::vector<unsigned long> drawn = read();
    for (int round = 0; round < 2; ++round) {
      const Window cover = cover_window(40, 30, 90, 70);
      ASSERT_NE(cover, 0u);
      XUnmapWindow(d, cover);
      XDestroyWindow(d, cover);
      dispatch_events(pattern);
    }
    EXPECT_EQ(redraws, 1) << "served from the frame";
    EXPECT_EQ(xf::frame_of(d, window, kW, kH), frame) << "the same frame, not one made per Expose";
    const std::vector<unsigned long> now = read();
    int wrong = 0;
    for (std::size_t i = 0; i < now.size(); ++i) wrong += now[i] != drawn[i];
    EXPECT_EQ(wrong, 0) << windows_over();
  }
}
#endif

TEST_F(RenderModeX11, FrameBelongsToOneWindowAtOneSize) {
  xf::render_mode_state() = xf::kRenderImmediate;
  xf::redraw_and_capture(d, window, kBackground, paint_all());
  const Pixmap frame = xf::frame_of(d, window, kW, kH);
  ASSERT_NE(frame, 0u);
  EXPECT_EQ(xf::frame_of(d, window, kW + 1, kH), 0u);
  EXPECT_EQ(xf::frame_of(d, window, kW, kH - 1), 0u);
  EXPECT_EQ(xf::frame_of(d, shown_window(1), kW, kH), 0u);
  EXPECT_EQ(xf::frame_of(nullptr, window, kW, kH), 0u) << "ids of another connection";
  XImage* img = XGetImage(d, frame, 0, 0, kW, kH, AllPlanes, ZPixmap);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(XGetPixel(img, 0, 0) & 0xFFFFFFul, kScene);
  XDestroyImage(img);
  // Nothing painted: the frame shows the background alone.
  xf::redraw_and_capture(d, window, kBackground, nullptr);
  for (unsigned long p : read()) ASSERT_EQ(p, kBackground);
}
