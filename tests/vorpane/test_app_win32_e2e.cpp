// vorpane.exe as a Windows user drives it: under Wine on a private Xvfb with
// openbox, clicked and typed at through XTEST, its console and log read
// back, its window's pixels compared. This driver is a host program: it
// needs the X server itself (xdotool, wmctrl, covering windows, pixel
// read-back), which a program inside Wine cannot reach or wait for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app_identity.h"
#include "console_text_win32.h"
#include "e2e_desktop_win32.h"
#include "expected_log.h"
#include "expected_texts.h"
#include "fault_rows.h"
#include "layout.h"
#include "png_decode.h"
#include "sampler.h"

namespace {

using namespace std::chrono_literals;
using xdesk::Proc;

constexpr const char* kTitle = kWindowTitle;

// Widget positions of the fixed window layout.
constexpr int kRefreshX = 100, kMockX = 290, kButtonY = 537;
constexpr int kListTop = 70, kListHeader = 20, kRowHeight = 18;

// The list view's default colours without a theme.
constexpr uint32_t kListBg = 0xffffff, kSelectionBg = 0xb4cdf0;

// One refresh's console table: status line, header, at most ten rows. A
// process id takes six columns or more: where pid_max is above 999999 (as
// systemd sets it), a kernel thread started late has seven digits.
const std::regex kRanking(
    "vorpane: (\\d+) kernel threads \\(children of kthreadd\\), interval 1\\.0s\r\n"
    "(  no kernel threads visible in /proc \\(containerized host\\?\\)\r\n)?"
    "     PID THREAD                   %CPU\r\n"
    "(  [ \\d]{5}\\d+ .{22,} [ \\d]{3,}\\d\\.\\d\r\n){0,10}");

std::string since(const Proc& p, size_t mark) {
  std::string out = p.out();
  return mark < out.size() ? out.substr(mark) : "";
}

bool is_ranking(const std::string& text) { return std::regex_match(text, kRanking); }

}  // namespace

// One desktop and one Wine prefix for the suite; the prefix is this test's
// own so that no other Wine program shares its desktop process.
class AppUnderWine : public ::testing::Test {
 protected:
  static inline xdesk::Desktop desk;
  static inline std::string failed;

  static std::vector<std::string> wine(std::vector<std::string> args) {
    args.insert(args.begin(), {BX_WINE_RUN, "--prefix=" BX_E2E_WINEPREFIX});
    return args;
  }
  static void SetUpTestSuite() {
    failed = desk.start(BX_OPENBOX_RC);
    if (!failed.empty()) return;
    // The first start builds the prefix, which takes a while.
    Proc boot;
    xdesk::spawn(boot, wine({"cmd", "/c", "exit"}), {{"DISPLAY", desk.name}});
    if (boot.wait(180000ms) != 0) failed = "the Wine prefix could not be set up";
  }
  static void TearDownTestSuite() {
    // Waited for: a server still ending refuses the next suite's programs.
    xdesk::command(BX_WINE_RUN " --prefix=" BX_E2E_WINEPREFIX " --end");
    desk.stop();
  }

  ScratchDir dir{"win-e2e"};

  void SetUp() override { ASSERT_EQ(failed, ""); }

