// Window messages become Xlib events in the display's queue; the calls that
// read the queue, choose events and clear with exposure.
#include "internal.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace {

// Windows may end the process at once after WM_ENDSESSION returns, and
// waits about 5 s for the answer.
constexpr DWORD kEndSessionGraceMs = 4000;

// The event mask that selects each event type, for XCheckMaskEvent.
long type_mask(int type) {
  switch (type) {
    case KeyPress: return KeyPressMask;
    case KeyRelease: return KeyReleaseMask;
    case ButtonPress: return ButtonPressMask;
    case ButtonRelease: return ButtonReleaseMask;
    case MotionNotify: return PointerMotionMask;
    case Expose: return ExposureMask;
    case ConfigureNotify:
    case DestroyNotify: return StructureNotifyMask;
    default: return 0;
  }
}

XEvent blank_event(int type) {
  XEvent event;
  std::memset(&event, 0, sizeof(event));
  event.type = type;
  return event;
}

unsigned int state_mask() {
  auto down = [](int vk) { return (GetKeyState(vk) & 0x8000) != 0; };
  unsigned int state = 0;
  if (down(VK_SHIFT)) state |= ShiftMask;
  if (GetKeyState(VK_CAPITAL) & 0x0001) state |= LockMask;
  if (down(VK_CONTROL)) state |= ControlMask;
  if (down(VK_MENU)) state |= Mod1Mask;
  if (down(VK_LBUTTON)) state |= Button1Mask;
  if (down(VK_MBUTTON)) state |= Button2Mask;
  if (down(VK_RBUTTON)) state |= Button3Mask;
  return state;
}

void queue_close_request(Window window, Atom protocol, Time time) {
  XEvent event = blank_event(ClientMessage);
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(g_open_display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(protocol ? protocol : XInternAtom(g_open_display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = static_cast<long>(time);
  enqueue(event);
}

// Pointer events share their fields; `button` 0 makes a MotionNotify.
void queue_pointer(int type, Window window, POINT client, POINT root, unsigned int button) {
  XEvent event = blank_event(type);
  XButtonEvent& b = event.xbutton;  // MotionNotify has the same leading fields
  b.window = window;
  b.root = 1;
  b.time = GetTickCount();
  b.x = client.x;
  b.y = client.y;
  b.x_root = root.x;
  b.y_root = root.y;
  b.state = state_mask();
  if (type == MotionNotify) {
    event.xmotion.is_hint = 0;
    event.xmotion.same_screen = True;
  } else {
    b.button = button;
    b.same_screen = True;
  }
  enqueue(event);
}

POINT lparam_point(LPARAM lparam) {
  return POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
}

// Key messages: false when the key has no keysym. Under g_mu.
bool queue_key(HWND hwnd, Window window, bool press, WPARAM wparam, LPARAM lparam) {
  const int vk = static_cast<int>(wparam);
  const KeySym keysym = keysym_for_key(vk, lparam);
  if (keysym == NoSymbol) return false;
  XEvent event = blank_event(press ? KeyPress : KeyRelease);
  XKeyEvent& k = event.xkey;
  POINT cursor = {0, 0};
  GetCursorPos(&cursor);
  ScreenToClient(hwnd, &cursor);
  k.window = window;
  k.root = 1;
  k.time = GetTickCount();
  k.x = cursor.x;
  k.y = cursor.y;
  k.state = state_mask();
  k.keycode = static_cast<unsigned int>(vk);
  k.same_screen = True;
  record_key(enqueue(event), vk, lparam, press, keysym);
  return true;
}

// Takes out the oldest queued event that `match` accepts.
template <typename Match>
Bool check_event(XEvent* event_return, Match&& match) {
  Lock lock(g_mu);
  pump_messages();
  if (!g_open_display) return False;
  auto& queue = g_open_display->queue;
  auto it = std::find_if(queue.begin(), queue.end(), match);
  if (it == queue.end()) return False;
  if (event_return) *event_return = *it;
  queue.erase(it);
  return True;
}

}  // namespace

uint32_t enqueue(XEvent& event) {
  const uint32_t serial = ++g_serial;
  event.xany.serial = serial;
  event.xany.send_event = False;
  event.xany.display = g_open_display;
  if (g_open_display) {
    g_open_display->queue.push_back(event);
    if (g_waiters > 0) SetEvent(g_wake);
  }
  return serial;
}

namespace {

// Under Wine a top-level window is an X window, and another X client may
// destroy it (xdotool windowclose). Wine then tells the program nothing but
// a lost focus: the HWND stays, and only the property in which Wine names
// its X window goes. A window that had one and lost it ends as one that
// XDestroyWindow ends, so the program sees its DestroyNotify as under X.
// Windows itself sets no such property, and nothing changes there.
constexpr const wchar_t* kWineXWindowProperty = L"__wine_x11_whole_window";
constexpr DWORD kDestroyedOutsidePollMs = 250;

// Set once a window has had its X window: the waits then look again now and
// then, since Wine may drop the property without a message to wake them.
std::atomic<bool> g_x_windows_seen{false};

void end_windows_destroyed_outside() {
  std::vector<Window> gone;
  for (const auto& record : g_drawables) {
    if (!record || !record->is_window || !record->hwnd) continue;
    if (GetPropW(record->hwnd, kWineXWindowProperty)) {
      record->x_window_seen = true;
      g_x_windows_seen = true;
    } else if (record->x_window_seen) {
      gone.push_back(static_cast<Window>(GetWindowLongPtrW(record->hwnd, GWLP_USERDATA)));
    }
  }
  for (Window w : gone) XDestroyWindow(g_open_display, w);
}

// Windows runs a modal loop inside the dispatch of some messages: the
// system menu, a move or a resize by the user. The loop lasts until the user
// lets go, so the message is dispatched without g_mu, and other threads (the
// screenshot) go on meanwhile; the window procedure takes g_mu itself. A
// thread that holds the display lock keeps it: that is what it asked for.
class Unlocked {
 public:
  Unlocked() : levels_(g_display_levels > 0 ? 0 : g_held_levels) {
    g_held_levels -= levels_;
    for (int i = 0; i < levels_; ++i) g_mu.unlock();
  }
  ~Unlocked() {
    for (int i = 0; i < levels_; ++i) g_mu.lock();
    g_held_levels += levels_;
  }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  int levels_;
};

}  // namespace

void pump_messages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      queue_close_request(0, 0, 0);
      continue;
    }
    TranslateMessage(&msg);
    const Unlocked unlocked;
    DispatchMessageW(&msg);
  }
  end_windows_destroyed_outside();
}

