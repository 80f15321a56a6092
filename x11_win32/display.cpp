// The display, the shared tables, drawables, windows and the screen macros.
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

// All tables live in this one source so that they exist before any other
// source's code can run.
std::recursive_mutex g_mu;
thread_local int g_held_levels = 0;
thread_local int g_display_levels = 0;
Display* g_open_display = nullptr;
std::vector<std::unique_ptr<DrawableImpl>> g_drawables;
std::vector<std::unique_ptr<_XGC>> g_gcs;
std::map<Font, FontImpl> g_fonts;
std::map<std::string, Atom> g_atoms;
std::map<Atom, std::string> g_atom_names;
std::unordered_map<uint32_t, std::string> g_key_text;
uint32_t g_serial = 0;
uint32_t g_next_atom = 100;
uint32_t g_next_font = 1;
std::map<int32_t, HANDLE> g_children;
HANDLE g_wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
int g_waiters = 0;

const wchar_t kWindowClass[] = L"BrevixXWin32";

namespace {

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;
// X's largest window edge.
constexpr int kLargestEdge = 32767;

// Window size whose client area is width x height.
SIZE outer_size(int width, int height) {
  RECT rect = {0, 0, width, height};
  AdjustWindowRect(&rect, kWindowStyle, FALSE);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void register_window_class() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof(wc);
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = wnd_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);  // fails harmlessly when already registered
}

// Whether this process can make top-level windows at all: without a display
// driver (Wine with none, or none that could reach its X server) every
// CreateWindow fails, and there is no display to open.
bool windows_can_be_made() {
  HWND probe = CreateWindowExW(0, kWindowClass, L"", kWindowStyle, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!probe) return false;
  DestroyWindow(probe);  // never shown, so gone at once
  return true;
}

DrawableImpl* find_window(Window w) {
  DrawableImpl* record = find_drawable(w);
  return record && record->hwnd ? record : nullptr;
}

// The buffer has the size of the client area, which a window manager may
// have made other than the size asked.
void follow_client_area(DrawableImpl& record) {
  RECT client;
  if (GetClientRect(record.hwnd, &client)) resize_dib(record, client.right, client.bottom);
}

// A request that needs nothing but its kind.
WindowRequest plain_request(WindowOp op) {
  WindowRequest request;
  request.op = op;
  return request;
}

// The window goes; its record, if any, has let go of it already.
void destroy_window(HWND hwnd) { window_call(hwnd, plain_request(WindowOp::kDestroy)); }

}  // namespace

XID append_drawable(std::unique_ptr<DrawableImpl> record) {
  g_drawables.push_back(std::move(record));
  return static_cast<Window>(g_drawables.size());
}

// Creating a drawable without a display opens it first, so that the root
// keeps id 1 whatever display pointer the caller holds.
void open_implicitly() {
  if (!g_open_display) XOpenDisplay(nullptr);
}

void set_size_limits(MINMAXINFO& info) {
  const SIZE least = outer_size(1, 1);
  const SIZE most = outer_size(kLargestEdge, kLargestEdge);
  info.ptMinTrackSize = POINT{least.cx, least.cy};
  info.ptMaxTrackSize = POINT{most.cx, most.cy};
}

DrawableImpl* window_record(HWND hwnd) {
  DrawableImpl* record = find_drawable(static_cast<XID>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
  return record && record->hwnd == hwnd ? record : nullptr;
}

void window_call(HWND hwnd, WindowRequest request) {
  if (GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId()) {
    run_window_request(hwnd, request);
    return;
  }
  auto* posted = new WindowRequest(std::move(request));
  if (!PostMessageW(hwnd, kWindowRequestMessage, 0, reinterpret_cast<LPARAM>(posted))) {
    delete posted;
  }
}

void run_window_request(HWND hwnd, const WindowRequest& request) {
  switch (request.op) {
    case WindowOp::kMap: {
      ShowWindow(hwnd, SW_SHOW);
      UpdateWindow(hwnd);
      DrawableImpl* record = window_record(hwnd);
      if (record) present(*record);
      break;
    }
    case WindowOp::kUnmap: ShowWindow(hwnd, SW_HIDE); break;
    case WindowOp::kTitle: SetWindowTextW(hwnd, request.title.c_str()); break;
    case WindowOp::kResize: {
      const SIZE outer = outer_size(static_cast<int>(request.width), static_cast<int>(request.height));
      SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE);
      // wnd_proc has followed WM_SIZE already; then this finds the size unchanged.
      if (DrawableImpl* record = window_record(hwnd)) follow_client_area(*record);
      break;
    }
    case WindowOp::kMove: SetWindowPos(hwnd, nullptr, request.x, request.y, 0, 0, SWP_NOZORDER | SWP_NOSIZE); break;
    case WindowOp::kRaise:
      SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      SetForegroundWindow(hwnd);
      break;
    case WindowOp::kDestroy:
      // DestroyWindow would hide a shown window first, and Wine's X11
      // driver then waits up to 2 s for a window manager to confirm the
      // window as mapped before it unmaps it: without one, the full 2 s.
      // Dropping the visible style alone changes nothing on the screen, and
      // the destroy takes the window off it all the same.
      SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE));
      DestroyWindow(hwnd);
      break;
    case WindowOp::kIcon: {
      const LRESULT old = SendMessageW(hwnd, WM_SETICON, request.icon_kind, reinterpret_cast<LPARAM>(request.icon));
      if (old) DestroyIcon(reinterpret_cast<HICON>(old));
      break;
    }
  }
}