  // vorpane.exe with `args`, as from a console; no theme or mode from the
  // environment.
  // `before` is a command that runs it (prlimit ...), wine-run appended.
  void start(Proc& p, const std::vector<std::string>& args, const std::vector<std::string>& before = {}) {
    std::vector<std::string> argv = before;
    const std::vector<std::string> program = wine({VORPANE_EXE});
    argv.insert(argv.end(), program.begin(), program.end());
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(xdesk::spawn(p, argv,
                             {{"DISPLAY", desk.name},
                              {"BREVIX_THEME", ""},
                              {"BREVIX_RENDER_MODE", ""},
                              {"BREVIX_ROUNDED", ""},
                              {"BREVIX_NO_CACHE", ""}},
                             dir.path("out.txt"), dir.path("err.txt")));
  }
  // The app's window, once the first ranking is on the console; 0 when the
  // program ended or showed neither in time.
  Window window_of(Proc& p) {
    Window w = 0;
    bool shown = xdesk::eventually(
        [&] {
          w = p.running() ? desk.find(kTitle) : 0;
          return !p.running() || (w != 0 && is_ranking(p.out()));
        },
        30000ms);
    if (shown && w != 0) return w;
    ADD_FAILURE() << "no window or no first ranking; stdout: " << p.out() << "stderr: " << p.err();
    return 0;
  }
  // Waits until what `p` printed after `mark` satisfies `done`; returns it.
  template <class Pred>
  std::string printed(const Proc& p, size_t mark, Pred done) {
    std::string text;
    xdesk::eventually([&] { return done(text = since(p, mark)); });
    return text;
  }
  void close_by_wm() { desk.x(std::string("wmctrl -c '") + kTitle + "'"); }
};

TEST_F(AppUnderWine, ButtonsPrintTheirTablesAndKeysActivateTheFocusedButton) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  ASSERT_NE(w, 0u);
  const std::string mock = crlf(kExpectedMockTable);
  auto is_mock = [&](const std::string& t) { return t.size() >= mock.size(); };

  // No button has the focus yet: Return does nothing, so the click after it
  // prints the example table and nothing before it.
  size_t mark = p.out().size();
  desk.key(w, "Return");
  desk.click(w, kMockX, kButtonY);
  EXPECT_EQ(printed(p, mark, is_mock), mock);

  // The clicked button has the focus now.
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    mark = p.out().size();
    desk.key(w, key);
    EXPECT_EQ(printed(p, mark, is_mock), mock);
  }

  mark = p.out().size();
  std::set<int> before = kernel_threads_now();
  desk.click(w, kRefreshX, kButtonY);
  std::string table = printed(p, mark, is_ranking);
  std::set<int> after = kernel_threads_now();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(table, m, kRanking)) << table;
  // The status counts the second scan's kernel threads, read through Wine
  // from the Linux /proc.
  std::set<int> either = before;
  either.insert(after.begin(), after.end());
  size_t both = 0;
  for (int pid : before) both += after.count(pid);
  EXPECT_GE(std::stoul(m[1]), both);
  EXPECT_LE(std::stoul(m[1]), either.size());

  // Both buttons have the focus; the Refresh button is asked first.
  for (const char* key : {"Return", "space"}) {
    SCOPED_TRACE(key);
    mark = p.out().size();
    desk.key(w, key);
    std::string again = printed(p, mark, is_ranking);
    EXPECT_TRUE(is_ranking(again)) << again;
  }
  close_by_wm();
  EXPECT_EQ(p.wait(10000ms), 0);
  EXPECT_EQ(p.err(), "");
}

TEST_F(AppUnderWine, ArrowKeysMoveTheSelection) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  ASSERT_NE(w, 0u);
  desk.click(w, kMockX, kButtonY);  // five known rows
  ASSERT_TRUE(xdesk::eventually([&] { return p.out().find("mock kernel threads") != std::string::npos; }));
  const int first_row = kListTop + kListHeader + 2;
  desk.click(w, 400, first_row + kRowHeight / 2);  // the list takes the focus

  // Which of the five rows shows the selection fill, right of the texts.
  auto selected_rows = [&](const xdesk::Shot& s) {
    std::vector<int> rows;
    if (s.px.empty()) return std::vector<int>{-2};  // not readable
    for (int k = 0; k < 5; ++k) {
      uint32_t px = s.at(930, first_row + k * kRowHeight + kRowHeight / 2);
      if (px == kSelectionBg)
        rows.push_back(k);
      else if (px != kListBg)
        rows.push_back(-1);
    }
    return rows;
  };
  ASSERT_TRUE(xdesk::eventually([&] { return selected_rows(desk.pixels(w)) == std::vector<int>{0}; }, 5000ms));
  struct Step {
    const char* keys;
    int row;
  };
  const std::vector<Step> steps = {
      {"Down", 1}, {"Down Down Down Down", 4}, {"Down", 4}, {"Up", 3}, {"Left", 2}, {"Right", 3}, {"Up Up Up Up", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.keys);
    desk.key(w, s.keys);
    std::vector<int> rows;
    EXPECT_TRUE(
        xdesk::eventually([&] { return (rows = selected_rows(desk.settled(w))) == std::vector<int>{s.row}; }, 5000ms))
        << "selected rows on screen: " << ::testing::PrintToString(rows);
  }
  close_by_wm();
  EXPECT_EQ(p.wait(10000ms), 0);
}

