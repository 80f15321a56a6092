// The end-to-end fixture: the real binary on a private Xvfb with openbox,
// driven by xdotool and wmctrl and read back over the test's own X
// connection.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app_identity.h"
#include "expected_texts.h"
#include "expected_window.h"
#include "grid_index.h"
#include "host_process.h"
#include "host_spawn.h"
#include "host_text.h"
#include "png_decode.h"
#include "scratch_dir.h"
#include "themes.h"
#include "xvfb_server.h"

namespace e2e {

using namespace bx_host;
using namespace std::chrono_literals;

inline constexpr const char* kTitle = kWindowTitle;

using Env = EnvChanges;

inline std::vector<std::string> log_lines(const std::string& path) { return lines_of(slurp(path)); }

// Pixels 0xRRGGBB of a rectangle, rows from the top.
struct Image {
  int x = 0, y = 0, width = 0, height = 0;  // where it was read, in window pixels
  std::vector<uint32_t> px;
  uint32_t at(int wx, int wy) const { return px[grid_index(wx - x, wy - y, width)]; }
  bool operator==(const Image& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height && px == o.px;
  }
};

// Where two images of one rectangle differ: nothing when they agree.
inline std::string difference(const Image& got, const Image& want) {
  if (got.width != want.width || got.height != want.height || got.x != want.x || got.y != want.y)
    return "read " + std::to_string(got.width) + "x" + std::to_string(got.height) + " at (" + std::to_string(got.x) +
           "," + std::to_string(got.y) + "), expected " + std::to_string(want.width) + "x" +
           std::to_string(want.height) + " at (" + std::to_string(want.x) + "," + std::to_string(want.y) + ")";
  size_t n = 0, first = 0;
  for (size_t i = 0; i < got.px.size(); ++i)
    if (got.px[i] != want.px[i] && n++ == 0) first = i;
  if (n == 0) return "";
  char buf[160];
  const int at = static_cast<int>(first);
  std::snprintf(buf, sizeof buf, "%zu pixels differ; first at (%d,%d): %06x, expected %06x", n,
                want.x + at % want.width, want.y + at / want.width, got.px[first], want.px[first]);
  return buf;
}

inline uint32_t rgb(int r, int g, int b) { return uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// A rectangle of a decoded screenshot, as `pixels` reads one of a window.
inline Image png_part(const DecodedPng& png, int x, int y, int width, int height) {
  Image out{x, y, width, height, {}};
  for (int yy = y; yy < y + height; ++yy)
    for (int xx = x; xx < x + width; ++xx) {
      const std::vector<uint8_t> c = rgb_at(png.rgb, xx, yy, int(png.width));
      out.px.push_back(rgb(c[0], c[1], c[2]));
    }
  return out;
}

// The rows of a console table, as the list shows them.
inline ListRows console_rows(const std::string& table) {
  ListRows rows;
  const std::regex row(R"(^ +(\d+) (.*?) +(\d+\.\d)$)");
  std::smatch m;
  for (const std::string& line : lines_of(table)) {
    if (std::regex_match(line, m, row)) rows.push_back({m[1], m[2], m[3]});
  }
  return rows;
}

}  // namespace e2e

// One Xvfb with openbox per test process, private to it, so that shards run
// side by side; the window manager touches no other test program.
class App : public ::testing::Test {
 protected:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kSecond{1000};
  using Proc = e2e::Proc;
  using Image = e2e::Image;
  static inline bx_host::XvfbServer* xvfb = nullptr;
  static inline pid_t wm = -1;
  static inline std::string display_name;
  static inline Display* dpy = nullptr;
  static inline bool ready = false;           // the server, the connection and openbox all work
  static inline XFontStruct* font = nullptr;  // the font the program's styles name
  // Creation requests seen on the root since the last start: where and how
  // large each window was asked to be, whatever the window manager did.
  static inline std::map<Window, XCreateWindowEvent> created;
  static inline std::set<Window> exposed;

