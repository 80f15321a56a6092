// Bounded waits for a window to be shown, for both backends. The Windows
// layer queues no MapNotify, so a shown window is known by its first Expose;
// the window must have selected ExposureMask before it is mapped.
#pragma once

#include "bx_xlib.h"

#include <chrono>
#include <thread>

namespace bx_test {

// True once an Expose naming `w` arrives, false after `seconds` without
// one. Expose events of other windows on the way are dropped.
inline bool wait_for_expose(Display* d, Window w, double seconds = 10.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  XFlush(d);
  XEvent ev;
  for (;;) {
    while (XCheckTypedEvent(d, Expose, &ev))
      if (ev.xexpose.window == w) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Maps `w` and waits for its first Expose.
inline bool map_and_wait(Display* d, Window w, double seconds = 10.0) {
  XMapWindow(d, w);
  return wait_for_expose(d, w, seconds);
}

}  // namespace bx_test
