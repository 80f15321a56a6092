#include "retained_scene.h"

#include <algorithm>

namespace xf {

RetainedScene& retained_scene() {
  static RetainedScene scene;
  return scene;
}

namespace {

// retained_capture with the attributes the redraw already asked for.
void capture(Display* display, Window window, const XWindowAttributes& attributes) {
  RetainedScene& scene = retained_scene();
  if (render_mode_state() == kRenderImmediate || !scene.exposed) return;
  if (attributes.map_state != IsViewable || attributes.width <= 0 || attributes.height <= 0) return;
  // Only the frame is a copy: X leaves the covered or off-screen parts of a
  // window out of one, which would then put old pixels back.
  if (!frame_of(display, window, attributes.width, attributes.height)) return;
  scene.window = window;
  scene.width = attributes.width;
  scene.height = attributes.height;
  scene.valid = true;
}

}  // namespace

void retained_capture(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes)) capture(display, window, attributes);
}

void retained_configure(Window window, int width, int height) {
  RetainedScene& scene = retained_scene();
  if (window == scene.window && (width != scene.width || height != scene.height)) scene.valid = false;
}

bool retained_expose(Display* display, Window window, int x, int y, int width, int height) {
  RetainedScene& scene = retained_scene();
  scene.exposed = true;
  const int mode = render_mode_state();
  if (mode == kRenderImmediate || !scene.valid || window != scene.window) return false;
  const Pixmap source = frame_of(display, window, scene.width, scene.height);
  if (!source) {
    scene.valid = false;
    return false;
  }

  GC gc = BXXDefaultGC(display, BXXDefaultScreen(display));
  if (mode == kRenderDirty && width > 0 && height > 0) {
    const long long left = std::max<long long>(x, 0), top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, scene.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, scene.height);
    if (right > left && bottom > top)
      XCopyArea(display, source, window, gc, static_cast<int>(left), static_cast<int>(top),
                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), static_cast<int>(left),
                static_cast<int>(top));
  } else {
    XCopyArea(display, source, window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
  }
  XFlush(display);
  return true;
}

FrameBuffer& frame_buffer() {
  static FrameBuffer frame;
  return frame;
}

Pixmap frame_of(Display* display, Window window, int width, int height) {
  const FrameBuffer& frame = frame_buffer();
  if (!frame.pixmap || frame.display != display || frame.window != window || frame.width != width ||
      frame.height != height)
    return 0;
  return frame.pixmap;
}

namespace {

// The frame for `window` at its present size, made anew when the window or
// its size changed; 0 when no pixmap can be made.
Pixmap frame_for(Display* display, Window window, const XWindowAttributes& attributes) {
  FrameBuffer& frame = frame_buffer();
  if (frame.display != display) {
    frame = FrameBuffer{};  // ids of another connection mean nothing here
    frame.display = display;
  }
  if (frame.pixmap &&
      (frame.window != window || frame.width != attributes.width || frame.height != attributes.height)) {
    XFreePixmap(display, frame.pixmap);
    frame.pixmap = 0;
  }
  if (!frame.pixmap) {
    frame.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(attributes.width),
                                 static_cast<unsigned>(attributes.height), static_cast<unsigned>(attributes.depth));
    if (!frame.pixmap) return 0;
    frame.window = window;
    frame.width = attributes.width;
    frame.height = attributes.height;
  }
  if (!frame.gc) {
    // Copies from a pixmap are always whole: no GraphicsExpose or NoExpose
    // events for the application to skip.
    XGCValues values{};
    values.graphics_exposures = False;
    frame.gc = XCreateGC(display, frame.pixmap, GCGraphicsExposures, &values);
  }
  return frame.gc ? frame.pixmap : 0;
}

}  // namespace

void redraw_and_capture(Display* display, Window window, unsigned long background, const PaintAll& paint_all) {
  // Held for the whole frame, so that another thread using the display (the
  // screenshot) sees only finished frames.
  XLockDisplay(display);
  XWindowAttributes attributes{};
  const bool sized =
      XGetWindowAttributes(display, window, &attributes) && attributes.width > 0 && attributes.height > 0;
  const Pixmap frame = sized ? frame_for(display, window, attributes) : 0;
  if (frame) {
    GC gc = frame_buffer().gc;
    const unsigned width = static_cast<unsigned>(attributes.width), height = static_cast<unsigned>(attributes.height);
    XSetForeground(display, gc, background);
    XFillRectangle(display, frame, gc, 0, 0, width, height);
    if (paint_all) paint_all(frame);
    XCopyArea(display, frame, window, gc, 0, 0, width, height, 0, 0);
  } else {
    // Whatever the frame holds is older than this drawing now.
    retained_scene().valid = false;
    if (paint_all) {
      // No frame to be had: paint the cleared window itself.
      XClearArea(display, window, 0, 0, 0, 0, False);
      paint_all(window);
    }
  }
  XFlush(display);
  if (frame) capture(display, window, attributes);
  XUnlockDisplay(display);
}

void repaint_on_expose(Display* display, Window window, unsigned long background, const XExposeEvent& event,
                       const PaintAll& paint_all) {
  if (!retained_expose(display, window, event.x, event.y, event.width, event.height))
    redraw_and_capture(display, window, background, paint_all);
}

}  // namespace xf