// Where Wine cannot reach an X server no window can be made: the program
// says so and ends as on Linux, before any table or log row.
TEST_F(AppUnderWine, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  const std::string log = dir.path("no-display.csv");
  Proc p;
  ASSERT_TRUE(xdesk::spawn(p, wine({VORPANE_EXE, "--logging", log}), {{"DISPLAY", ""}}, dir.path("out.txt"),
                           dir.path("err.txt")));
  EXPECT_EQ(p.wait(30000ms), 1);
  EXPECT_EQ(p.err(), "vorpane: cannot open display\r\n");
  EXPECT_EQ(p.out(), "");
  EXPECT_FALSE(std::filesystem::exists(log));
}

// Both ways a Windows user closes the window end the program with status 0
// and the log with its one "shutdown" row. Alt+F4 reaches the program
// itself: the test's openbox binds no keys.
TEST_F(AppUnderWine, ClosingTheWindowEndsWithOneShutdownRow) {
  for (bool alt_f4 : {false, true}) {
    SCOPED_TRACE(alt_f4 ? "Alt+F4" : "window manager's close");
    std::string log = dir.path(alt_f4 ? "altf4.csv" : "close.csv");
    Proc p;
    start(p, {"--logging", log});
    Window w = window_of(p);
    ASSERT_NE(w, 0u);
    if (alt_f4)
      desk.key(w, "alt+F4");
    else
      close_by_wm();
    EXPECT_EQ(p.wait(10000ms), 0) << "still running after the close";
    EXPECT_EQ(log_problem(slurp(log), true, 1), "");
  }
}

// Destroyed by another X client, the window ends the program as on Linux:
// status 0 and the log's shutdown row. Now and then Wine's X11 driver still
// asks the server about the window before it has read of the destruction,
// and Xlib's error handler in Wine ends the process with status 1 before
// anything of the program runs; such a run is Wine's, and is tried again.
TEST_F(AppUnderWine, EndsWhenAnotherClientDestroysItsWindow) {
  constexpr int kTries = 3;
  for (int attempt = 1; attempt <= kTries; ++attempt) {
    const std::string log = dir.path("destroyed" + std::to_string(attempt) + ".csv");
    Proc p;
    start(p, {"--logging", log});
    const Window w = window_of(p);
    ASSERT_NE(w, 0u);
    desk.x("xdotool windowclose " + std::to_string(w) + " 2>/dev/null");
    const int status = p.wait(10000ms);
    if (status == 1 && p.err().find("X Error of failed request") != std::string::npos && attempt < kTries) continue;
    EXPECT_EQ(status, 0) << "still running without its window, or: " << p.err();
    EXPECT_EQ(log_problem(slurp(log), true, 1), "");
    return;
  }
}

