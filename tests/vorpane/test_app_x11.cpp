// The application's actions on a real X server, without a window manager:
// what a refresh, a failed or empty /proc and the example data put into the
// widgets and onto the console, and what a redraw leaves in the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>

#include "x11_property.h"
#endif

#include "app.h"
#include "app_identity.h"
#include "button.h"
#include "expected_texts.h"
#include "host_text.h"
#include "label.h"
#include "layout.h"
#include "list_view.h"
#include "options.h"
#include "proc_tree.h"
#include "render_mode.h"
#include "report.h"
#include "retained_scene.h"
#include "scratch_dir.h"
#include "x11_wait.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Between the two samples: the threads move on by the ticks the test sets.
struct Interval {
  // The forged /proc to change, set by SetUp; step dereferences it, so it must point at the
  // fixture's tree before a refresh runs.
  ProcTree* proc = nullptr;
  int pauses = 0;
  // Starts as a text no label holds here, so that an empty string afterwards proves the label was
  // read and was blank, not that step never ran.
  std::string summary_while_sampling = "unread";
  // Stands in for the wait between the two samples. The duration is ignored and nothing sleeps, so
  // the ticks set here decide the percentages.
  static void step(void* ctx, KthClock::duration) {
    auto* self = static_cast<Interval*>(ctx);
    ++self->pauses;
    // Copied at the pause, because do_refresh has filled the label again by the time it returns.
    self->summary_while_sampling = g_summary_label->text;
    self->proc->thread(10, "kworker/0:0", 150);   // +50
    self->proc->thread(11, "ksoftirqd/0", 1025);  // +25
    self->proc->thread(12, "rcu_preempt", 7);     // +0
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
    fixture_window = w;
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
  Window fixture_window = 0;  // made by the test connection, lives for the whole run
};

}  // namespace

TEST_F(AppX11, RefreshShowsTheRankingInTheWidgetsAndOnTheConsole) {
  // init and kthreadd are in the tree but not in the expected count of 3: the list holds
  // kthreadd's children, not kthreadd itself.
  proc.put("1", stat_line(1, "init", 0, 500, 0));
  proc.put("2", stat_line(2, "kthreadd", 0, 3, 0));
  // The first sample's ticks. The pause raises them to 150, 1025 and 7, which gives 50, 25 and 0
  // for the interval. Thread 11 has by far the largest total and still ranks second, so the order
  // comes from the difference.
  proc.thread(10, "kworker/0:0", 100);
  proc.thread(11, "ksoftirqd/0", 1000);
  proc.thread(12, "rcu_preempt", 7);
  // A selection, a scroll position and a summary left over from earlier use; the refresh has to
  // replace all three.
  g_table->selected = 2;
  g_table->top_row = 1;
  g_summary_label->set_text("a summary from before");

  do_refresh();
  EXPECT_EQ(interval.pauses, 1);
  EXPECT_EQ(interval.summary_while_sampling, "") << "the old summary stays while sampling";
  EXPECT_EQ(g_status_label->text, "vorpane: 3 kernel threads (children of kthreadd), interval 1.0s");
  EXPECT_EQ(g_summary_label->text, "3 shown of 3 sampled; top: kworker/0:0 (pid 10) at 50.0% CPU");
  EXPECT_EQ(g_table->rows,
            (Rows{{"10", "kworker/0:0", "50.0"}, {"11", "ksoftirqd/0", "25.0"}, {"12", "rcu_preempt", "0.0"}}));
  EXPECT_EQ(g_table->selected, 0);
  EXPECT_EQ(g_table->top_row, 0);
  EXPECT_EQ(console_text(),
            "vorpane: 3 kernel threads (children of kthreadd), interval 1.0s\n"
            "     PID THREAD                   %CPU\n"
            "      10 kworker/0:0              50.0\n"
            "      11 ksoftirqd/0              25.0\n"
            "      12 rcu_preempt               0.0\n");
}

// The list view is made with example files; the window shows none of them,
// nor after a first refresh that cannot read /proc.
TEST_F(AppX11, NoRowsBeforeTheFirstRanking) {
  EXPECT_EQ(g_status_label->text, "sampling kernel threads...");
  ASSERT_EQ(g_table->columns.size(), 3u);
  EXPECT_EQ(g_table->columns[0].title, "PID");
  EXPECT_EQ(g_table->columns[2].title, "%CPU");
  EXPECT_EQ(g_table->rows, Rows{});
  const std::string missing = root + "/no-such-dir";
  g_source.root = missing.c_str();
  do_refresh();
  EXPECT_EQ(g_status_label->text, kCannotReadProc);
  EXPECT_EQ(g_table->rows, Rows{});
}