namespace {

Window user_data_id(HWND hwnd) { return static_cast<Window>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void on_size(HWND hwnd, LPARAM lparam) {
  DrawableImpl* record = window_record(hwnd);
  const int w = LOWORD(lparam);
  const int h = HIWORD(lparam);
  // Minimising reports 0 x 0: the buffer keeps its size.
  if (!record || !w || !h || (w == record->width && h == record->height)) return;
  resize_dib(*record, w, h);
  if (record->event_mask & StructureNotifyMask) {
    const Window id = user_data_id(hwnd);
    XEvent event = blank_event(ConfigureNotify);
    event.xconfigure.event = id;
    event.xconfigure.window = id;
    event.xconfigure.width = w;
    event.xconfigure.height = h;
    enqueue(event);
  }
}

// Whether the window's update region is its whole client area.
bool update_is_whole(HWND hwnd) {
  RECT client, box;
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  const bool whole = region && GetClientRect(hwnd, &client) && GetUpdateRgn(hwnd, region, FALSE) == SIMPLEREGION &&
                     GetRgnBox(region, &box) == SIMPLEREGION && box.left <= 0 && box.top <= 0 &&
                     box.right >= client.right && box.bottom >= client.bottom;
  if (region) DeleteObject(region);
  return whole;
}

void on_paint(HWND hwnd) {
  DrawableImpl* record = window_record(hwnd);
  const bool whole = record && update_is_whole(hwnd);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (record) blit_buffer(dc, *record);
  EndPaint(hwnd, &ps);
  // Repainted whole, the window shows every pixel: a flush (the one after
  // mapping too) need not put them there again.
  if (whole) record->presented = true;
  if (record && (record->event_mask & ExposureMask)) {
    XEvent event = blank_event(Expose);
    event.xexpose.window = user_data_id(hwnd);
    event.xexpose.x = ps.rcPaint.left;
    event.xexpose.y = ps.rcPaint.top;
    event.xexpose.width = std::max(0L, ps.rcPaint.right - ps.rcPaint.left);
    event.xexpose.height = std::max(0L, ps.rcPaint.bottom - ps.rcPaint.top);
    enqueue(event);
  }
}

void on_pointer(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  const POINT client = lparam_point(lparam);
  POINT root = client;
  ClientToScreen(hwnd, &root);
  unsigned int button = 0;
  int type = MotionNotify;
  switch (message) {
    case WM_LBUTTONDOWN:
      button = Button1;
      type = ButtonPress;
      break;
    case WM_MBUTTONDOWN:
      button = Button2;
      type = ButtonPress;
      break;
    case WM_RBUTTONDOWN:
      button = Button3;
      type = ButtonPress;
      break;
    case WM_LBUTTONUP:
      button = Button1;
      type = ButtonRelease;
      break;
    case WM_MBUTTONUP:
      button = Button2;
      type = ButtonRelease;
      break;
    case WM_RBUTTONUP:
      button = Button3;
      type = ButtonRelease;
      break;
    default: break;
  }
  if (type == ButtonPress) SetCapture(hwnd);
  if (type == ButtonRelease && !(wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) {
    ReleaseCapture();
  }
  queue_pointer(type, user_data_id(hwnd), client, root, button);
}

void on_wheel(HWND hwnd, WPARAM wparam, LPARAM lparam) {
  const int delta = static_cast<short>(HIWORD(wparam));
  const int size = delta < 0 ? -delta : delta;
  // One press per whole notch; a part of one still counts as one.
  const int steps = size >= 2 * WHEEL_DELTA ? size / WHEEL_DELTA : 1;
  const unsigned int button = delta > 0 ? Button4 : Button5;
  POINT client = lparam_point(lparam);
  ScreenToClient(hwnd, &client);
  for (int i = 0; i < steps; ++i) {
    queue_pointer(ButtonPress, user_data_id(hwnd), client, POINT{0, 0}, button);
    queue_pointer(ButtonRelease, user_data_id(hwnd), client, POINT{0, 0}, button);
  }
}

// Requests posted by other threads that the window will no longer receive.
void drop_posted_requests(HWND hwnd) {
  MSG msg;
  while (PeekMessageW(&msg, hwnd, kWindowRequestMessage, kWindowRequestMessage, PM_REMOVE)) {
    delete reinterpret_cast<WindowRequest*>(msg.lParam);
  }
}

}  // namespace

// Windows may call this from inside the owner's wait, where it holds no
// lock, so the handlers that touch the layer's state take g_mu themselves;
// the default handling runs without it. Taking it cannot deadlock: no layer
// call holds g_mu while Windows delivers a message to another thread's
// window (window_call posts those instead).
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY: return 0;
    case WM_NCDESTROY: drop_posted_requests(hwnd); break;
    case kWindowRequestMessage: {
      const std::unique_ptr<WindowRequest> request(reinterpret_cast<WindowRequest*>(lparam));
      Lock lock(g_mu);
      run_window_request(hwnd, *request);
      return 0;
    }
    case WM_GETMINMAXINFO: set_size_limits(*reinterpret_cast<MINMAXINFO*>(lparam)); return 0;
    case WM_SIZE: {
      Lock lock(g_mu);
      on_size(hwnd, lparam);
      return 0;
    }
    case WM_PAINT: {
      Lock lock(g_mu);
      on_paint(hwnd);
      return 0;
    }
    case WM_ENDSESSION:
      // Log-off or shut-down: the process goes as soon as this returns. As
      // at the end of a session on Linux it gets SIGTERM first; a program
      // that handles it ends itself within the grace time.
      if (wparam) {
        std::raise(SIGTERM);
        // Sent inside an event call's PeekMessageW, which holds the layer's
        // lock: the program's own end must not wait for this wait.
        const Unlocked unlocked;
        Sleep(kEndSessionGraceMs);
      }
      return 0;
    case WM_CLOSE: {
      Lock lock(g_mu);
      const DrawableImpl* record = window_record(hwnd);
      queue_close_request(user_data_id(hwnd), record ? record->protocol_atom : 0, GetTickCount());
      return 0;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      Lock lock(g_mu);
      if (queue_key(hwnd, user_data_id(hwnd), message == WM_KEYDOWN, wparam, lparam)) return 0;
      break;
    }
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
      // Queued, and still handled by Windows: Alt+F4 becomes WM_CLOSE.
      Lock lock(g_mu);
      queue_key(hwnd, user_data_id(hwnd), message == WM_SYSKEYDOWN, wparam, lparam);
      break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP: {
      Lock lock(g_mu);
      on_pointer(hwnd, message, wparam, lparam);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      Lock lock(g_mu);
      on_wheel(hwnd, wparam, lparam);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

extern "C" {

int XSelectInput(Display*, Window w, long event_mask) {
  Lock lock(g_mu);
  if (DrawableImpl* record = find_drawable(w)) record->event_mask = static_cast<uint32_t>(event_mask);
  return 1;
}

int XPending(Display*) {
  Lock lock(g_mu);
  pump_messages();
  return g_open_display ? static_cast<int>(g_open_display->queue.size()) : 0;
}

int XNextEvent(Display*, XEvent* event_return) {
  bool waited = false;
  for (;;) {
    {
      Lock lock(g_mu);
      if (waited) --g_waiters;
      pump_messages();
      if (g_open_display && !g_open_display->queue.empty()) {
        if (event_return) *event_return = g_open_display->queue.front();
        g_open_display->queue.pop_front();
        return 0;
      }
      ++g_waiters;
      waited = true;
    }
    // Without the lock, so that other threads may draw meanwhile; a window
    // message or an event another thread queues ends the wait.
    MsgWaitForMultipleObjectsEx(1, &g_wake, g_x_windows_seen ? kDestroyedOutsidePollMs : INFINITE, QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

int XPeekEvent(Display* display, XEvent* event_return) {
  XEvent event;
  XNextEvent(display, &event);
  Lock lock(g_mu);
  if (g_open_display) g_open_display->queue.push_front(event);
  if (event_return) *event_return = event;
  return 0;
}

Bool XCheckTypedEvent(Display*, int event_type, XEvent* event_return) {
  return check_event(event_return, [event_type](const XEvent& e) { return e.type == event_type; });
}

Bool XCheckMaskEvent(Display*, long event_mask, XEvent* event_return) {
  return check_event(event_return, [event_mask](const XEvent& e) { return (type_mask(e.type) & event_mask) != 0; });
}

Status XSendEvent(Display*, Window w, Bool, long, XEvent* event_send) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record || !record->is_window || !event_send) return 0;
  XEvent event = *event_send;
  event.xany.window = w;
  enqueue(event);
  if (g_open_display) g_open_display->queue.back().xany.send_event = True;
  return 1;
}

int XClearArea(Display*, Window w, int x, int y, unsigned int width, unsigned int height, Bool exposures) {
  Lock lock(g_mu);
  DrawableImpl* record = find_drawable(w);
  if (!record) return 0;
  // A zero width or height reaches to the window's right or bottom edge.
  const long long right = width ? static_cast<long long>(x) + width : record->width;
  const long long bottom = height ? static_cast<long long>(y) + height : record->height;
  if (!clear_area(*record, x, y, right, bottom)) return 0;
  if (exposures && right > x && bottom > y) {
    XEvent event = blank_event(Expose);
    event.xexpose.window = w;
    event.xexpose.x = x;
    event.xexpose.y = y;
    event.xexpose.width = static_cast<int>(std::min(right - x, static_cast<long long>(INT_MAX)));
    event.xexpose.height = static_cast<int>(std::min(bottom - y, static_cast<long long>(INT_MAX)));
    enqueue(event);
  }
  return 1;
}

int XClearWindow(Display* display, Window w) { return XClearArea(display, w, 0, 0, 0, 0, False); }

}  // extern "C"
