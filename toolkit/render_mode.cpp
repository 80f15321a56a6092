/*
 * Answers X11 Expose events from a pixmap copy of the window, as far as the mode taken from the
 * environment allows. repaint_on_expose tries retained_expose first; when that returns false,
 * redraw_and_capture paints the window and retained_capture copies the result for later exposures.
 * One process-wide scene carries the pixmap, its size, its window and its validity between these
 * steps.
 */
#include "render_mode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace xf {

// The match is exact and case-sensitive, so an unset variable, "Dirty" or an unknown word all
// select retained mode.
int render_mode_from_env_value(const char* value) {
  if (value && std::strcmp(value, "immediate") == 0) return kRenderImmediate;
  if (value && std::strcmp(value, "dirty") == 0) return kRenderDirty;
  return kRenderRetained;
}

int& render_mode_state() {
  // The environment is read once, on the first call; after that the mode changes only through the
  // returned reference.
  static int mode = render_mode_from_env_value(std::getenv("BREVIX_RENDER_MODE"));
  return mode;
}

bool& prerender_state() {
  static bool prerender = false;
  return prerender;
}

}  // namespace xf

namespace xf {

RetainedScene& retained_scene() {
  static RetainedScene scene;
  return scene;
}

void retained_capture(Display* display, Window window) {
  RetainedScene& scene = retained_scene();
  if (render_mode_state() == kRenderImmediate || !scene.exposed) return;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return;
  if (attributes.width <= 0 || attributes.height <= 0) return;

  // A pixmap of the right size is kept for the new window, but it still holds the old window's
  // pixels, so it must not count as valid until the copy below.
  if (window != scene.window) {
    scene.valid = false;
    scene.window = window;
  }
  if (scene.pixmap && (scene.width != attributes.width || scene.height != attributes.height)) {
    XFreePixmap(display, scene.pixmap);
    scene.pixmap = 0;
  }
  if (!scene.pixmap) {
    scene.width = attributes.width;
    scene.height = attributes.height;
    scene.pixmap = XCreatePixmap(display, window, static_cast<unsigned>(scene.width),
                                 static_cast<unsigned>(scene.height), static_cast<unsigned>(attributes.depth));
    scene.valid = false;
    if (!scene.pixmap) return;
  }
  const int screen = BXXDefaultScreen(display);
  XCopyArea(display, window, scene.pixmap, BXXDefaultGC(display, screen), 0, 0, static_cast<unsigned>(scene.width),
            static_cast<unsigned>(scene.height), 0, 0);
  scene.valid = true;
}

bool retained_expose(Display* display, Window window, int x, int y, int width, int height) {
  RetainedScene& scene = retained_scene();
  // Set ahead of the early returns, so that the redraw following a failed first attempt is already
  // allowed to capture.
  scene.exposed = true;
  const int mode = render_mode_state();
  if (mode == kRenderImmediate || !scene.valid || !scene.pixmap || window != scene.window) return false;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  if (attributes.width != scene.width || attributes.height != scene.height) {
    scene.valid = false;
    return false;
  }

  GC gc = BXXDefaultGC(display, BXXDefaultScreen(display));
  if (mode == kRenderDirty && width > 0 && height > 0) {
    // Clips the exposed rectangle to the scene, in 64 bits so that x + width cannot overflow. With
    // x = -10, width = 30 and a scene 200 wide, left is 0 and right is 20, so 20 columns are
    // copied. A rectangle wholly outside copies nothing and still counts as answered.
    const long long left = std::max<long long>(x, 0), top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, scene.width);
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, scene.height);
    if (right > left && bottom > top)
      XCopyArea(display, scene.pixmap, window, gc, static_cast<int>(left), static_cast<int>(top),
                static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), static_cast<int>(left),
                static_cast<int>(top));
  } else {
    XCopyArea(display, scene.pixmap, window, gc, 0, 0, static_cast<unsigned>(scene.width),
              static_cast<unsigned>(scene.height), 0, 0);
  }
  XFlush(display);
  return true;
}

void redraw_and_capture(Display* display, Window window, const std::function<void()>& paint_all) {
  if (paint_all) paint_all();
  // Painting has to come before the capture: the server runs one connection's requests in order,
  // so the copy picks up what was just drawn.
  XFlush(display);
  retained_capture(display, window);
}

void repaint_on_expose(Display* display, Window window, const XExposeEvent& event,
                       const std::function<void()>& paint_all) {
  if (!retained_expose(display, window, event.x, event.y, event.width, event.height))
    redraw_and_capture(display, window, paint_all);
}

}  // namespace xf