// The example data goes in first, so that the failed scan has rows it could lose.
TEST_F(AppX11, FailedAndEmptyProc) {
  do_mock();
  const Rows shown = g_table->rows;
  // A new file drops the example table already printed, so the checks below see the output of the
  // refreshes alone.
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
  // The usual step would add threads 10 to 12 during the pause, and the second sample would no
  // longer be empty.
  g_source.pause = [](void*, KthClock::duration) {};
  do_refresh();
  EXPECT_EQ(g_summary_label->text, kNoThreadsSummary);
  EXPECT_TRUE(g_table->rows.empty());
  // The failed scan printed nothing, so the whole file is the one empty table.
  EXPECT_EQ(console_text(), kExpectedEmptyProcTable);
}

TEST_F(AppX11, ExampleDataResetsTheSelection) {
  do_mock();
  // The last of the five rows, with the list scrolled by two and three characters of the status
  // marked, so a reset of each one shows.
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
  // Twice, because both calls print the table.
  EXPECT_EQ(console_text(), std::string(kExpectedMockTable) + kExpectedMockTable);
}

// Clicks and keys reach the widgets at the points the layout gives.
TEST_F(AppX11, ClicksAndKeysAtTheLayoutsPoints) {
  // Zeroed, so the button and the position are all that the widgets are given.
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
  // Read after the press, which may itself move the selection; the Down key is then measured from
  // there.
  const int before = g_table->selected;
  EXPECT_TRUE(app_keysym(XK_Down));
  EXPECT_EQ(g_table->selected, before + 1);

  click.x = place_center_x(kRefreshPlace);
  click.y = place_center_y(kRefreshPlace);
  EXPECT_TRUE(app_button_press(click));  // the press arms, the release activates
  // Set to zero after the press, so the one pause counted below belongs to Return.
  interval.pauses = 0;
  EXPECT_TRUE(app_keysym(XK_Return)) << "the focused button takes Return";
  EXPECT_EQ(interval.pauses, 1);
}

