// The window as the X server sees it: the geometry it asks for, the
// messages it ignores, its pixels in every look, and what it shows for a
// /proc it cannot read or that lists nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_log.h"
#include "proc_tree.h"
#include "x11_property.h"
#include "expected_texts.h"
#include "expected_window.h"

namespace {

using namespace e2e;
using bx_test::cardinal_property;
using bx_test::text_property;

// How the status line of a ranking ends on the console.
constexpr const char* kRankingStatusEnd = ", interval 1.0s\n";

bool can_hide_proc() { return geteuid() == 0 && std::system("unshare -m true 2>/dev/null") == 0; }

}  // namespace

TEST_F(App, AsksForTheGeometryOfItsOptions) {
  struct Case {
    std::vector<std::string> args;
    int x, y, width, height;
  };
  const int sw = DisplayWidth(dpy, DefaultScreen(dpy)), sh = DisplayHeight(dpy, DefaultScreen(dpy));
  const std::vector<Case> cases = {
      {{}, 20, 20, 960, 680},
      {{"--geometry", "1200x800"}, 20, 20, 1200, 800},
      {{"--fullscreen"}, 0, 0, sw - 2, sh - 2},
  };
  const Window root = DefaultRootWindow(dpy);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(plain)" : c.args[0]);
    Proc p;
    start(p, c.args);
    Window w = shown_window(p);
    ASSERT_NE(w, 0u);
    // openbox places and fits windows itself; the request shows what the
    // program asked for.
    const XCreateWindowEvent& asked = created[w];
    EXPECT_EQ(asked.parent, DefaultRootWindow(dpy));
    EXPECT_EQ(asked.x, c.x);
    EXPECT_EQ(asked.y, c.y);
    EXPECT_EQ(asked.width, c.width);
    EXPECT_EQ(asked.height, c.height);
    EXPECT_EQ(asked.border_width, 1);
    EXPECT_FALSE(asked.override_redirect);
    if (c.height < sh - 100) {
      XWindowAttributes a;
      ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
      EXPECT_EQ(a.width, c.width);
      EXPECT_EQ(a.height, c.height);
      // openbox put the frame where the size hints asked.
      int fx = -1, fy = -1;
      Window child;
      XTranslateCoordinates(dpy, parent_of(w), root, 0, 0, &fx, &fy, &child);
      EXPECT_EQ(fx, c.x);
      EXPECT_EQ(fy, c.y);
    } else {
      // The window manager was asked for fullscreen: the whole screen, no
      // frame.
      EXPECT_TRUE(eventually([&] {
        XWindowAttributes a{};
        int rx = -1, ry = -1;
        Window child;
        return XGetWindowAttributes(dpy, w, &a) && XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child) &&
               a.width == sw && a.height == sh && rx == 0 && ry == 0;
      })) << "not fullscreen";
    }
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
  }
}

TEST_F(App, IgnoresClientMessagesOfOtherProtocols) {
  const Look plain = look_of(nullptr);
  Proc p;
  start(p, {});
  Window w = window_of(p);
  ASSERT_NE(w, 0u);
  send_message(w, "WM_PROTOCOLS", "WM_TAKE_FOCUS");
  send_message(w, "WM_PROTOCOLS", "_NET_WM_PING");
  send_message(w, "_NET_ACTIVE_WINDOW", "WM_STATE");
  // Events are taken in order: once the click shows, the messages were seen.
  click(w, kMockX, kButtonY);
  EXPECT_TRUE(eventually([&] { return shows(w, label_line(plain, kStatusBox, kMockStatus)); }))
      << "no example data after the messages; " << (p.running() ? "still running" : "the program ended") << "; "
      << unlike(w, label_line(plain, kStatusBox, kMockStatus));
  EXPECT_EQ(count_of(p.out(), kExpectedMockTable), 1) << p.out();
  ASSERT_TRUE(p.running());
  send_message(w, "WM_PROTOCOLS", "WM_DELETE_WINDOW");
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.err(), "");
}

// Known points in every look: labels, the list's background, grid and
// selected row, the window background. The selection returns to the first
// row after example data and after a refresh. One case a look, each on a
// server of its own, so that the looks run side by side.
struct ChosenLook {
  const char* name;
  std::vector<std::string> args;
  Env env;
  const char* theme;  // the look expected: a theme's, or the plain one
  bool rounded;
};

// The look's name stands for it in the list of cases.
void PrintTo(const ChosenLook& look, std::ostream* os) { *os << look.name; }

class AppLooks : public App, public ::testing::WithParamInterface<ChosenLook> {};

