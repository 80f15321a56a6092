#include "helpers.h"

#include <atomic>
#include <cstring>
#include <functional>

namespace {

RECT client_rect(HWND hwnd) {
  RECT r = {};
  GetClientRect(hwnd, &r);
  return r;
}

RECT window_rect(HWND hwnd) {
  RECT r = {};
  GetWindowRect(hwnd, &r);
  return r;
}

std::wstring title_of(HWND hwnd) {
  wchar_t text[64] = {};
  GetWindowTextW(hwnd, text, 64);
  return text;
}

// Runs `call` on a second thread while this thread waits in XNextEvent; the
// second thread then queues an Expose on `w`, which ends the wait. The
// call's result, and the other events, before and after the Expose: the
// owner carries out the call while it fetches the Expose.
std::pair<int, std::vector<XEvent>> call_while_waiting(Display* d, Window w, const std::function<int()>& call) {
  int result = -1;
  std::thread other([&] {
    result = call();
    XClearArea(d, w, 0, 0, 1, 1, True);
  });
  std::vector<XEvent> others;
  for (;;) {
    XEvent e;
    std::memset(&e, 0, sizeof(e));
    XNextEvent(d, &e);
    if (e.type == Expose && e.xexpose.window == w) break;
    others.push_back(e);
  }
  other.join();
  XEvent e;
  while (XCheckMaskEvent(d, ~0L, &e)) others.push_back(e);
  return {result, others};
}

}  // namespace