// A window redrawn many times shows the pixels of one redraw, in every
// render mode: no shaded edge composes over its own last drawing.
TEST_F(AppX11, RedrawsShowThePixelsOfOne) {
  // The mode is one value for the whole process, so it is put back at the end for the tests that
  // follow.
  const int saved = xf::render_mode_state();
  for (int mode : {xf::kRenderImmediate, xf::kRenderDirty, xf::kRenderRetained}) {
    SCOPED_TRACE("render mode " + std::to_string(mode));
    xf::render_mode_state() = mode;
    do_mock();
    // Taken after a single redraw. An edge blended over its own earlier drawing would get stronger
    // with each of the ten repeats and no longer match.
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
  // The fixture selects Expose alone; without the structure mask the server would send no
  // ConfigureNotify and app_configure would never be called.
  XSelectInput(g_display, g_window, ExposureMask | StructureNotifyMask);
  // vorpane's event loop for the two events that concern the frame.
  auto dispatch = [] {
    // XCheckMaskEvent does not wait, so the round trip first brings in the events caused by the
    // requests before it. The server sends a resize's ConfigureNotify ahead of its Expose, so the
    // new size is known before the repaint.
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
    // A width and height of 0 reach to the window's far edges, and True asks for an Expose of the
    // cleared area.
    XClearArea(g_display, g_window, 0, 0, 0, 0, True);
    dispatch();  // the first Expose: the frame becomes the retained copy
    XResizeWindow(g_display, g_window, 500, 400);
    dispatch();
    draw_all();  // a click while the window is small
    XResizeWindow(g_display, g_window, kDefaultWidth, kDefaultHeight);
    // Wipes the enlarged window to its background, so whatever shows next was painted in answer to
    // the Expose.
    XClearArea(g_display, g_window, 0, 0, 0, 0, True);
    dispatch();
    // The answer to the Expose, compared with a full redraw of the same widgets just below.
    const std::vector<unsigned long> shown = window_pixels();
    draw_all();
    EXPECT_TRUE(shown == window_pixels()) << "the enlarged window lacks what a redraw draws";
  }
  // The window is shared, so later tests get the fixture's event mask back.
  XSelectInput(g_display, g_window, ExposureMask);
  xf::render_mode_state() = saved;
}

// Only the widget clicked last takes Return, space and the arrows.
TEST_F(AppX11, FocusFollowsTheLastClick) {
  // A full click, so one on Refresh also takes a sample through the interval's step.
  auto click = [](WidgetPlace p) {
    XButtonEvent e{};
    e.button = 1;
    e.x = place_center_x(p);
    e.y = place_center_y(p);
    EXPECT_TRUE(app_button_press(e));
    app_button_release(e);
  };
  struct Case {
    std::vector<WidgetPlace> clicks;
    bool refresh, mock, table;  // who has the focus afterwards
  };
  const std::vector<Case> cases = {
      {{kRefreshPlace, kMockPlace}, false, true, false},
      {{kMockPlace, kRefreshPlace}, true, false, false},
      {{kRefreshPlace, kTablePlace}, false, false, true},
      {{kTablePlace, kMockPlace}, false, true, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // New widgets for each case, so a focus left by the case before cannot satisfy this one.
    app_build_widgets();
    for (WidgetPlace p : cases[i].clicks) click(p);
    EXPECT_EQ(g_refresh_button->has_focus, cases[i].refresh);
    EXPECT_EQ(g_mock_button->has_focus, cases[i].mock);
    EXPECT_EQ(g_table->has_focus, cases[i].table);
  }
  // After Refresh then the example data, Return shows the example data again
  // and does not sample.
  app_build_widgets();
  click(kRefreshPlace);
  click(kMockPlace);
  // The click on Refresh above has already sampled, so the count starts again before Return.
  interval.pauses = 0;
  EXPECT_TRUE(app_keysym(XK_Return));
  EXPECT_EQ(interval.pauses, 0);
  EXPECT_EQ(g_status_label->text, kMockTitle);
}

// The event loop on a window of its own, fed through the server while the
// refreshes sample: the interval's stand-in runs the script's step for each
// sample.
class AppLoop : public AppX11 {
 protected:
  void SetUp() override {
    AppX11::SetUp();
    if (HasFatalFailure()) return;
    BxOptions opts;
    app_create_window(opts);
    char name[] = "vorpane";
    char* argv[] = {name, nullptr};
    app_prepare_window(opts, 1, argv);
    app_build_widgets();
    g_source = AppSource{root.c_str(), Script::step, &script};
    made_window = true;
  }
  void TearDown() override {
    if (made_window) {
      XDestroyWindow(g_display, g_window);
      XSync(g_display, True);  // nothing of this window is left for the next test
    }
    AppX11::TearDown();
  }
  // A second connection to the test display, for a thread beside the loop.
  // The Windows layer has one display per process, its calls locked: there
  // XOpenDisplay gives the loop's own, which must stay open.
  static Display* open_other() { return XOpenDisplay(nullptr); }
  static void close_other([[maybe_unused]] Display* other) {
#ifndef _WIN32
    XCloseDisplay(other);
#endif
  }
  // A close request through `other` to the fixture's window, whose events
  // go to the loop's connection.
  void close_through(Display* other) const {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = fixture_window;
    ev.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(g_wm_delete);
    XSendEvent(other, fixture_window, False, NoEventMask, &ev);
    XFlush(other);
  }
  // Runs the event loop. One that has not ended within `seconds` is sent
  // a close request from another connection, to the fixture's window (whose
  // events go to the loop's connection), so that a loop that missed its end
  // fails the case at once instead of hanging until ctest's timeout. False
  // when that close was needed.
  bool run_ends_by_itself(double seconds = 20.0) {
    std::mutex mu;
    std::condition_variable ended_cv;
    bool ended = false, rescued = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(mu);
      if (ended_cv.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ended; })) return;
      rescued = true;
      lock.unlock();
      if (Display* other = open_other()) {
        close_through(other);
        close_other(other);
      }
    });
    app_run();
    {
      std::lock_guard<std::mutex> lock(mu);
      ended = true;
    }
    ended_cv.notify_one();
    watchdog.join();
    return !rescued;
  }
  struct Script {
    int pauses = 0;
    std::vector<std::function<void()>> steps;  // step i runs in sample i + 1
    static void step(void* ctx, KthClock::duration) {
      auto* self = static_cast<Script*>(ctx);
      if (self->pauses < int(self->steps.size())) self->steps[static_cast<size_t>(self->pauses)]();
      ++self->pauses;
    }
  };
  // Queued as a user's input arrives: behind what came before.
  static void send(XEvent ev) {
    ev.xany.window = g_window;
    XSendEvent(g_display, g_window, False, NoEventMask, &ev);
    XSync(g_display, False);
  }
  // A press or release of the first button at the middle of `p`.
  static void button(int type, WidgetPlace p) {
    XEvent ev{};
    ev.xbutton.type = type;
    ev.xbutton.button = 1;
    ev.xbutton.x = place_center_x(p);
    ev.xbutton.y = place_center_y(p);
    send(ev);
  }
  static void clicks(WidgetPlace p, int n) {
    for (int i = 0; i < n; ++i) {
      for (int type : {ButtonPress, ButtonRelease}) button(type, p);
    }
  }
  static void close_request() {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.message_type = XInternAtom(g_display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(g_wm_delete);
    send(ev);
  }
  Script script;
  bool made_window = false;
};

