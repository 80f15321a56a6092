// The off-screen frame every full redraw paints, and the retained copy of
// the window that answers Expose in the dirty and retained render modes.
#pragma once

#include "bx_xlib.h"
#include "render_mode.h"

#include <functional>

namespace xf {

// Off-screen copy of the whole window, refreshed after every full redraw
// once an Expose has been seen, and copied back to answer later ones.
struct RetainedScene {
  Pixmap pixmap = 0;  // 0 while none exists
  int width = 0;
  int height = 0;
  bool valid = false;    // pixmap holds a complete, current copy of window
  bool exposed = false;  // at least one Expose has arrived
  Window window = 0;
};
RetainedScene& retained_scene();

// Copies the window's frame into the scene. Run at the end of every full
// redraw; does nothing in immediate mode, before the first Expose, while the
// window is not viewable, or when the frame does not hold the window at its
// present size.
void retained_capture(Display* display, Window window);

// Answers an Expose of the rectangle (x, y, width, height) from the scene:
// the rectangle alone in dirty mode, the whole window in retained mode.
// False when it could not (immediate mode, no current copy of this window at
// its present size): the caller then redraws everything.
bool retained_expose(Display* display, Window window, int x, int y, int width, int height);

// The off-screen frame that every full redraw paints into before one copy to
// the window. It starts each redraw as the window background, so shaded
// cards never compose over their own last drawing, the window never shows a
// half-painted frame, and a copy taken from it is whole even where the window
// is covered or off-screen.
struct FrameBuffer {
  Pixmap pixmap = 0;  // 0 until the first full redraw
  int width = 0;      // the window's size at the last full redraw
  int height = 0;
  Window window = 0;  // the window it belongs to
  Display* display = nullptr;
  GC gc = nullptr;  // private: fills the background and copies, no exposure events
};
FrameBuffer& frame_buffer();

// The frame's pixmap when it holds the last full redraw of `window` on
// `display` at the size (width, height); 0 otherwise.
Pixmap frame_of(Display* display, Window window, int width, int height);

// What a full redraw paints: every widget, into `target`.
using PaintAll = std::function<void(Drawable target)>;

// A full redraw under the display lock: the frame is filled with
// `background`, paint_all draws into it, one copy puts it on the window,
// then flush and capture.
void redraw_and_capture(Display* display, Window window, unsigned long background, const PaintAll& paint_all);

// The Expose handling of an application whose one window is `window`: every
// Expose counts as one for it, whatever window the event names. Served from
// the scene when possible, else by redraw_and_capture with paint_all.
void repaint_on_expose(Display* display, Window window, unsigned long background, const XExposeEvent& event,
                       const PaintAll& paint_all);

}  // namespace xf
