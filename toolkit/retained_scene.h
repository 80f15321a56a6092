// The off-screen frame every full redraw paints, which also answers Expose
// in the dirty and retained render modes.
#pragma once

#include "bx_xlib.h"
#include "render_mode.h"

#include <functional>

namespace xf {

// What answers Expose: the frame (below) as the copy of the window. Nothing
// but a full redraw paints the frame, so right after one it holds exactly
// what the window shows, with no second window-sized pixmap kept for it.
struct RetainedScene {
  int width = 0;  // the window's size when the frame was captured
  int height = 0;
  bool valid = false;    // the frame holds a complete, current copy of window at (width, height)
  bool exposed = false;  // at least one Expose has arrived
  Window window = 0;
};
RetainedScene& retained_scene();

// Records the frame as the scene of `window`. Run at the end of every full
// redraw; does nothing in immediate mode, before the first Expose, while the
// window is not viewable, or when the frame does not hold the window at its
// present size.
void retained_capture(Display* display, Window window);

// The window's size as a ConfigureNotify reports it. The server queues that
// event before the Exposes of a resize, so Expose itself need not ask the
// size: a size other than the captured one makes the scene stale.
void retained_configure(Window window, int width, int height);

// Answers an Expose of the rectangle (x, y, width, height) from the scene:
// the rectangle alone in dirty mode, the whole window in retained mode.
// False when it could not (immediate mode, no current copy of this window at
// its last known size): the caller then redraws everything.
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