TEST_F(AppLoop, ClicksQueuedDuringARefreshMakeOneMore) {
  script.steps = {[] { clicks(kRefreshPlace, 10); }, close_request};
  EXPECT_TRUE(run_ends_by_itself()) << "the loop missed the close request";
  EXPECT_EQ(script.pauses, 2) << "the first refresh and one for the ten clicks";
}

TEST_F(AppLoop, CloseQueuedBehindClicksEndsAfterTheSampleInProgress) {
  script.steps = {[] {
    clicks(kRefreshPlace, 10);
    clicks(kMockPlace, 3);
    close_request();
  }};
  EXPECT_TRUE(run_ends_by_itself()) << "the loop missed the close request";
  EXPECT_EQ(script.pauses, 1);
  EXPECT_EQ(bx_host::count_of(console_text(), kExpectedMockTable), 0) << "the close waited for the example data";
}

// Each action asked for during a sample runs once, in the order asked.
TEST_F(AppLoop, EachButtonQueuedDuringARefreshRunsOnce) {
  script.steps = {[] {
                    clicks(kMockPlace, 4);
                    clicks(kRefreshPlace, 2);
                  },
                  close_request};
  EXPECT_TRUE(run_ends_by_itself()) << "the loop missed the close request";
  EXPECT_EQ(script.pauses, 2);
  EXPECT_EQ(bx_host::count_of(console_text(), kExpectedMockTable), 1);
  EXPECT_EQ(g_status_label->text.rfind("vorpane: ", 0), 0u);
  EXPECT_NE(g_status_label->text, kMockTitle) << "the refresh asked for after the example data runs after it";
}

// Whatever follows a close in the queue, the close ends the loop.
TEST_F(AppLoop, CloseQueuedDuringARefreshEndsTheLoopWhateverFollows) {
  script.steps = {[] {
    close_request();
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.x = 5;
    motion.xmotion.y = 5;
    send(motion);
  }};
  EXPECT_TRUE(run_ends_by_itself()) << "the close was lost behind the event after it";
  EXPECT_EQ(script.pauses, 1);
}

