// State shared by the area sources of the Win32 Xlib layer. Everything here
// is guarded by g_mu; helpers whose name says "locked" expect the caller to
// hold it already.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "bx_xlib.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Xlib's layout on this platform: 32-bit longs, an event of 24 of them.
static_assert(sizeof(long) == 4 && sizeof(XID) == 4, "XIDs are 32-bit");
static_assert(sizeof(XEvent) == 96, "XEvent is 24 longs");

struct _XDisplay {
  Visual visual;  // first, so that the display's address is its visual's
  GC default_gc;
  std::atomic<uint32_t> request;  // XNextRequest counts without the lock
  std::deque<XEvent> queue;
};

// A pixmap's buffer while windows it was copied onto whole share it: it
// belongs to every record that holds it and goes with the last of them.
struct SharedPixels {
  HDC mem_dc = nullptr;
  HBITMAP dib = nullptr;
  uint32_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  SharedPixels() = default;
  SharedPixels(const SharedPixels&) = delete;
  SharedPixels& operator=(const SharedPixels&) = delete;
  ~SharedPixels();
};

// A window's pixels kept as runs of one value, row by row: what a window
// keeps of a frame it shared when the frame is drawn over, at a fraction of
// a buffer's size for pictures of flat areas.
struct PackedPixels {
  std::vector<uint32_t> runs;       // length, pixel, length, pixel, ...
  std::vector<uint32_t> row_first;  // per row, the index of its first run; then the end
};

struct DrawableImpl {
  bool is_window = false;
  bool is_root = false;
  HWND hwnd = nullptr;
  HDC mem_dc = nullptr;
  HBITMAP dib = nullptr;
  uint32_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  uint32_t background = 0;
  uint32_t event_mask = 0;
  Atom protocol_atom = 0;
  bool mapped = false;
  // Wine has named the X window behind it (see pump_messages).
  bool x_window_seen = false;
  // A window's client area shows its pixels as they are now: a flush has
  // nothing to put there (a repaint still puts them there again).
  bool presented = false;
  // Where a window's pixels are while it keeps no buffer of its own (bits
  // null; width and height stay): each is `fill`, from its creation or a
  // clear until something draws into it; the top-left of `shared`, the
  // buffer of a pixmap copied onto it whole, so that a program which draws
  // off-screen and copies each frame holds one window-sized copy, not two;
  // or `packed`, what it kept of that buffer when the pixmap was drawn into.
  enum class Held { kBuffer, kFill, kShared, kPacked };
  Held held = Held::kBuffer;
  uint32_t fill = 0;
  // A window's pixels while kShared; in a pixmap, its own buffer (which
  // mem_dc, dib and bits then name) once a window shares it. Drawing into
  // the pixmap first gives each window that shares it pixels of its own.
  std::shared_ptr<SharedPixels> shared;
  std::unique_ptr<PackedPixels> packed;
  // Of the shared or packed pixels, the window's are those in the top-left
  // kept_width x kept_height: a resize keeps them without a copy, and the
  // rest of the window is its background.
  int32_t kept_width = 0;
  int32_t kept_height = 0;
};

struct _XGC {
  uint32_t foreground = 0x000000;
  uint32_t background = 0xffffff;
  int32_t line_width = 0;  // thin, as in X: a line then ends on its last point
  int32_t line_style = LineSolid;
  int32_t cap_style = CapButt;
  int32_t join_style = JoinMiter;
  int32_t function = GXcopy;
  int32_t arc_mode = ArcPieSlice;
  Font font = 0;
  Pixmap clip_mask = None;
  int32_t clip_x_origin = 0;
  int32_t clip_y_origin = 0;
  std::vector<XRectangle> clip_rects;
  bool has_clip_rects = false;
};

struct FontImpl {
  HFONT hfont = nullptr;
  XFontStruct* info = nullptr;
};

// What apply_gc selected into a DC for one drawing call; the destructor puts
// the DC back as it was and deletes the GDI objects made for the call.
struct Applied {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HRGN region = nullptr;
  HGDIOBJ old_pen = nullptr;
  HGDIOBJ old_brush = nullptr;
  HGDIOBJ old_font = nullptr;
  int old_rop2 = 0;
  HDC hdc = nullptr;

  Applied() = default;
  Applied(const Applied&) = delete;
  Applied& operator=(const Applied&) = delete;
  ~Applied();
};