DrawableImpl* find_drawable(XID id) {
  if (id < 1 || id > g_drawables.size()) return nullptr;
  return g_drawables[id - 1].get();
}

extern "C" {

// ---- Display and locking ---------------------------------------------------

Display* XOpenDisplay(const char*) {
  Lock lock(g_mu);
  if (g_open_display) return g_open_display;
  register_window_class();
  if (!windows_can_be_made()) return nullptr;
  Display* display = new _XDisplay{};
  display->visual.visualid = 33;
  display->visual.c_class = TrueColor;
  display->visual.red_mask = 0xff0000;
  display->visual.green_mask = 0x00ff00;
  display->visual.blue_mask = 0x0000ff;
  display->visual.bits_per_rgb = 8;
  display->visual.map_entries = 256;
  display->default_gc = nullptr;
  display->request = 0;
  g_open_display = display;

  auto root = std::make_unique<DrawableImpl>();
  root->is_root = true;
  root->depth = 32;
  make_dib(*root, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  append_drawable(std::move(root));

  display->default_gc = XCreateGC(display, 1, 0, nullptr);
  return display;
}

int XCloseDisplay(Display*) {
  Lock lock(g_mu);
  for (auto& record : g_drawables) {
    if (record->hwnd) {
      HWND hwnd = record->hwnd;
      record->hwnd = nullptr;
      destroy_window(hwnd);
    }
    free_dib(*record);
  }
  g_drawables.clear();
  release_all_fonts();
  release_all_gcs();
  delete g_open_display;
  g_open_display = nullptr;
  return 0;
}

Status XInitThreads(void) { return 1; }

void XLockDisplay(Display*) {
  g_mu.lock();
  ++g_held_levels;
  ++g_display_levels;
}

void XUnlockDisplay(Display*) {
  --g_display_levels;
  --g_held_levels;
  g_mu.unlock();
}

Bool XQueryExtension(Display*, const char*, int* major_opcode, int* first_event, int* first_error) {
  if (major_opcode) *major_opcode = 0;
  if (first_event) *first_event = 0;
  if (first_error) *first_error = 0;
  return False;
}

int XFree(void* data) {
  std::free(data);
  return 1;
}

// ---- Windows ---------------------------------------------------------------

Window XCreateSimpleWindow(Display*, Window, int x, int y, unsigned int width, unsigned int height, unsigned int,
                           unsigned long, unsigned long background) {
  Lock lock(g_mu);
  open_implicitly();
  auto record = std::make_unique<DrawableImpl>();
  record->is_window = true;
  record->depth = 32;
  record->background = static_cast<uint32_t>(background);
  // No buffer until something draws: the window is all background.
  if (width == 0 || height == 0 || !pixel_bytes_fit(width, height)) return 0;
  record->width = static_cast<int32_t>(width);
  record->height = static_cast<int32_t>(height);
  record->held = DrawableImpl::Held::kFill;
  record->fill = record->background;

  const SIZE outer = outer_size(static_cast<int>(width), static_cast<int>(height));
  HWND hwnd = CreateWindowExW(0, kWindowClass, L"Brevix", kWindowStyle, x, y, outer.cx, outer.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return 0;
  record->hwnd = hwnd;
  follow_client_area(*record);
  const Window id = append_drawable(std::move(record));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(id));
  return id;
}

int XDestroyWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record) return 0;
  if (record->hwnd) {
    HWND hwnd = record->hwnd;
    record->hwnd = nullptr;
    destroy_window(hwnd);
    if (record->event_mask & StructureNotifyMask) {
      XEvent event;
      std::memset(&event, 0, sizeof(event));
      event.type = DestroyNotify;
      event.xdestroywindow.event = w;
      event.xdestroywindow.window = w;
      enqueue(event);
    }
  }
  record->mapped = false;
  return 1;
}

int XMapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  record->mapped = true;
  window_call(record->hwnd, plain_request(WindowOp::kMap));
  return 1;
}

