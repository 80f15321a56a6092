// A window's property as xprop reads it, for the tests that check what a
// dock or a task bar sees. The real Xlib only: the Windows layer keeps no
// window-manager properties.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace bx_test {

// The items of property `name` on `w` when they are `format` bits wide (8 or
// 32; Xlib hands 32-bit items over as longs), else none.
template <typename Item>
std::vector<Item> window_property(Display* d, Window w, const char* name, int format) {
  Atom type = None;
  int got = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Item> out;
  if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 1 << 20, False, AnyPropertyType, &type, &got, &n, &after,
                         &data) == Success &&
      data && got == format)
    out.assign(reinterpret_cast<Item*>(data), reinterpret_cast<Item*>(data) + n);
  if (data) XFree(data);
  return out;
}

// An 8-bit property as bytes, NULs kept.
inline std::string text_property(Display* d, Window w, const char* name) {
  const std::vector<char> v = window_property<char>(d, w, name, 8);
  return std::string(v.begin(), v.end());
}

// A 32-bit property's items.
inline std::vector<unsigned long> cardinal_property(Display* d, Window w, const char* name) {
  return window_property<unsigned long>(d, w, name, 32);
}

}  // namespace bx_test