TEST_P(AppLooks, DrawsTheReportInTheChosenLook) {
  const ChosenLook& c = GetParam();
  const Look look = look_of(c.theme, c.rounded);
  Proc p;
  const Window w = start_showing_example(p, c.args, c.env);
  ASSERT_NE(w, 0u) << p.out();
  click(w, kRowClickX, row_middle(2));
  ASSERT_TRUE(example_data_shown(p, w, 2)) << p.out();
  settled(w);
  EXPECT_EQ(unlike(w, label_line(look, kTitleBox, kTitleText)), "") << "title";
  EXPECT_EQ(unlike(w, label_line(look, kStatusBox, kMockStatus)), "") << "status";
  EXPECT_EQ(unlike(w, label_line(look, kSummaryBox, kMockSummary)), "") << "summary";
  EXPECT_EQ(unlike(w, rows_view(look, kMockRows, 0)), "") << "example rows, the first selected";
  EXPECT_EQ(pixels(w, 950, 650, 1, 1).px, std::vector<uint32_t>{look.bg}) << "window background";
  EXPECT_EQ(pixels(w, 35, kButtonY, 1, 1).px, std::vector<uint32_t>{button_face(look, 520, 34, kButtonY)})
      << "inside Refresh";

  const size_t mark = p.out().size();
  click(w, kRowClickX, row_middle(2));
  click(w, kRefreshX, kButtonY);
  std::string table;
  ASSERT_TRUE(eventually([&] {
    table = p.out().substr(mark);
    return table.find("%CPU") != std::string::npos && table.back() == '\n';
  }));
  const Image status = label_line(look, kStatusBox, table.substr(0, table.find('\n')));
  const Image rows = rows_view(look, console_rows(table), 0);
  EXPECT_TRUE(eventually([&] { return shows(w, status) && shows(w, rows); }, 5000ms))
      << "after a refresh: status " << unlike(w, status) << "; rows " << unlike(w, rows);
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, AppLooks,
    ::testing::Values(
        ChosenLook{"plain", {}, {}, nullptr, true},
        ChosenLook{"github_light", {"--theme", "github-light"}, {}, "github-light", true},
        ChosenLook{"github_light_flat", {"--theme", "github-light"}, {{"BREVIX_ROUNDED", "0"}}, "github-light", false},
        ChosenLook{"nord_from_the_environment", {}, {{"BREVIX_THEME", "nord"}}, "nord", true}),
    [](const ::testing::TestParamInfo<ChosenLook>& look) { return std::string(look.param.name); });

// /proc replaced for the program alone, in a private mount namespace.
TEST_F(App, ShowsWhatItCanReadOfProc) {
  if (!can_hide_proc()) GTEST_SKIP() << "needs root and unshare -m to give the program its own /proc";
  struct Case {
    const char* name;
    bool readable;
    std::vector<std::pair<std::string, std::string>> files;  // of the forged /proc
    std::string console, status, summary;
    ListRows rows;
  };
  const std::vector<Case> cases = {
      {"unreadable", false, {}, "", "vorpane: cannot read /proc", "", {}},
      {"empty",
       true,
       {},
       kExpectedEmptyProcTable,
       "vorpane: 0 kernel threads (children of kthreadd), interval 1.0s",
       "(none - no kernel threads visible in /proc)",
       {}},
      {"one kernel thread",
       true,
       {{"77/stat", "77 (kfake/0) S 2 0 0 0 -1 69238880 0 0 0 0 5 7 0 0 20 0 1 0 9 0 0\n"},
        {"300/stat", "300 (bash) S 1 300 300 0 -1 4194560 900 0 0 0 40 12 0 0 20 0 1 0 99 0 0\n"}},
       kExpectedOneThreadTable,
       "vorpane: 1 kernel threads (children of kthreadd), interval 1.0s",
       "1 shown of 1 sampled; top: kfake/0 (pid 77) at 0.0% CPU",
       {{"77", "kfake/0", "0.0"}}},
  };
  const Look plain = look_of(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> before;
    // The program's own /proc/self and /proc/PID stay reachable through a
    // real proc mounted at .real (sanitizer runtimes read them); the forged
    // entries are all the sampler can list.
    if (!c.readable) {
      // root passes any permission check; without these capabilities the
      // directory that may be searched but not read cannot be listed.
      before = {"unshare",
                "-m",
                "sh",
                "-c",
                "mount -t tmpfs -o mode=0755 none /proc && mkdir /proc/.real && mount -t proc proc /proc/.real && "
                "ln -s .real/self /proc/self && ln -s .real/$$ /proc/$$ && chmod 0111 /proc && "
                "exec setpriv --bounding-set=-dac_override,-dac_read_search \"$@\"",
                "sh"};
    } else {
      const std::string proc = dir.path(std::string("proc-") + c.name);
      std::filesystem::create_directories(proc);
      for (const auto& [name, text] : c.files) {
        std::filesystem::create_directories(std::filesystem::path(proc + "/" + name).parent_path());
        spit(proc + "/" + name, text);
      }
      link_real_proc(proc);
      before = forged_proc_wrapper(proc);
    }
    Proc p;
    start(p, {}, {}, {}, before);
    Window w = shown_window(p);
    ASSERT_NE(w, 0u);
    const Image status = label_line(plain, kStatusBox, c.status);
    EXPECT_TRUE(eventually([&] { return shows(w, status); })) << unlike(w, status) << "; stderr: " << p.err();
    settled(w);
    EXPECT_EQ(unlike(w, label_line(plain, kSummaryBox, c.summary)), "") << "summary";
    EXPECT_EQ(unlike(w, rows_view(plain, c.rows, 0)), "") << "rows";
    EXPECT_EQ(p.out(), c.console);
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
    EXPECT_EQ(p.out(), c.console);
    EXPECT_EQ(p.err(), "");
  }
}