// A press queued during a refresh is drawn once the sample is taken, even
// when an event that needs no drawing comes after it: the Refresh button
// shows its pressed look in the frame of the last full redraw. A second
// connection watches that frame and then ends the loop.
TEST_F(AppLoop, PressQueuedDuringARefreshIsDrawnWhateverFollows) {
  const int bx = kRefreshPlace.x + 4, by = place_center_y(kRefreshPlace);  // the button's face, clear of its text
  std::atomic<Pixmap> frame{0};
  std::atomic<unsigned long> before{0};
  script.steps = {[&] {
    // The frame of the redraw that began this refresh: the button as it is.
    const Pixmap shown = xf::frame_buffer().pixmap;
    XImage* img = XGetImage(g_display, shown, bx, by, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(img, nullptr);
    before = XGetPixel(img, 0, 0) & 0xFFFFFFul;
    XDestroyImage(img);
    button(ButtonPress, kRefreshPlace);
    XEvent motion{};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.x = place_center_x(kRefreshPlace) + 1;
    motion.xmotion.y = place_center_y(kRefreshPlace);
    send(motion);
    frame = shown;
  }};
  bool pressed_drawn = false;
  std::thread watcher([&] {
    Display* other = open_other();
    if (!other) return;
    for (int i = 0; i < 2000 && !pressed_drawn; ++i) {  // up to 20 s
      if (const Pixmap f = frame.load()) {
        if (XImage* img = XGetImage(other, f, bx, by, 1, 1, AllPlanes, ZPixmap)) {
          pressed_drawn = (XGetPixel(img, 0, 0) & 0xFFFFFFul) != before.load();
          XDestroyImage(img);
        }
      }
      if (!pressed_drawn) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close_through(other);
    close_other(other);
  });
  app_run();
  watcher.join();
  EXPECT_TRUE(pressed_drawn) << "the press was not drawn";
  EXPECT_EQ(script.pauses, 1);
  EXPECT_TRUE(g_refresh_button->pressed);
}

TEST_F(AppLoop, DestroyedWindowEndsTheLoop) {
  script.steps = {[] {
    XDestroyWindow(g_display, g_window);
    XSync(g_display, False);
  }};
  EXPECT_TRUE(run_ends_by_itself()) << "the loop went on after its window was destroyed";
  EXPECT_EQ(script.pauses, 1);
  g_window = XCreateSimpleWindow(g_display, BXXRootWindow(g_display, BXXDefaultScreen(g_display)), 0, 0, 10, 10, 0, 0,
                                 0);  // for TearDown
}

#ifndef _WIN32
// What a dock, a task bar and xprop read from the window; the Win32 layer
// keeps no window-manager properties.
class AppProperties : public AppX11 {
 protected:
  std::string text(Window w, const char* name) { return bx_test::text_property(g_display, w, name); }
  std::vector<unsigned long> cardinals(Window w, const char* name) {
    return bx_test::cardinal_property(g_display, w, name);
  }
  Window prepared(const std::vector<std::string>& args, bool fullscreen = false) {
    BxOptions opts;
    if (args.size() > 2) {
      opts.width = 1200;
      opts.height = 800;
    }
    opts.fullscreen = fullscreen;
    app_create_window(opts);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    app_prepare_window(opts, int(args.size()), argv.data());
    XSync(g_display, False);
    return g_window;
  }
};

TEST_F(AppProperties, TellTheDesktopWhatTheWindowIs) {
  const Window w = prepared({"vorpane", "--geometry", "1200x800"});
  // The length is given because the text would otherwise end at the first NUL: two names of 7
  // letters and their NULs make 16.
  EXPECT_EQ(text(w, "WM_CLASS"), std::string("vorpane\0Vorpane\0", 16));
  EXPECT_EQ(text(w, "WM_NAME"), kWindowTitle);
  // 8 + 11 + 9 = 28 bytes. The literal is split before 1200 because "\01200" would be read as the
  // octal escape \012 followed by "00".
  EXPECT_EQ(text(w, "WM_COMMAND"), std::string("vorpane\0--geometry\0"
                                               "1200x800\0",
                                               28));
  // Zeroed and filled to one byte less than its size, so the name ends in a NUL even when it is
  // cut short.
  char host[256] = {0};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(text(w, "WM_CLIENT_MACHINE"), host);
  EXPECT_EQ(cardinals(w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(getpid())});

  XWMHints* hints = XGetWMHints(g_display, w);
  ASSERT_NE(hints, nullptr);
  // The mask lets other hints be set without failing the test.
  EXPECT_EQ(hints->flags & (InputHint | StateHint), InputHint | StateHint);
  EXPECT_TRUE(hints->input);
  EXPECT_EQ(hints->initial_state, NormalState);
  XFree(hints);

  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(g_display, w, &size, &supplied));
  // USSize marks the size as the user's choice, while PPosition marks the position as the
  // program's.
  EXPECT_EQ(size.flags & (PPosition | USSize | PMinSize), PPosition | USSize | PMinSize);
  EXPECT_EQ(size.x, kWindowX);
  EXPECT_EQ(size.y, kWindowY);
  EXPECT_EQ(size.width, 1200);
  EXPECT_EQ(size.height, 800);
  EXPECT_EQ(size.min_width, kMinWindowWidth);
  EXPECT_EQ(size.min_height, kMinWindowHeight);

  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(g_display, w, &a));
  EXPECT_EQ(a.bit_gravity, NorthWestGravity) << "the server would clear the window before each repaint";
  // No fullscreen was asked for, so the property must be absent, which reads as empty.
  EXPECT_TRUE(cardinals(w, "_NET_WM_STATE").empty());
  XDestroyWindow(g_display, w);
}

