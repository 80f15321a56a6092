// The application's actions on a real X server, without a window manager:
// what a refresh, a failed or empty /proc and the example data put into the
// widgets and onto the console, and what a redraw leaves in the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "button.h"
#include "expected_texts.h"
#include "label.h"
#include "layout.h"
#include "list_view.h"
#include "options.h"
#include "proc_tree.h"
#include "render_mode.h"
#include "report.h"
#include "scratch_dir.h"
#include "x11_wait.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Between the two samples: the threads move on by the ticks the test sets.
struct Interval {
  ProcTree* proc = nullptr;
  int pauses = 0;
  std::string summary_while_sampling = "unread";
  static void step(void* ctx, KthClock::duration) {
    auto* self = static_cast<Interval*>(ctx);
    ++self->pauses;
    self->summary_while_sampling = g_summary_label->text;
    self->proc->thread(10, "kworker/0:0", 150);    // +50
    self->proc->thread(11, "ksoftirqd/0", 1025);   // +25
    self->proc->thread(12, "rcu_preempt", 7);      // +0
  }
};

class AppX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    static Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr) << "no X display";
    g_display = d;
    const int screen = BXXDefaultScreen(d);
    g_theme = nullptr;
    g_background = app_background_pixel(d, screen, nullptr);
    static Window w = 0;
    if (!w) {
      w = XCreateSimpleWindow(d, BXXRootWindow(d, screen), 40, 40, kDefaultWidth, kDefaultHeight, 1,
                              BXXBlackPixel(d, screen), g_background);
      XSelectInput(d, w, ExposureMask);
      ASSERT_TRUE(bx_test::map_and_wait(d, w));
    }
    g_window = w;
    g_gc = BXXDefaultGC(d, screen);
    console = std::tmpfile();
    ASSERT_NE(console, nullptr);
    g_console = console;
    app_build_widgets();
    interval.proc = &proc;
    root = proc.str();
    g_source = AppSource{root.c_str(), Interval::step, &interval};
  }
  void TearDown() override {
    g_console = stdout;
    g_source = AppSource{};
    if (console) std::fclose(console);
  }
  std::string console_text() {
    std::fflush(console);
    std::rewind(console);
    std::string out;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, console)) > 0) out.append(buf, n);
    return out;
  }
  std::vector<unsigned long> window_pixels() {
    XSync(g_display, False);
    XImage* img = XGetImage(g_display, g_window, 0, 0, kDefaultWidth, kDefaultHeight, AllPlanes, ZPixmap);
    std::vector<unsigned long> px;
    if (!img) {
      ADD_FAILURE() << "XGetImage failed";
      return px;
    }
    for (int y = 0; y < kDefaultHeight; ++y)
      for (int x = 0; x < kDefaultWidth; ++x) px.push_back(XGetPixel(img, x, y) & 0xFFFFFFul);
    XDestroyImage(img);
    return px;
  }

  ProcTree proc;
  Interval interval;
  std::string root;
  std::FILE* console = nullptr;
};

}  // namespace

TEST_F(AppX11, RefreshShowsTheRankingInTheWidgetsAndOnTheConsole) {
  proc.put("1", stat_line(1, "init", 0, 500, 0));
  proc.put("2", stat_line(2, "kthreadd", 0, 3, 0));
  proc.thread(10, "kworker/0:0", 100);
  proc.thread(11, "ksoftirqd/0", 1000);
  proc.thread(12, "rcu_preempt", 7);
  g_table->selected = 2;
  g_table->top_row = 1;
  g_summary_label->set_text("a summary from before");

  do_refresh();
  EXPECT_EQ(interval.pauses, 1);
  EXPECT_EQ(interval.summary_while_sampling, "") << "the old summary stays while sampling";
  EXPECT_EQ(g_status_label->text, "vorpane: 3 kernel threads (children of kthreadd), interval 1.0s");
  EXPECT_EQ(g_summary_label->text, "3 shown of 3 sampled; top: kworker/0:0 (pid 10) at 50.0% CPU");
  EXPECT_EQ(g_table->rows, (Rows{{"10", "kworker/0:0", "50.0"}, {"11", "ksoftirqd/0", "25.0"},
                                 {"12", "rcu_preempt", "0.0"}}));
  EXPECT_EQ(g_table->selected, 0);
  EXPECT_EQ(g_table->top_row, 0);
  EXPECT_EQ(console_text(),
            "vorpane: 3 kernel threads (children of kthreadd), interval 1.0s\n"
            "     PID THREAD                   %CPU\n"
            "      10 kworker/0:0              50.0\n"
            "      11 ksoftirqd/0              25.0\n"
            "      12 rcu_preempt               0.0\n");
}

TEST_F(AppX11, FailedAndEmptyProc) {
  do_mock();
  const Rows shown = g_table->rows;
  std::fclose(console);
  console = std::tmpfile();
  g_console = console;

  const std::string missing = root + "/no-such-dir";
  g_source.root = missing.c_str();
  do_refresh();
  EXPECT_EQ(g_status_label->text, kCannotReadProc);
  EXPECT_EQ(g_summary_label->text, "");
  EXPECT_EQ(g_table->rows, shown) << "a failed scan keeps the rows";
  EXPECT_EQ(console_text(), "") << "a failed scan prints nothing";

  g_source.root = root.c_str();  // exists, holds no kernel thread
  g_source.pause = [](void*, KthClock::duration) {};
  do_refresh();
  EXPECT_EQ(g_summary_label->text, kNoThreadsSummary);
  EXPECT_TRUE(g_table->rows.empty());
  EXPECT_EQ(console_text(), kExpectedEmptyProcTable);
}