// A plain X window over the program's, as on Linux; then the window
// minimised and restored. Wine keeps a copy of every window it shows and
// puts the pixels under another window back by itself, as a composited
// Windows desktop does, so the cover alone never reaches the program; a
// restore makes Wine invalidate the window, and the program answers the
// Expose that its paint message becomes.
TEST_F(AppUnderWine, RepaintsAfterBeingCoveredInEveryRenderMode) {
  for (const char* mode : {"immediate", "dirty", "retained"}) {
    SCOPED_TRACE(mode);
    Proc p;
    start(p, {"--render-mode", mode});
    Window w = window_of(p);
    ASSERT_NE(w, 0u);
    // A click on the list's header makes the program draw every widget;
    // that frame, not one an Expose produced, is what must come back.
    desk.settled(w);
    desk.click(w, 400, kListTop + kListHeader / 2);
    xdesk::Shot shown = desk.settled(w);
    ASSERT_GT(std::count_if(shown.px.begin(), shown.px.end(), [](uint32_t px) { return px != kListBg; }), 1000)
        << "nothing drawn on the background";

    Window cover = desk.cover(w, 10, 10, 700, 560, 0x000000);
    EXPECT_TRUE(xdesk::eventually(
        [&] {
          xdesk::Shot s = desk.pixels(w);
          return !s.px.empty() && s.at(400, 300) == 0;
        },
        5000ms))
        << "not covered";
    desk.uncover(cover);
    EXPECT_TRUE(xdesk::eventually([&] { return desk.pixels(w) == shown; }, 5000ms)) << "not repainted after the cover";

    const std::string id = std::to_string(w);
    desk.x("xdotool windowminimize --sync " + id + " 2>/dev/null");
    EXPECT_TRUE(xdesk::eventually([&] { return desk.pixels(w).px.empty(); }, 5000ms)) << "not minimised";
    desk.x("xdotool windowactivate --sync " + id + " 2>/dev/null");
    EXPECT_TRUE(xdesk::eventually([&] { return desk.pixels(w) == shown; }, 5000ms))
        << "not repainted after the restore";

    close_by_wm();
    EXPECT_EQ(p.wait(10000ms), 0);
  }
}

// Where the window holds text: the labels whole, each button inside its
// frames, and in the list each header title's and each shown row's cell room
// (a cell's text starts 5 pixels in and keeps 3 clear of its right edge).
// The separators, the frames, the card edges, shadows and corners stay
// outside. The fonts differ (X core fonts, GDI fonts), and so do the rows
// that two runs rank, but nothing else may.
std::vector<bool> text_mask(int width, int height) {
  std::vector<bool> mask(static_cast<size_t>(width) * static_cast<size_t>(height));
  auto hide = [&](int x0, int y0, int x1, int y1) {
    for (int y = std::max(y0, 0); y < std::min(y1, height); ++y)
      for (int x = std::max(x0, 0); x < std::min(x1, width); ++x) mask[grid_index(x, y, width)] = true;
  };
  for (WidgetPlace p : {kTitlePlace, kStatusPlace, kSummaryPlace}) hide(p.x, p.y, p.x + p.width, p.y + p.height);
  constexpr int kButtonFrames = 4;  // the outline, the default frame, the focus ring
  for (WidgetPlace p : {kRefreshPlace, kMockPlace})
    hide(p.x + kButtonFrames, p.y + kButtonFrames, p.x + p.width - kButtonFrames, p.y + p.height - kButtonFrames);
  constexpr int kInset = 2, kPad = 5, kRightRoom = 3;
  auto hide_cells = [&](int y0, int y1) {
    int x = kTablePlace.x + kInset;
    for (const ColumnPlace& c : kTableColumns) {
      hide(x + kPad, y0, x + c.width - kRightRoom, y1);
      x += c.width;
    }
  };
  hide_cells(kListTop + 3, kListTop + kListHeader - 1);  // inside the header cells' frames
  for (int row = 0; row < kKthShown; ++row) {
    const int top = kListTop + kListHeader + kInset + row * kRowHeight;
    hide_cells(top, top + kRowHeight);  // the separator below stays
  }
  return mask;
}