  static void SetUpTestSuite() {
    xvfb = new bx_host::XvfbServer();
    ASSERT_FALSE(xvfb->name.empty()) << xvfb->why_not;
    display_name = xvfb->name;
    dpy = XOpenDisplay(display_name.c_str());
    ASSERT_NE(dpy, nullptr) << "cannot open X display " << display_name;
    // The program's windows come and go while the test reads them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    font = XLoadQueryFont(dpy, "-misc-fixed-medium-r-normal--13-*");
    ASSERT_NE(font, nullptr);
    const char* wm_argv[] = {"openbox", nullptr};
    std::vector<std::string> envs = bx_host::environment_with({{"DISPLAY", display_name}});
    std::vector<char*> e;
    for (auto& s : envs) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawnp(&wm, "openbox", &fa, nullptr, const_cast<char**>(wm_argv), e.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_TRUE(window_manager_maps_windows()) << "openbox did not map a window within 30 s";
    ready = true;
  }
  static void TearDownTestSuite() {
    ready = false;
    if (dpy) XCloseDisplay(dpy);
    dpy = nullptr;
    if (wm > 0) {
      bx_host::send_signal(wm, SIGTERM);
      waitpid(wm, nullptr, 0);
      wm = -1;
    }
    delete xvfb;
    xvfb = nullptr;
  }

  // Takes the test connection's events: creation requests and Exposes.
  static void pump() {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type == CreateNotify) created[ev.xcreatewindow.window] = ev.xcreatewindow;
      if (ev.type == Expose) exposed.insert(ev.xexpose.window);
    }
  }
  static bool viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
  }
  static Window parent_of(Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
    if (children) XFree(children);
    return parent;
  }
  // A window of the test's own, mapped at once, its Exposes recorded by
  // pump(); an override-redirect one bypasses the window manager.
  static Window own_window(int x, int y, int w, int h, bool override_redirect, unsigned long background) {
    XSetWindowAttributes sa;
    sa.override_redirect = override_redirect ? True : False;
    sa.background_pixel = background;
    sa.event_mask = ExposureMask | StructureNotifyMask;
    Window win = XCreateWindow(dpy, DefaultRootWindow(dpy), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &sa);
    XMapRaised(dpy, win);
    XSync(dpy, False);
    return win;
  }
  // `wmctrl -m` answers before openbox manages windows: under load a window
  // mapped then stays unmapped for seconds. A probe window that the window
  // manager has framed, mapped and exposed shows that it really works.
  static bool window_manager_maps_windows() {
    Window probe = own_window(0, 0, 40, 40, false, 0x808080);
    bool ok = e2e::eventually(
        [&] {
          pump();
          return exposed.count(probe) && viewable(probe) && parent_of(probe) != DefaultRootWindow(dpy);
        },
        30 * kSecond);
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return ok;
  }

  ScratchDir dir{"e2e"};

  void SetUp() override { ASSERT_TRUE(ready) << "the suite's Xvfb or openbox did not start"; }

  // Starts the program with `args`; `before` is a command that runs it (a
  // namespace wrapper, say) with the program and its arguments appended.
  // Programs running side by side each need an `output_tag` of their own:
  // their standard output and error go to files named by it.
  void start(Proc& p, std::vector<std::string> args, e2e::Env env = {}, e2e::Stdout to = {},
             std::vector<std::string> before = {}, const std::string& output_tag = "") {
    args.insert(args.begin(), VORPANE_BIN);
    args.insert(args.begin(), before.begin(), before.end());
    env.push_back({"DISPLAY", display_name});
    // The test runner's own settings do not choose the look.
    for (const char* k : {"BREVIX_THEME", "BREVIX_RENDER_MODE", "BREVIX_ROUNDED", "BREVIX_NO_CACHE"}) {
      bool given = false;
      for (auto& [key, value] : env) given = given || key == k;
      if (!given) env.push_back({k, ""});
    }
    pump();
    created.clear();
    e2e::spawn(p, args, env, dir.path(output_tag + "out.txt"), dir.path(output_tag + "err.txt"), to);
    ASSERT_GT(p.pid, 0);
  }
  std::string x(const std::string& cmd) { return e2e::command("DISPLAY=" + display_name + " " + cmd); }

  // The program's window once it is viewable: the titled window created
  // since the last start.
  Window shown_window(Proc& p) {
    Window found = 0;
    EXPECT_TRUE(e2e::eventually([&] {
      pump();
      for (auto& [w, ev] : created) {
        char* name = nullptr;
        bool titled = XFetchName(dpy, w, &name) && name && std::strcmp(name, e2e::kTitle) == 0;
        if (name) XFree(name);
        if (titled && viewable(w)) found = w;
      }
      return found != 0 || !p.running();
    })) << "no window; stderr: "
        << p.err();
    EXPECT_NE(found, 0u) << "the program ended with status " << p.status << "; stderr: " << p.err();
    return found;
  }
  // The app's window, once it shows its first ranking.
  Window window_of(Proc& p) {
    Window w = shown_window(p);
    if (!w) return 0;
    EXPECT_TRUE(e2e::eventually([&] { return p.out().find("%CPU") != std::string::npos; }))
        << "no first ranking; stderr: " << p.err();
    return w;
  }
  // A black override-redirect window over the rectangle (x, y, width,
  // height) of `w`, once the server shows it.
  Window cover_window(Window w, int wx, int wy, int width, int height) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), wx, wy, &rx, &ry, &child);
    Window cover = own_window(rx, ry, width, height, true, 0x000000);
    EXPECT_TRUE(e2e::eventually([&] {
      pump();
      return exposed.count(cover) > 0;
    })) << "the cover was not shown";
    return cover;
  }
  void click(Window w, int wx, int wy) {
    x("xdotool mousemove --window " + std::to_string(w) + " " + std::to_string(wx) + " " + std::to_string(wy) +
      " click 1");
  }
  // Clicks "Show example data"; true once the console has shown the example
  // table `total` times in all.
  bool example_data_shown(Proc& p, Window w, int total) {
    click(w, kMockX, kButtonY);
    return e2e::eventually([&] { return e2e::count_of(p.out(), kExpectedMockTable) == total; });
  }
  // Starts the program and shows the example data once: its window then,
  // or 0 when it never got that far.
  Window start_showing_example(Proc& p, std::vector<std::string> args, e2e::Env env = {}) {
    start(p, std::move(args), std::move(env));
    const Window w = window_of(p);
    if (!w || !example_data_shown(p, w, 1)) return 0;
    return w;
  }
  void close_window() { x(std::string("wmctrl -c '") + e2e::kTitle + "'"); }
  // Closes `w` as its close button does, whatever other windows have its title.
  void close_window(Window w) { x("wmctrl -i -c " + std::to_string(w)); }
  // A ClientMessage from the test, as a window manager sends WM_PROTOCOLS.
  void send_message(Window w, const char* type, const char* first_word) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(dpy, first_word, False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &ev);
    XSync(dpy, False);
  }
  // The window once two read-backs 150 ms apart agree: repaints are done.
  Image settled(Window w) {
    Image last = pixels(w), now;
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(kSecond * 3 / 20);
      now = pixels(w);
      if (now == last) break;
      last = now;
    }
    return now;
  }
  // The whole window, or the rectangle (x, y, width, height) of it.
  Image pixels(Window w, int rx = 0, int ry = 0, int rw = 0, int rh = 0) {
    Image out;
    if (rw == 0 || rh == 0) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(dpy, w, &a)) return out;
      rw = a.width;
      rh = a.height;
    }
    XImage* img = XGetImage(dpy, w, rx, ry, unsigned(rw), unsigned(rh), AllPlanes, ZPixmap);
    if (!img) return out;
    out = {rx, ry, rw, rh, {}};
    for (int yy = 0; yy < rh; ++yy)
      for (int xx = 0; xx < rw; ++xx) out.px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xffffff);
    XDestroyImage(img);
    return out;
  }

  // A rectangle of window pixels as the test expects it, drawn by the test
  // with the same font: fills, lines and text in window coordinates.
  struct Canvas {
    int x, y, width, height;
    Pixmap pixmap;
    GC gc;
    Canvas(int cx, int cy, int cw, int ch, uint32_t background) : x(cx), y(cy), width(cw), height(ch) {
      pixmap = XCreatePixmap(dpy, DefaultRootWindow(dpy), unsigned(cw), unsigned(ch),
                             unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
      gc = XCreateGC(dpy, pixmap, 0, nullptr);
      XSetFont(dpy, gc, font->fid);
      // The program's lines are one pixel wide, not thin: no end point.
      XGCValues v{};
      v.line_width = 1;
      XChangeGC(dpy, gc, GCLineWidth, &v);
      fill(cx, cy, cw, ch, background);
    }
    ~Canvas() {
      XFreeGC(dpy, gc);
      XFreePixmap(dpy, pixmap);
    }
    void fill(int fx, int fy, int fw, int fh, uint32_t colour) {
      XSetForeground(dpy, gc, colour);
      XFillRectangle(dpy, pixmap, gc, fx - x, fy - y, unsigned(fw), unsigned(fh));
    }
    void line(int x0, int y0, int x1, int y1, uint32_t colour) {
      XSetForeground(dpy, gc, colour);
      XDrawLine(dpy, pixmap, gc, x0 - x, y0 - y, x1 - x, y1 - y);
    }
    void text(int tx, int baseline, const std::string& s, uint32_t colour) {
      XSetForeground(dpy, gc, colour);
      XDrawString(dpy, pixmap, gc, tx - x, baseline - y, s.c_str(), int(s.size()));
    }
    Image image() const {
      Image out{x, y, width, height, {}};
      XImage* img = XGetImage(dpy, pixmap, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
      for (int yy = 0; yy < height; ++yy)
        for (int xx = 0; xx < width; ++xx) out.px.push_back(uint32_t(XGetPixel(img, xx, yy)) & 0xffffff);
      XDestroyImage(img);
      return out;
    }
  };
  static int text_width(const std::string& s) { return XTextWidth(font, s.c_str(), int(s.size())); }

  // The colours of one look of the window: a theme's, or the plain ones.
  struct Look {
    uint32_t bg, fg, list_bg, selection, grid;
    BxRgb face;   // the buttons' background
    bool shaded;  // rounded, shaded cards and wider text insets
  };
  static Look look_of(const char* theme_name, bool rounded = true) {
    if (!theme_name)
      return {
          0xffffff, e2e::rgb(20, 20, 20), 0xffffff, e2e::rgb(180, 205, 240), e2e::rgb(215, 215, 215), {225, 225, 225},
          false};
    const BxTheme* t = bx_theme_find(theme_name);
    EXPECT_NE(t, nullptr) << theme_name;
    if (!t) return look_of(nullptr);
    auto px = [](BxRgb c) { return e2e::rgb(c.r, c.g, c.b); };
    return {px(t->bg), px(t->fg), px(t->surface), px(t->selection), px(t->border), t->surface, rounded};
  }
  // Inside a button, clear of its caption, corners and focus ring: the flat
  // face, or the card's gradient from 7 % lighter at the top to 5 % darker
  // at the bottom.
  static uint32_t button_face(const Look& look, int button_y, int height, int y) {
    auto shade = [&](int c) {
      if (!look.shaded) return c;
      const double top = std::round(c + (255 - c) * 0.07), bottom = std::round(c - c * 0.05);
      return int(std::lround(top + (bottom - top) * (y - button_y) / double(height - 1)));
    };
    return e2e::rgb(shade(look.face.r), shade(look.face.g), shade(look.face.b));
  }

  // A label's rectangle in the window.
  using Box = WidgetPlace;
  static constexpr Box kTitleBox = kTitlePlace, kStatusBox = kStatusPlace, kSummaryBox = kSummaryPlace;
  // The list's rows below its header, the frame left out.
  static constexpr int kRowsX = kTablePlace.x + 2, kRowsY = kListRowsTop, kRowsWidth = kTablePlace.width - 3,
                       kRowHeight = kListRowHeight, kVisibleRows = 22;

  // The line of text a label shows, the full width of the label.
  static Image label_line(const Look& look, Box box, const std::string& text) {
    const int line = font->ascent + font->descent + 2;
    const int top = box.y + int((box.height - line) * 0.5);
    const int inset = look.shaded ? std::max(2, int(std::lround(std::min(std::max(16, line - 2), 40) * 0.9))) : 2;
    Canvas c(box.x, top, box.width, line, look.bg);
    if (!text.empty()) c.text(box.x + inset, top + font->ascent, text, look.fg);
    return c.image();
  }
  // The rows of the list, row `selected` highlighted; every cell fits.
  static Image rows_view(const Look& look, const std::vector<std::vector<std::string>>& rows, int selected) {
    Canvas c(kRowsX, kRowsY, kRowsWidth, kVisibleRows * kRowHeight, look.list_bg);
    for (int i = 0; i < int(rows.size()) && i < kVisibleRows; ++i) {
      const int top = kRowsY + i * kRowHeight;
      if (i == selected) c.fill(kRowsX, top, kRowsWidth - 1, kRowHeight, look.selection);
      c.line(kRowsX, top + kRowHeight, kRowsX + kRowsWidth - 1, top + kRowHeight, look.grid);
      int cx = kRowsX;
      const std::vector<std::string>& row = rows[static_cast<size_t>(i)];
      for (size_t col = 0; col < 3 && col < row.size(); ++col) {
        EXPECT_LE(text_width(row[col]), kTableColumns[col].width - 8) << row[col] << " would be shortened";
        c.text(cx + 5, top + (kRowHeight + font->ascent - font->descent) / 2, row[col], look.fg);
        cx += kTableColumns[col].width;
      }
    }
    return c.image();
  }
  // A screenshot taken once the first ranking was drawn: the status line
  // and the rows of the console table `console`, the first selected.
  static void expect_first_ranking(const std::string& png_path, const std::string& console, const Look& look) {
    DecodedPng png;
    ASSERT_EQ(decode_png(slurp(png_path), png), "");
    const std::vector<std::string> lines = e2e::lines_of(console);
    ASSERT_GE(lines.size(), 2u) << "no table on the console: " << console;
    const Image status = label_line(look, kStatusBox, lines[0]);
    EXPECT_EQ(e2e::difference(e2e::png_part(png, status.x, status.y, status.width, status.height), status), "")
        << "status line";
    const Image rows = rows_view(look, e2e::console_rows(console), 0);
    EXPECT_EQ(e2e::difference(e2e::png_part(png, rows.x, rows.y, rows.width, rows.height), rows), "") << "rows";
  }
  // What the window shows where `want` was drawn.
  std::string unlike(Window w, const Image& want) {
    return e2e::difference(pixels(w, want.x, want.y, want.width, want.height), want);
  }
  bool shows(Window w, const Image& want) { return unlike(w, want).empty(); }
};

// The cases in which the program's logger or screenshot thread runs beside
// its event loop; the ThreadSanitizer build runs these (label `threads`).
class AppThreads : public App {};
