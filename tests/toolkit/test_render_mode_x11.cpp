// The retained scene on a real X server: when it is captured, when an
// Expose is answered from it, and which pixels the copy restores.
#include "x11_test_env.h"
#include "x11_wait.h"

#include "cards.h"
#include "retained_scene.h"

#include <chrono>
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
    saved_mode = xf::render_mode_state();
    reset_scene();
    gc = XCreateGC(d, BXXRootWindow(d, screen), 0, nullptr);
    window = shown_window(0);
  }
  void TearDown() override {
    xf::render_mode_state() = saved_mode;
    reset_scene();
    if (gc) XFreeGC(d, gc);
    XSync(d, False);
  }
  void reset_scene() {
    if (xf::retained_scene().pixmap) XFreePixmap(d, xf::retained_scene().pixmap);
    xf::retained_scene() = xf::RetainedScene{};
  }
  // Two windows for the whole executable, side by side and away from the
  // other test programs' windows, mapped and kW x kH when handed out. They
  // are kept: under Wine every unmap or destroy of a shown window blocks.
  Window shown_window(int slot) {
    static Window windows[2] = {0, 0};
    Window& w = windows[slot];
    if (!w) {
      w = XCreateSimpleWindow(d, BXXRootWindow(d, screen), 700 + slot * (kW + 80), 40, kW, kH, 0, 0,
                              BXXBlackPixel(d, screen));
      XSelectInput(d, w, ExposureMask);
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
  std::vector<unsigned long> read(int width = kW, int height = kH) {
    XSync(d, False);
    std::vector<unsigned long> px;
    XImage* img = XGetImage(d, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                            ZPixmap);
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
  EXPECT_EQ(scene.pixmap, 0u);
  EXPECT_FALSE(scene.valid);
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, kW, kH));
}

TEST_F(RenderModeX11, FirstExposeIsServedByAFullRedrawThatCaptures) {
  xf::render_mode_state() = xf::kRenderRetained;
  xf::redraw_and_capture(d, window, kBackground, paint_all());
  xf::retained_capture(d, window);
  EXPECT_EQ(xf::retained_scene().pixmap, 0u) << "no capture before the first Expose";
  EXPECT_EQ(redraws, 1);

  xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
  EXPECT_EQ(redraws, 2);
  const xf::RetainedScene& scene = xf::retained_scene();
  EXPECT_NE(scene.pixmap, 0u);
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
  const Pixmap first = xf::retained_scene().pixmap;
  xf::redraw_and_capture(d, window, kBackground, [this](Drawable target) {  // the application draws anew...
    fill(target, kScene);
    fill(target, kDamage, 0, 0, 50, 50);
  });
  EXPECT_EQ(xf::retained_scene().pixmap, first);  // same size: the pixmap is kept
  fill(window, kScene);
  ASSERT_TRUE(xf::retained_expose(d, window, 0, 0, kW, kH));
  const std::vector<unsigned long> px = read();
  EXPECT_EQ(px[10 * kW + 10], kDamage);  // ...and the copy holds the new drawing
  EXPECT_EQ(px[100 * kW + 100], kScene);
}

TEST_F(RenderModeX11, ResizeMakesTheNextExposeStale) {
  xf::render_mode_state() = xf::kRenderRetained;
  capture_scene();
  resize(window, 260, 180);
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, 260, 180));
  EXPECT_FALSE(xf::retained_scene().valid);
  xf::repaint_on_expose(d, window, kBackground, expose(0, 0, 260, 180), paint_all());
  EXPECT_EQ(redraws, 2);
  const xf::RetainedScene& scene = xf::retained_scene();
  EXPECT_TRUE(scene.valid);
  EXPECT_EQ(scene.width, 260);
  EXPECT_EQ(scene.height, 180);
  fill(window, kDamage);
  EXPECT_TRUE(xf::retained_expose(d, window, 0, 0, 260, 180));
  for (unsigned long p : read(260, 180)) ASSERT_EQ(p, kScene);
}

TEST_F(RenderModeX11, DirtyModeCopiesOnlyTheClippedRectangle) {
  xf::render_mode_state() = xf::kRenderDirty;
  capture_scene();
  struct Case {
    int x, y, w, h;         // the Expose rectangle
    int cx0, cy0, cx1, cy1;  // what must come back
  };
  for (const Case& c : {Case{10, 20, 30, 40, 10, 20, 40, 60}, Case{-5, -8, 20, 20, 0, 0, 15, 12},
                        Case{190, 140, 50, 50, 190, 140, kW, kH}, Case{500, 500, 10, 10, 0, 0, 0, 0},
                        Case{-50, 10, 20, 10, 0, 0, 0, 0}, Case{10, 10, 0, 5, 0, 0, kW, kH},
                        Case{10, 10, 5, -5, 0, 0, kW, kH}}) {
    const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                             std::to_string(c.h);
    fill(window, kDamage);
    xf::repaint_on_expose(d, window, kBackground, expose(c.x, c.y, c.w, c.h), paint_all());
    EXPECT_EQ(redraws, 1) << what << ": served from the scene";
    const std::vector<unsigned long> px = read();
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= c.cx0 && x < c.cx1 && y >= c.cy0 && y < c.cy1;
        wrong += px[static_cast<std::size_t>(y) * kW + x] != (inside ? kScene : kDamage);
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

TEST_F(RenderModeX11, NoCaptureOfAWindowThatIsNotViewable) {
  xf::render_mode_state() = xf::kRenderRetained;
  EXPECT_FALSE(xf::retained_expose(d, window, 0, 0, kW, kH));  // sets exposed
  XUnmapWindow(d, window);
  XSync(d, False);
  xf::retained_capture(d, window);
  EXPECT_EQ(xf::retained_scene().pixmap, 0u);
  EXPECT_FALSE(xf::retained_scene().valid);
  xf::retained_capture(d, 0x7ffff0);  // no such window: the query fails
  EXPECT_EQ(xf::retained_scene().pixmap, 0u);
}

// A shaded card composes over what its drawable shows: drawn into the window
// again and again it would darken its own shadow. Every redraw starts from the
// background, so N redraws show the pixels of one, in every render mode.
TEST_F(RenderModeX11, RedrawsDoNotCompound) {
  auto card = [this](Drawable target) {
    ++redraws;
    ASSERT_TRUE(xf::draw_card(d, target, gc, 30, 20, 170, 110, 12, {240, 240, 240}, {200, 200, 210}, {90, 90, 90},
                              1.0, nullptr));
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
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(d, window, &a));
    Window root_child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(d, window, BXXRootWindow(d, screen), 0, 0, &rx, &ry, &root_child);
    XSetWindowAttributes over{};
    over.override_redirect = True;
    over.background_pixel = 0;
    const Window cover = XCreateWindow(d, BXXRootWindow(d, screen), rx, ry, kW / 2, kH, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
    XSelectInput(d, cover, ExposureMask);
    ASSERT_TRUE(bx_test::map_and_wait(d, cover));
    xf::redraw_and_capture(d, window, kBackground, [this](Drawable target) { fill(target, kDamage); });
    XUnmapWindow(d, cover);
    XDestroyWindow(d, cover);
    XSync(d, False);
    xf::repaint_on_expose(d, window, kBackground, expose(0, 0, kW, kH), paint_all());
    EXPECT_EQ(redraws, 1) << "served from the scene";
    int wrong = 0;
    for (unsigned long p : read()) wrong += p != kDamage;
    EXPECT_EQ(wrong, 0);
    redraws = 0;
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