// The icon: 32 and 64 pixels square, transparent corners, an opaque middle.
TEST_F(AppProperties, IconInTwoSizes) {
  const Window w = prepared({"vorpane"});
  const std::vector<unsigned long> icon = cardinals(w, "_NET_WM_ICON");
  std::vector<unsigned long> sizes;
  // The property is a run of images: width, height, then width * height pixels. The first takes
  // items 0 to 1025, the second starts at 1026 and ends at 5124. The condition makes sure both
  // header items exist before they are read.
  for (size_t at = 0; at + 2 <= icon.size();) {
    const unsigned long width = icon[at], height = icon[at + 1];
    sizes.push_back(width);
    ASSERT_EQ(width, height);
    // Checked before the pixels are touched, so a wrong size in the header cannot lead past the
    // end of the vector.
    ASSERT_LE(at + 2 + width * height, icon.size());
    const unsigned long* px = &icon[at + 2];  // Xlib widens each item to a signed long
    EXPECT_EQ((px[0] & 0xffffffffu) >> 24, 0u) << width << " px: corner";
    // For 32 pixels the middle is item 16 * 32 + 16 = 528. An opaque pixel is negative as a 32-bit
    // number and is widened with ones above it; without the mask the shift would leave more than
    // 0xff.
    EXPECT_EQ((px[(height / 2) * width + width / 2] & 0xffffffffu) >> 24, 0xffu) << width << " px: middle";
    at += 2 + width * height;
  }
  EXPECT_EQ(sizes, (std::vector<unsigned long>{32, 64}));
  XDestroyWindow(g_display, w);
}

// _NET_SUPPORTED read from a stand-in for the root window.
TEST_F(AppProperties, FullscreenOnlyWhereTheWindowManagerOffersIt) {
  // Never mapped, since properties can be set and read on a window that does not show.
  const Window stand_in = XCreateSimpleWindow(g_display, BXXRootWindow(g_display, 0), 0, 0, 10, 10, 0, 0, 0);
  EXPECT_FALSE(app_wm_supports(g_display, stand_in, "_NET_WM_STATE_FULLSCREEN")) << "no window manager";
  // Atom is as wide as a long, which is the layout Xlib expects for format 32, so the array is
  // passed as it is.
  const Atom offered[] = {XInternAtom(g_display, "_NET_WM_STATE", False),
                          XInternAtom(g_display, "_NET_WM_STATE_FULLSCREEN", False)};
  XChangeProperty(g_display, stand_in, XInternAtom(g_display, "_NET_SUPPORTED", False),
                  XInternAtom(g_display, "ATOM", False), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(offered), 2);
  EXPECT_TRUE(app_wm_supports(g_display, stand_in, "_NET_WM_STATE_FULLSCREEN"));
  // The list exists but lacks this atom, so the answer must come from its entries and not from the
  // property being there.
  EXPECT_FALSE(app_wm_supports(g_display, stand_in, "_NET_WM_STATE_ABOVE"));
  XDestroyWindow(g_display, stand_in);

  // This server's own stand_in: the state is set exactly when it is offered.
  const bool offered_here = app_wm_supports(g_display, BXXRootWindow(g_display, 0), "_NET_WM_STATE_FULLSCREEN");
  const Window w = prepared({"vorpane", "--fullscreen"}, true);
  const std::vector<unsigned long> want =
      offered_here ? std::vector<unsigned long>{XInternAtom(g_display, "_NET_WM_STATE_FULLSCREEN", False)}
                   : std::vector<unsigned long>{};
  EXPECT_EQ(cardinals(w, "_NET_WM_STATE"), want);
  XDestroyWindow(g_display, w);
}
#endif

// No window is made: app_window_rect works out a rectangle from the options and the screen, so the
// test opens a connection of its own and closes it.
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
  // A size of 0 by 0 means none was given and yields 960 by 680. In the last case fullscreen
  // overrides 1200 by 800: a screen 1920 wide gives 1918, which with a border of one pixel on both
  // sides fills it.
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