// What xprop and xwininfo show of the window: the class the desktop entry
// names, the process, the host, the icon, the bit gravity.
TEST_F(App, TellsTheDesktopWhatItIs) {
  Proc p;
  start(p, {});
  const Window w = shown_window(p);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(text_property(dpy, w, "WM_CLASS"), std::string(kWmInstance) + '\0' + kWmClass + '\0');
  EXPECT_NE(slurp(BX_DESKTOP_FILE).find(std::string("\nStartupWMClass=") + kWmClass + "\n"), std::string::npos);
  EXPECT_EQ(cardinal_property(dpy, w, "_NET_WM_PID"), std::vector<unsigned long>{static_cast<unsigned long>(p.pid)});
  char host[256] = {0};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(text_property(dpy, w, "WM_CLIENT_MACHINE"), host);
  const std::vector<unsigned long> icon = cardinal_property(dpy, w, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u);
  EXPECT_EQ(icon.size(), 2 + 32 * 32 + 2 + 64 * 64u);
  EXPECT_EQ(icon[0], 32u);
  // A resize keeps what the window shows until the repaint, not a blank.
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
  EXPECT_EQ(a.bit_gravity, NorthWestGravity);
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}

// Destroyed by another client, the program ends as for a close.
TEST_F(AppThreads, EndsWhenAnotherClientDestroysItsWindow) {
  const std::string log = dir.path("destroyed.csv");
  Proc p;
  start(p, {"--logging", log});
  const Window w = window_of(p);
  ASSERT_NE(w, 0u);
  x("xdotool windowclose " + std::to_string(w));
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(log_problem(slurp(log), true), "");
  EXPECT_EQ(p.err(), "");
}

// Ten fast clicks on Refresh make one more ranking, not ten, and a close
// sent after them is not kept waiting behind them.
TEST_F(App, ClicksDuringARefreshAreNotReplayed) {
  Proc p;
  start(p, {});
  const Window w = window_of(p);
  ASSERT_NE(w, 0u);
  x("xdotool mousemove --window " + std::to_string(w) + " " + std::to_string(kRefreshX) + " " +
    std::to_string(kButtonY) + " click --repeat 10 --delay 20 1");
  close_window();
  EXPECT_EQ(p.wait(), 0);
  // The first ranking and the first click's; one more for clicks or the
  // close that a loaded machine let straggle into a later sample.
  const int rankings = count_of(p.out(), kRankingStatusEnd);
  EXPECT_GE(rankings, 2);
  EXPECT_LE(rankings, 4) << "queued clicks were replayed";
}

// Refresh, then the example data: Return goes to the button clicked last.
TEST_F(App, ReturnGoesToTheButtonClickedLast) {
  Proc p;
  start(p, {});
  const Window w = window_of(p);
  ASSERT_NE(w, 0u);
  click(w, kRefreshX, kButtonY);
  ASSERT_TRUE(eventually([&] { return count_of(p.out(), kRankingStatusEnd) == 2; })) << p.out();
  ASSERT_TRUE(example_data_shown(p, w, 1)) << p.out();
  x("xdotool key --window " + std::to_string(w) + " Return");
  EXPECT_TRUE(eventually([&] { return count_of(p.out(), kExpectedMockTable) == 2; })) << p.out();
  EXPECT_EQ(count_of(p.out(), kRankingStatusEnd), 2) << "Return sampled";
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}