int XUnmapWindow(Display*, Window w) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  record->mapped = false;
  window_call(record->hwnd, plain_request(WindowOp::kUnmap));
  return 1;
}

int XStoreName(Display*, Window w, const char* window_name) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) {
    WindowRequest request;
    request.op = WindowOp::kTitle;
    request.title = widen(window_name);
    window_call(record->hwnd, std::move(request));
  }
  return 1;
}

void XSetWMNormalHints(Display*, Window, XSizeHints*) {}

void XSetWMProperties(Display*, Window, XTextProperty*, XTextProperty*, char**, int, XSizeHints*, XWMHints*,
                      XClassHint*) {}

int XChangeWindowAttributes(Display*, Window w, unsigned long, XSetWindowAttributes*) {
  Lock lock(g_mu);
  return find_drawable(w) ? 1 : 0;
}

Status XGetWindowAttributes(Display*, Window w, XWindowAttributes* attributes) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !attributes) return 0;
  std::memset(attributes, 0, sizeof(*attributes));
  if (record->hwnd) {
    RECT rect;
    if (GetWindowRect(record->hwnd, &rect)) {
      attributes->x = rect.left;
      attributes->y = rect.top;
    }
  }
  attributes->width = record->width;
  attributes->height = record->height;
  attributes->border_width = 0;
  attributes->depth = record->depth;
  attributes->visual = g_open_display ? &g_open_display->visual : nullptr;
  attributes->root = 1;
  attributes->colormap = 1;
  attributes->map_state = record->mapped ? IsViewable : IsUnmapped;
  attributes->all_event_masks = static_cast<long>(record->event_mask);
  attributes->your_event_mask = static_cast<long>(record->event_mask);
  return 1;
}

Status XGetGeometry(Display*, Drawable d, Window* root, int* x, int* y, unsigned int* width, unsigned int* height,
                    unsigned int* border_width, unsigned int* depth) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(d);
  if (!record) return 0;
  if (root) *root = 1;
  if (x) *x = 0;
  if (y) *y = 0;
  if (width) *width = static_cast<unsigned int>(record->width);
  if (height) *height = static_cast<unsigned int>(record->height);
  if (border_width) *border_width = 0;
  if (depth) *depth = static_cast<unsigned int>(record->depth);
  return 1;
}

int XResizeWindow(Display*, Window w, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  DrawableImpl* record = find_window(w);
  if (!record) return 0;
  WindowRequest request;
  request.op = WindowOp::kResize;
  request.width = width;
  request.height = height;
  window_call(record->hwnd, std::move(request));
  return 1;
}

int XMoveWindow(Display*, Window w, int x, int y) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) {
    WindowRequest request;
    request.op = WindowOp::kMove;
    request.x = x;
    request.y = y;
    window_call(record->hwnd, std::move(request));
  }
  return 1;
}

int XMoveResizeWindow(Display* display, Window w, int x, int y, unsigned int width, unsigned int height) {
  Lock lock(g_mu);
  XMoveWindow(display, w, x, y);
  return XResizeWindow(display, w, width, height);
}

int XRaiseWindow(Display*, Window w) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_window(w)) {
    window_call(record->hwnd, plain_request(WindowOp::kRaise));
  }
  return 1;
}

int XSetWindowBackground(Display*, Window w, unsigned long background_pixel) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_drawable(w)) {
    // The area a resize added to kept pixels keeps the old background.
    const bool kept = record->held == DrawableImpl::Held::kShared || record->held == DrawableImpl::Held::kPacked;
    if (kept && (record->kept_width < record->width || record->kept_height < record->height)) hold_pixels(*record);
    record->background = static_cast<uint32_t>(background_pixel);
  }
  return 1;
}

// ---- Screen macros ---------------------------------------------------------
// Only BXXDefaultGC and BXXDefaultVisual look at the display; the screen
// argument is ignored everywhere.

int BXXDefaultScreen(Display*) { return 0; }
Window BXXRootWindow(Display*, int) { return 1; }
unsigned long BXXBlackPixel(Display*, int) { return 0x000000; }
unsigned long BXXWhitePixel(Display*, int) { return 0xffffff; }
int BXXDefaultDepth(Display*, int) { return 32; }
Visual* BXXDefaultVisual(Display* display, int) { return display ? &display->visual : nullptr; }
GC BXXDefaultGC(Display* display, int) { return display ? display->default_gc : nullptr; }
Colormap BXXDefaultColormap(Display*, int) { return 1; }
int BXXDisplayWidth(Display*, int) { return GetSystemMetrics(SM_CXSCREEN); }
int BXXDisplayHeight(Display*, int) { return GetSystemMetrics(SM_CYSCREEN); }

}  // extern "C"