// The pixels of two screenshots that differ outside the texts: how many, and
// the first few with both colours.
std::string differences(const DecodedPng& a, const DecodedPng& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  const int w = static_cast<int>(a.width), h = static_cast<int>(a.height);
  const std::vector<bool> mask = text_mask(w, h);
  std::ostringstream where;
  long count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::vector<uint8_t> pa = rgb_at(a.rgb, x, y, w), pb = rgb_at(b.rgb, x, y, w);
      if (mask[grid_index(x, y, w)] || pa == pb) continue;
      if (++count <= 20)
        where << " (" << x << "," << y << ") " << int(pa[0]) << "/" << int(pa[1]) << "/" << int(pa[2]) << " vs "
              << int(pb[0]) << "/" << int(pb[1]) << "/" << int(pb[2]);
    }
  return count == 0 ? "" : std::to_string(count) + " pixels differ outside the texts:" + where.str();
}

// The Windows layer draws what libX11 draws: vorpane on Linux and
// vorpane.exe under Wine, on one X server, in each look and render mode,
// write screenshots that agree pixel for pixel outside the texts. The Linux
// binary is the one of the side-by-side tree that names it.
TEST_F(AppUnderWine, DrawsEveryLookAsTheLinuxBuildOutsideTheTexts) {
  const std::string native = BX_NATIVE_VORPANE;
  if (native.empty()) GTEST_SKIP() << "no Linux vorpane named (BX_NATIVE_VORPANE)";
  ASSERT_TRUE(std::filesystem::exists(native)) << native << " is missing: build the Linux tree beside this one";
  const xdesk::EnvChanges env = {{"DISPLAY", desk.name},
                                 {"BREVIX_THEME", ""},
                                 {"BREVIX_RENDER_MODE", ""},
                                 {"BREVIX_ROUNDED", ""},
                                 {"BREVIX_NO_CACHE", ""}};
  for (const char* theme : {"", "github-light", "nord"}) {
    for (const char* mode : {"immediate", "dirty", "retained"}) {
      const std::string look = std::string(*theme ? theme : "flat") + "-" + mode;
      SCOPED_TRACE(look);
      std::vector<std::string> args = {"--render-mode", mode, "--quiet"};
      if (*theme) args.insert(args.end(), {"--theme", theme});
      // Both at once: each waits for its own first ranking.
      Proc linux_run, wine_run;
      std::vector<std::string> linux_argv = {native}, wine_argv = wine({VORPANE_EXE});
      linux_argv.insert(linux_argv.end(), args.begin(), args.end());
      wine_argv.insert(wine_argv.end(), args.begin(), args.end());
      const std::string linux_png = dir.path(look + "-linux.png"), wine_png = dir.path(look + "-wine.png");
      linux_argv.insert(linux_argv.end(), {"--screenshot", linux_png});
      wine_argv.insert(wine_argv.end(), {"--screenshot", wine_png});
      ASSERT_TRUE(
          xdesk::spawn(linux_run, linux_argv, env, dir.path(look + "-linux.out"), dir.path(look + "-linux.err")));
      ASSERT_TRUE(xdesk::spawn(wine_run, wine_argv, env, dir.path(look + "-wine.out"), dir.path(look + "-wine.err")));
      ASSERT_EQ(linux_run.wait(60000ms), 0) << linux_run.err();
      ASSERT_EQ(wine_run.wait(60000ms), 0) << wine_run.err();
      DecodedPng on_linux, under_wine;
      ASSERT_EQ(decode_png(slurp(linux_png), on_linux), "");
      ASSERT_EQ(decode_png(slurp(wine_png), under_wine), "");
      EXPECT_EQ(differences(on_linux, under_wine), "");
    }
  }
}

// The rows of the fault table that Windows has (fault_rows.h), vorpane.exe
// run by the same commands as on Linux.
TEST_F(AppUnderWine, TheFaultTable) {
  fault_rows::Runner runner;
  runner.windows = true;
  runner.start = [this](Proc& p, const std::vector<std::string>& args, const std::vector<std::string>& before) {
    start(p, args, before);
  };
  runner.ranked = [](Proc& p) { return p.out().find("%CPU") != std::string::npos; };
  runner.close = [this] { close_by_wm(); };
  fault_rows::expect_rows_hold(runner);
}