// Every call that makes Windows talk to the window is carried out for the
// other thread by the window's own thread; none may hang.
TEST(Threads, WindowCallsFromAnotherThreadWhileTheOwnerWaits) {
  Watchdog dog(60, "Threads.WindowCallsFromAnotherThreadWhileTheOwnerWaits");
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 10, 10, 200, 120, 0, 0, 0x00102030);
  const Window below = XCreateSimpleWindow(d, 1, 60, 60, 200, 120, 0, 0, 0);
  ASSERT_NE(w, 0u);
  ASSERT_NE(below, 0u);
  const HWND hwnd = find_drawable(w)->hwnd;
  const HWND below_hwnd = find_drawable(below)->hwnd;
  XSelectInput(d, w, StructureNotifyMask);
  XSync(d, True);
  SetWindowPos(below_hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_TRUE(is_above(below_hwnd, hwnd));

  struct Step {
    const char* name;
    std::function<int()> call;
    int want;
    std::function<void(const std::vector<XEvent>&)> check;
  };
  // Geometry first, while the window is unmapped: a window manager answers
  // the moves of a mapped window late, so Windows' idea of it would lag.
  const Step steps[] = {
      {"XStoreName", [&] { return XStoreName(d, w, "from \xc3\xa9lsewhere"); }, 1,
       [&](const std::vector<XEvent>&) { EXPECT_EQ(title_of(hwnd), L"from \u00e9lsewhere"); }},
      {"XResizeWindow", [&] { return XResizeWindow(d, w, 240, 130); }, 1,
       [&](const std::vector<XEvent>& events) {
         EXPECT_EQ(client_rect(hwnd).right, 240);
         EXPECT_EQ(client_rect(hwnd).bottom, 130);
         XWindowAttributes a;
         XGetWindowAttributes(d, w, &a);
         EXPECT_EQ(a.width, 240);
         EXPECT_EQ(a.height, 130);
         ASSERT_EQ(events.size(), 1u);
         EXPECT_EQ(events[0].type, ConfigureNotify);
         EXPECT_EQ(events[0].xconfigure.width, 240);
         EXPECT_EQ(events[0].xconfigure.height, 130);
       }},
      {"XMoveWindow", [&] { return XMoveWindow(d, w, 30, 40); }, 1,
       [&](const std::vector<XEvent>&) {
         EXPECT_EQ(window_rect(hwnd).left, 30);
         EXPECT_EQ(window_rect(hwnd).top, 40);
       }},
      {"XRaiseWindow", [&] { return XRaiseWindow(d, w); }, 1,
       [&](const std::vector<XEvent>&) { EXPECT_TRUE(is_above(hwnd, below_hwnd)); }},
      {"XMoveResizeWindow", [&] { return XMoveResizeWindow(d, w, 20, 25, 220, 125); }, 1,
       [&](const std::vector<XEvent>& events) {
         EXPECT_EQ(window_rect(hwnd).left, 20);
         EXPECT_EQ(window_rect(hwnd).top, 25);
         EXPECT_EQ(client_rect(hwnd).right, 220);
         EXPECT_EQ(find_drawable(w)->width, 220);
         ASSERT_EQ(events.size(), 1u);
         EXPECT_EQ(events[0].xconfigure.width, 220);
       }},
      // As the background thread does for a screenshot: the lock held across calls.
      {"under XLockDisplay",
       [&] {
         XLockDisplay(d);
         const int result = XStoreName(d, w, "locked") & XMoveWindow(d, w, 35, 45);
         XUnlockDisplay(d);
         return result;
       },
       1,
       [&](const std::vector<XEvent>&) {
         EXPECT_EQ(title_of(hwnd), L"locked");
         EXPECT_EQ(window_rect(hwnd).left, 35);
         EXPECT_EQ(window_rect(hwnd).top, 45);
       }},
      {"XMapWindow", [&] { return XMapWindow(d, w); }, 1,
       [&](const std::vector<XEvent>&) {
         EXPECT_TRUE(IsWindowVisible(hwnd));
         EXPECT_EQ(screen_pixel(hwnd, 5, 5), 0x102030u);
         XWindowAttributes a;
         XGetWindowAttributes(d, w, &a);
         EXPECT_EQ(a.map_state, IsViewable);
       }},
      {"XUnmapWindow", [&] { return XUnmapWindow(d, w); }, 1,
       [&](const std::vector<XEvent>&) { EXPECT_FALSE(IsWindowVisible(hwnd)); }},
      {"XDestroyWindow", [&] { return XDestroyWindow(d, below); }, 1,
       [&](const std::vector<XEvent>&) {
         EXPECT_FALSE(IsWindow(below_hwnd));
         EXPECT_EQ(find_drawable(below)->hwnd, nullptr);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const auto [result, events] = call_while_waiting(d, w, step.call);
    EXPECT_EQ(result, step.want);
    step.check(events);
  }
  XDestroyWindow(d, w);
  EXPECT_FALSE(IsWindow(hwnd));
}

// Without any window message, an event another thread queues ends the wait.
TEST(Threads, EventQueuedByAnotherThreadWakesNextEvent) {
  Watchdog dog(30, "Threads.EventQueuedByAnotherThreadWakesNextEvent");
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 4, 4, 32);
  XSync(d, True);
  std::thread other([&] {
    // Give the main thread time to go to sleep first; not needed for the
    // result, only to test the sleeping case.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    XClearArea(d, p, 1, 2, 1, 1, True);
  });
  XEvent e;
  XNextEvent(d, &e);
  other.join();
  EXPECT_EQ(e.type, Expose);
  EXPECT_EQ(e.xexpose.window, p);
  EXPECT_EQ(e.xexpose.x, 1);
  EXPECT_EQ(e.xexpose.y, 2);
  XFreePixmap(d, p);
}

// While the user moves the window, Windows runs a modal loop inside the
// dispatch of one message, which the owner's event call makes: another thread
// still takes the display lock (the screenshot) and draws meanwhile.
TEST(Threads, AnotherThreadTakesTheDisplayWhileTheWindowIsMoved) {
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, BXXRootWindow(d, 0), 0, 0, 64, 48, 0, 0, 0xffffff);
  XMapWindow(d, w);
  XPending(d);
  HWND hwnd = nullptr;
  {
    Lock lock(g_mu);
    hwnd = find_drawable(w)->hwnd;
  }
  const DWORD owner = GetCurrentThreadId();
  auto moving = [owner] {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(owner, &info) && (info.flags & GUI_INMOVESIZE);
  };
  std::atomic<bool> seen_moving{false}, drew_while_moving{false}, done{false};
  std::thread other([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!moving() && std::chrono::steady_clock::now() < end) Sleep(10);
    seen_moving = moving();
    if (seen_moving) {
      XLockDisplay(d);
      XFillRectangle(d, w, BXXDefaultGC(d, 0), 0, 0, 4, 4);
      drew_while_moving = moving();
      XUnlockDisplay(d);
    }
    // Escape ends the move where it began.
    PostMessageW(hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
    done = true;
  });
  Watchdog watchdog(30, "the move or the drawing thread");
  PostMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE, 0);
  while (!done) {
    XPending(d);
    Sleep(10);
  }
  other.join();
  ASSERT_TRUE(seen_moving) << "Windows ran no modal move loop";
  EXPECT_TRUE(drew_while_moving);
  EXPECT_EQ(pixel_at(w, 1, 1) & 0xffffff, 0u);
  XDestroyWindow(d, w);
}
