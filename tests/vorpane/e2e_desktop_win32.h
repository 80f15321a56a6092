// A private X desktop for driving a program as a user would: Xvfb with
// openbox, child processes with their output in files, xdotool and wmctrl,
// and the window's pixels read back. Host code only (POSIX and libX11).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "grid_index.h"
#include "scratch_dir.h"
#include "host_process.h"
#include "host_spawn.h"
#include "host_text.h"
#include "kernel_threads.h"
#include "xvfb_server.h"

namespace xdesk {

using namespace bx_host;
using namespace std::chrono_literals;

// A window's pixels as 0xRRGGBB, row by row.
struct Shot {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px.at(grid_index(x, y, width)); }
  bool operator==(const Shot&) const = default;
};

// Xvfb on a display number it picks itself, openbox on it, and a connection
// of the test's own.
struct Desktop {
  std::optional<bx_host::XvfbServer> xvfb;
  Proc wm;
  std::string name;  // ":N"
  Display* dpy = nullptr;

  // Empty on success, else what failed.
  std::string start(const std::string& openbox_config) {
    xvfb.emplace();
    if (xvfb->name.empty()) return xvfb->why_not;
    name = xvfb->name;
    dpy = XOpenDisplay(name.c_str());
    if (!dpy) return "cannot open " + name;
    // A window that goes away or is unmapped while it is read is an empty
    // read, not the end of the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    spawn(wm, {"openbox", "--config-file", openbox_config}, {{"DISPLAY", name}});
    if (!eventually([&] { return !x("wmctrl -m 2>/dev/null").empty(); })) return "openbox did not start";
    return "";
  }
  void stop() {
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
    wm.stop(SIGTERM);
    xvfb.reset();
  }

  // A command run against this display (xdotool, wmctrl).
  std::string x(const std::string& cmd) const { return command("DISPLAY=" + name + " " + cmd); }

  // The first window named exactly `title`, or 0.
  Window find(const std::string& title) const {
    std::string id = x("xdotool search --name '^" + title + "$' 2>/dev/null | head -n1");
    return id.empty() ? 0 : static_cast<Window>(std::stoul(id));
  }
  // XTEST input, as from the real mouse and keyboard.
  void click(Window w, int wx, int wy) const {
    x("xdotool mousemove --window " + std::to_string(w) + " " + std::to_string(wx) + " " + std::to_string(wy) +
      " click 1");
  }
  void key(Window w, const std::string& keys) const {
    x("xdotool windowactivate --sync " + std::to_string(w) + " key " + keys + " 2>/dev/null");
  }

  Shot pixels(Window w) const {
    Shot s;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return s;
    XImage* img =
        XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!img) return s;
    s.width = a.width;
    s.height = a.height;
    for (int y = 0; y < a.height; ++y)
      for (int xx = 0; xx < a.width; ++xx) s.px.push_back(XGetPixel(img, xx, y) & 0xffffff);
    XDestroyImage(img);
    return s;
  }
  // The window once two read-backs 150 ms apart agree: repaints are done.
  Shot settled(Window w) const {
    Shot last = pixels(w), now;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(150ms);
      now = pixels(w);
      if (now == last) break;
      last = now;
    }
    return now;
  }

  // Where the point (x, y) of `w` lies on the screen.
  std::pair<int, int> on_screen(Window w, int x, int y) const {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    return {rx, ry};
  }

  // An override-redirect window over `w` (the window manager leaves it
  // where it is), mapped until destroyed.
  Window cover(Window w, int x, int y, unsigned width, unsigned height, unsigned long pixel) const {
    XSetWindowAttributes sa;
    sa.override_redirect = True;
    sa.background_pixel = pixel;
    auto [rx, ry] = on_screen(w, x, y);
    Window c = XCreateWindow(dpy, DefaultRootWindow(dpy), rx, ry, width, height, 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel, &sa);
    XMapRaised(dpy, c);
    XSync(dpy, False);
    return c;
  }
  void uncover(Window c) const {
    XDestroyWindow(dpy, c);
    XSync(dpy, False);
  }
};

}  // namespace xdesk