// A window call that only the window's own thread may carry out: Windows
// answers it with messages to the window, which that thread handles.
enum class WindowOp { kMap, kUnmap, kTitle, kResize, kMove, kRaise, kDestroy, kIcon };

struct WindowRequest {
  WindowOp op = WindowOp::kMap;
  int x = 0;
  int y = 0;
  unsigned int width = 0;
  unsigned int height = 0;
  std::wstring title;
  HICON icon = nullptr;  // kIcon: handed to the window, which owns it from then on
  WPARAM icon_kind = ICON_BIG;
};

// Posted to a window with a WindowRequest* in lparam when another thread
// makes the call; the receiver owns the request.
constexpr UINT kWindowRequestMessage = WM_APP + 0x1b0;

extern std::recursive_mutex g_mu;

// What this thread holds of g_mu: every level, and the levels XLockDisplay
// took. Counted so that the event calls can let go of g_mu while Windows
// dispatches a message (see pump_messages).
extern thread_local int g_held_levels;
extern thread_local int g_display_levels;

// One level of g_mu for the scope, counted.
class Lock {
 public:
  explicit Lock(std::recursive_mutex& mu) : mu_(mu) {
    mu_.lock();
    ++g_held_levels;
  }
  ~Lock() {
    --g_held_levels;
    mu_.unlock();
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  std::recursive_mutex& mu_;
};
extern Display* g_open_display;  // the one display, null while none is open
extern std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
extern std::vector<std::unique_ptr<_XGC>> g_gcs;
extern std::map<Font, FontImpl> g_fonts;
extern std::map<std::string, Atom> g_atoms;
extern std::map<Atom, std::string> g_atom_names;
extern std::unordered_map<uint32_t, std::string> g_key_text;
extern uint32_t g_serial;
extern uint32_t g_next_atom;
extern uint32_t g_next_font;
extern std::map<int32_t, HANDLE> g_children;
// Signalled when an event is queued while a thread waits in XNextEvent.
extern HANDLE g_wake;
extern int g_waiters;

// Window class of every layer window.
extern const wchar_t kWindowClass[];

// Whether width x height 32-bit pixels stay within the signed 32-bit byte
// counts that buffers and images describe themselves with.
inline bool pixel_bytes_fit(uint64_t width, uint64_t height) {
  return width <= 0x7fffffffu && height <= 0x7fffffffu && width * height * 4 <= 0x7fffffffu;
}

// The record of a valid id, else null.
DrawableImpl* find_drawable(XID id);
// Takes the record into the table; its id.
XID append_drawable(std::unique_ptr<DrawableImpl> record);
// Opens the display if none is open, so that a drawable made before
// XOpenDisplay still finds the root at id 1.
void open_implicitly();
// The record of a layer window that still belongs to it, else null.
DrawableImpl* window_record(HWND hwnd);

// Carries out `request` now when the calling thread owns the window, else
// posts it to the owner, so that no thread holds g_mu while Windows waits for
// another thread's window procedure. Under g_mu.
void window_call(HWND hwnd, WindowRequest request);
// The owner's side of window_call. Under g_mu.
void run_window_request(HWND hwnd, const WindowRequest& request);

// A top-down 32-bit DIB section and its pixels; null on failure.
HBITMAP top_down_dib(int width, int height, void** bits);
// A fresh top-down 32-bit buffer; does not release an earlier one.
bool make_dib(DrawableImpl& record, int width, int height);
// Grows or shrinks the buffer, keeping the top-left pixels and filling new
// ones with the background; leaves it alone on failure.
void resize_dib(DrawableImpl& record, int width, int height);
// Deletes the buffer and clears the fields that describe it.
void free_dib(DrawableImpl& record);
// Sets every pixel of the buffer.
void fill_dib(DrawableImpl& record, uint32_t pixel);
// Makes the record's pixels its own to draw into: a window that keeps no
// buffer gets it back, with its pixels, and the windows that share a
// pixmap's buffer take what they show first. False when the buffer cannot
// be made.
bool hold_pixels(DrawableImpl& record);
// Where the record's pixels can be read without changing them: a DC with
// them selected and the pixels, rows of `stride` pixels from the top-left.
struct PixelsToRead {
  HDC dc;
  const uint32_t* bits;
  int32_t stride;
};
// False when there are none (a freed pixmap, or no buffer could be made).
bool pixels_to_read(DrawableImpl& record, PixelsToRead& out);
// Whether the record has pixels at all (a freed pixmap has none).
bool has_pixels(const DrawableImpl& record);
// The width x height pixels from (x, y) into `out`, row after row, 0 outside
// the record; wherever its pixels are, without making a buffer for them.
void read_pixels(const DrawableImpl& record, long long x, long long y, unsigned width, unsigned height, uint32_t* out);
// The window's pixels all become `pixel`, with no buffer kept for them.
void release_to_fill(DrawableImpl& record, uint32_t pixel);
// Puts the whole of the pixmap `source` (at least the window's size) onto
// the shown window at once; the window keeps no buffer of its own but
// shares the pixmap's until either is drawn into.
void release_to_shared(DrawableImpl& window, DrawableImpl& source);
// Sets the pixels of [x0, x1) x [y0, y1) to the background; a window
// cleared whole keeps no buffer. False without a buffer to clear into.
bool clear_area(DrawableImpl& record, long long x0, long long y0, long long x1, long long y1);

// The part of [start, start + length) that lies in [0, limit), in 64 bits so
// that no size wraps; empty when end <= begin.
struct Span {
  long long begin;
  long long end;
};
inline Span clip_span(long long start, unsigned int length, long long limit) {
  return Span{std::max(start, 0LL), std::min(start + length, limit)};
}

// Copies the window's pixels to `dc` at (0, 0).
void blit_buffer(HDC dc, const DrawableImpl& record);
// The same onto the window's client area, unless it shows them already
// (pixels shared with a pixmap went onto it when they were copied; WM_PAINT
// repaints whatever was lost).
void present(DrawableImpl& record);

// UTF-8 up to the first NUL to UTF-16; empty for null or invalid input.
std::wstring widen(const char* text);

// 0x00RRGGBB to a GDI colour.
inline COLORREF to_colorref(uint32_t pixel) { return RGB((pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff); }

// Drawing setup shared by the geometric and text calls.
void apply_gc(Applied& applied, DrawableImpl& drawable, _XGC& gc, bool outline);
// GDI takes coordinates within 27 bits.
constexpr long long kGdiRange = 1LL << 27;

// A null GC means the display's default GC; null when there is none.
_XGC* resolve_gc(GC gc);

// One pixel in `colour`, whatever the DC's mix mode; the clip applies.
void set_pixel(HDC dc, int x, int y, COLORREF colour);

// The preamble shared by the drawing and text calls, under g_mu: a valid
// drawable with a buffer and a GC (null meaning the default one). Then
// draw(dc, gc, applied, drawable) runs with the GC applied; 1 if it ran,
// else 0.
template <typename Fn>
int with_gc(Drawable d, GC gc, bool outline, Fn&& draw) {
  Lock lock(g_mu);
  DrawableImpl* drawable = find_drawable(d);
  if (!drawable || !hold_pixels(*drawable)) return 0;
  _XGC* resolved = resolve_gc(gc);
  if (!resolved || !drawable->mem_dc) return 0;
  Applied applied;
  apply_gc(applied, *drawable, *resolved, outline);
  draw(applied.hdc, *resolved, applied, *drawable);
  return 1;
}

// Called by XCloseDisplay.
void release_all_gcs();
void release_all_fonts();

// Fetches and dispatches the calling thread's window messages. Under g_mu,
// which it lets go of while Windows dispatches one, unless the thread holds
// the display lock: state read before the call may have changed after it.
void pump_messages();
// Gives the event the next serial and queues it (dropped without a display);
// returns the serial.
uint32_t enqueue(XEvent& event);

// The keysym of a virtual key as the key's message reports it, NoSymbol for
// keys that produce no event.
KeySym keysym_for_key(int vk, LPARAM lparam);
// Keeps the press text (presses only) and the keysym of the event `serial`
// for XLookupString and XLookupKeysym.
void record_key(uint32_t serial, int vk, LPARAM lparam, bool press, KeySym keysym);

// The smallest and largest size a layer window may take: any client area
// from 1 x 1 to the largest a drawable may have, not Windows' defaults (room
// for the caption's buttons, the screen).
void set_size_limits(MINMAXINFO& info);

// The window procedure of the layer's window class.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