TEST_F(AppX11, ExampleDataResetsTheSelection) {
  do_mock();
  g_table->selected = 4;
  g_table->top_row = 2;
  g_status_label->sel_start = 0;
  g_status_label->sel_end = 3;
  do_mock();
  EXPECT_EQ(g_status_label->text, kMockTitle);
  EXPECT_EQ(g_status_label->sel_start, -1);
  EXPECT_EQ(g_summary_label->text, kMockSummary);
  EXPECT_EQ(g_table->selected, 0);
  EXPECT_EQ(g_table->top_row, 0);
  ASSERT_EQ(g_table->rows.size(), 5u);
  EXPECT_EQ(g_table->rows[0], (std::vector<std::string>{"100", "ksoftirqd/0", "12.4"}));
  EXPECT_EQ(console_text(), std::string(kExpectedMockTable) + kExpectedMockTable);
}

// Clicks and keys reach the widgets at the points the layout gives.
TEST_F(AppX11, ClicksAndKeysAtTheLayoutsPoints) {
  XButtonEvent click{};
  click.button = 1;
  click.x = place_center_x(kMockPlace);
  click.y = place_center_y(kMockPlace);
  EXPECT_TRUE(app_button_press(click));
  EXPECT_TRUE(app_button_release(click));
  EXPECT_EQ(g_status_label->text, kMockTitle);

  click.x = place_center_x(kTablePlace);
  click.y = place_center_y(kTablePlace);
  EXPECT_TRUE(app_button_press(click)) << "the list takes the focus";
  const int before = g_table->selected;
  EXPECT_TRUE(app_keysym(XK_Down));
  EXPECT_EQ(g_table->selected, before + 1);

  click.x = place_center_x(kRefreshPlace);
  click.y = place_center_y(kRefreshPlace);
  EXPECT_TRUE(app_button_press(click));  // the press arms, the release activates
  interval.pauses = 0;
  EXPECT_TRUE(app_keysym(XK_Return)) << "the focused button takes Return";
  EXPECT_EQ(interval.pauses, 1);
}

// A window redrawn many times shows the pixels of one redraw, in every
// render mode: no shaded edge composes over its own last drawing.
TEST_F(AppX11, RedrawsShowThePixelsOfOne) {
  const int saved = xf::render_mode_state();
  for (int mode : {xf::kRenderImmediate, xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    do_mock();
    const std::vector<unsigned long> once = window_pixels();
    for (int i = 0; i < 10; ++i) do_mock();
    EXPECT_EQ(window_pixels(), once);
  }
  xf::render_mode_state() = saved;
}

// The window shrunk, redrawn small, then enlarged again: the Expose after
// the enlargement must redraw the widgets the small frame never held, in
// both modes that answer Expose from the frame.
TEST_F(AppX11, EnlargedWindowIsRedrawnOnExpose) {
  const int saved = xf::render_mode_state();
  XSelectInput(g_display, g_window, ExposureMask | StructureNotifyMask);
  // vorpane's event loop for the two events that concern the frame.
  auto dispatch = [] {
    XSync(g_display, False);
    XEvent ev;
    while (XCheckMaskEvent(g_display, ExposureMask | StructureNotifyMask, &ev)) {
      if (ev.type == ConfigureNotify) app_configure(ev.xconfigure);
      if (ev.type == Expose) app_expose(ev.xexpose);
    }
  };
  for (int mode : {xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    do_mock();
    XClearArea(g_display, g_window, 0, 0, 0, 0, True);
    dispatch();  // the first Expose: the frame becomes the retained copy
    XResizeWindow(g_display, g_window, 500, 400);
    dispatch();
    draw_all();  // a click while the window is small
    XResizeWindow(g_display, g_window, kDefaultWidth, kDefaultHeight);
    XClearArea(g_display, g_window, 0, 0, 0, 0, True);
    dispatch();
    const std::vector<unsigned long> shown = window_pixels();
    draw_all();
    EXPECT_TRUE(shown == window_pixels()) << "the enlarged window lacks what a redraw draws";
  }
  XSelectInput(g_display, g_window, ExposureMask);
  xf::render_mode_state() = saved;
}

TEST(AppWindowRect, FollowsTheOptions) {
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  const int screen = BXXDefaultScreen(d);
  struct Case {
    int width, height;
    bool fullscreen;
    WindowRect want;
  };
  const int sw = BXXDisplayWidth(d, screen), sh = BXXDisplayHeight(d, screen);
  for (const Case& c : {Case{0, 0, false, {20, 20, 960, 680}}, Case{1200, 800, false, {20, 20, 1200, 800}},
                        Case{1200, 800, true, {0, 0, sw - 2, sh - 2}}}) {
    BxOptions opts;
    opts.width = c.width;
    opts.height = c.height;
    opts.fullscreen = c.fullscreen;
    const WindowRect r = app_window_rect(opts, d, screen);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
  XCloseDisplay(d);
}
