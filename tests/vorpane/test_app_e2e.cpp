// The real binary as a user runs it: on its own Xvfb with openbox, driven by
// xdotool and wmctrl, its console, log and screenshot read back.
#include <gtest/gtest.h>

#include <sys/ptrace.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "expected_log.h"
#include "expected_texts.h"
#include "options.h"
#include "png_decode.h"
#include "screenshot.h"
#include "screenshot_check.h"
#include "scratch_dir.h"
#include "themes.h"
#include "kernel_threads.h"

using namespace e2e;

TEST_F(App, AnswersWithoutADisplay) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const char* app_usage = kAppUsage;
  const std::string usage = bx_options_usage(kAppName, app_usage, kLogColumns);
  BxOptions o;
  std::string bad_out, bad_err;
  const char* bad[] = {"vorpane", "--geometry=0x0"};
  ASSERT_EQ(bx_options_parse_to(2, bad, kAppName, kAppVersion, app_usage, {}, kLogColumns, o, bad_out, bad_err), 2);
  const std::vector<Case> cases = {
      {{"--help"}, 0, usage, ""},
      {{"--version"}, 0, "vorpane 1.0.0\n", ""},
      {{"--theme"}, 0, bx_theme_list_text(), ""},
      {{"--geometry=0x0"}, 2, "", bad_err},
      {{}, 1, "", "vorpane: cannot open display\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(no arguments)" : c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), VORPANE_BIN);
    Proc p;
    spawn(p, args, {{"DISPLAY", ""}}, dir.path("out.txt"), dir.path("err.txt"));
    EXPECT_EQ(p.wait(), c.status);
    EXPECT_EQ(p.out(), c.out);
    EXPECT_EQ(p.err(), c.err);
  }
}

TEST_F(AppThreads, ScreenshotOfTheWindow) {
  struct Case {
    std::vector<std::string> args;
    uint32_t width, height;
    BxRgb background;
    bool quiet;
    const char* theme;
  };
  const BxTheme* nord = bx_theme_find("nord");
  ASSERT_NE(nord, nullptr);
  const std::vector<Case> cases = {
      {{}, 960, 680, {255, 255, 255}, false, nullptr},
      {{"--theme", "nord"}, 960, 680, nord->bg, false, "nord"},
      {{"--geometry", "1000x700", "--quiet"}, 1000, 700, {255, 255, 255}, true, nullptr},
  };
  // Side by side: each pays the start and the wait before its shot once.
  Proc procs[3];
  ASSERT_EQ(cases.size(), std::size(procs));
  auto png_of = [&](size_t i) { return dir.path("shots/window" + std::to_string(i) + ".png"); };
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = cases[i].args;
    args.push_back("--screenshot");
    args.push_back(png_of(i));
    start(procs[i], args, {}, {}, {}, std::to_string(i));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.args.empty() ? "(plain)" : c.args[0]);
    ASSERT_EQ(procs[i].wait(), 0) << procs[i].err();
    EXPECT_EQ(procs[i].err(), c.quiet ? "" : "screenshot written to " + png_of(i) + "\n");
    expect_window_screenshot(png_of(i), c.width, c.height, c.background);
    expect_first_ranking(png_of(i), procs[i].out(), look_of(c.theme));
  }
}

// The main thread held in its first refresh, past the time of the
// screenshot: the screenshot waits for the ranking. (A machine too slow to
// have reached that time in the hold makes this case show nothing.)
TEST_F(AppThreads, TheScreenshotWaitsForTheFirstRanking) {
  const std::string shot = dir.path("held.png");
  Proc p;
  start(p, {"--screenshot", shot});
  ASSERT_NE(shown_window(p), 0u) << p.err();
  // Only the main thread stops; the screenshot's thread runs on.
  ASSERT_EQ(ptrace(PTRACE_SEIZE, p.pid, nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(ptrace(PTRACE_INTERRUPT, p.pid, nullptr, nullptr), 0) << std::strerror(errno);
  int status = 0;
  ASSERT_EQ(waitpid(p.pid, &status, __WALL), p.pid);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  const bool ranked_before_the_hold = p.out().find("%CPU") != std::string::npos;
  if (!ranked_before_the_hold) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kBxSettleSeconds + 1.0));
    EXPECT_FALSE(std::filesystem::exists(shot)) << "taken while the main thread was held";
  }
  ASSERT_EQ(ptrace(PTRACE_DETACH, p.pid, nullptr, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(p.wait(), 0) << p.err();
  EXPECT_EQ(p.err(), "screenshot written to " + shot + "\n");
  if (ranked_before_the_hold) GTEST_SKIP() << "the first ranking was done before the hold";
  expect_first_ranking(shot, p.out(), look_of(nullptr));
}

TEST_F(AppThreads, FailedScreenshotClosesTheLog) {
  std::string log = dir.path("log.csv");
  Proc p;
  std::string shot = dir.path("is-a-dir") + "/";
  start(p, {"--logging", log, "--screenshot", shot});
  EXPECT_EQ(p.wait(), 1);
  EXPECT_EQ(p.err(), "error: cannot write screenshot " + shot + "\n");
  EXPECT_EQ(log_problem(slurp(log), true, 1), "");
}

TEST_F(AppThreads, LogsAtTheIntervalUntilTheScreenshot) {
  std::string log = dir.path("logs/run.csv");
  Proc p;
  start(p, {"--logging", log, "--interval", "0.5", "--screenshot", dir.path("s.png"), "--quiet"});
  ASSERT_EQ(p.wait(), 0) << p.err();
  auto lines = log_lines(log);
  // Rows at 0, 0.5, 1.0 and 1.5 s; the screenshot at 2.0 s comes before a
  // fifth. A wake-up that is late on a loaded machine skips a row rather
  // than making it up, so three rows are accepted too; the rows go on while
  // the screenshot is taken, so a capture slower than the interval (a
  // loaded machine) lets one more in.
  ASSERT_GE(lines.size(), 5u) << slurp(log);
  ASSERT_LE(lines.size(), 7u) << slurp(log);
  EXPECT_EQ(log_problem(slurp(log), true), "");
}

TEST_F(AppThreads, RefusesALogOfAnotherLayout) {
  std::string log = dir.path("other.csv");
  spit(log, "time,app,event,x\r\n1,2,3,4\n");
  Proc p;
  start(p, {"--logging", log});
  EXPECT_EQ(p.wait(), 2);
  // rfind from position 0 matches only at the start, so whatever follows this prefix in the
  // message is left open.
  EXPECT_EQ(p.err().rfind("error: logging file " + log + " exists with different header", 0), 0u) << p.err();
  // The CRLF in the first line makes the comparison also catch a file that was rewritten with
  // other line ends, not just one with rows appended.
  EXPECT_EQ(slurp(log), "time,app,event,x\r\n1,2,3,4\n");
}

// In a shared sticky folder a link of another user could point anywhere:
// the program ends before its window and the target stays as it was.
TEST_F(AppThreads, ClosingTheWindowEndsWithOneShutdownRow) {
  std::string log = dir.path("close.csv");
  Proc p;
  start(p, {"--logging", log});
  window_of(p);
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(count_of(slurp(log), ",shutdown"), 1) << slurp(log);
  EXPECT_NE(log_lines(log).back().find(",shutdown,"), std::string::npos);
}

TEST_F(AppThreads, ClosingBeforeTheScreenshotEndsCleanly) {
  std::string log = dir.path("early.csv");
  Proc p;
  start(p, {"--logging", log, "--screenshot", dir.path("early.png"), "--quiet"});
  window_of(p);
  close_window();
  // Whichever comes first, the close or the screenshot, the end is clean.
  EXPECT_EQ(p.wait(5000ms), 0) << p.err();
  // Because of --quiet this holds even when the screenshot was written before the close.
  EXPECT_EQ(p.err(), "");
  EXPECT_EQ(count_of(slurp(log), ",shutdown"), 1) << slurp(log);
}

TEST_F(App, ButtonsAndKeys) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  ASSERT_NE(w, 0u);
  const std::string mock = kExpectedMockTable;
  click(w, 290, 537);  // "Show example data"
  ASSERT_TRUE(eventually([&] { return p.out().find(mock) != std::string::npos; })) << p.out();

  // The output file keeps growing, so its length is remembered and only text after it is searched;
  // otherwise the earlier table would satisfy the check.
  size_t before_refresh = p.out().size();
  // Kernel threads can come and go during the refresh, so the pids are listed before and after it
  // to bound the count.
  std::set<int> before = kernel_threads_now();
  click(w, 100, 537);  // "Refresh"
  std::string table;
  ASSERT_TRUE(eventually([&] {
    table = p.out().substr(before_refresh);
    // %CPU stands in the column header, which follows the summary line, so the count is already
    // complete once it is found.
    return table.find("%CPU") != std::string::npos;
  }));
  std::set<int> after = kernel_threads_now();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      table, m, std::regex(R"(^vorpane: (\d+) kernel threads \(children of kthreadd\), interval 1\.0s\n)")))
      << table;
  // The printed count must lie between the pids in both lists and the pids in either. With 10, 11,
  // 12 before and 11, 12, 13 after, 2 to 4 would pass.
  std::set<int> either = before;
  either.insert(after.begin(), after.end());
  size_t both = 0;
  for (int pid : before) both += after.count(pid);
  int second_count = std::stoi(m[1]);
  EXPECT_GE(second_count, static_cast<int>(both));
  EXPECT_LE(second_count, static_cast<int>(either.size()));

  // The clicked button keeps the focus: Return and space activate it again.
  for (const char* key : {"Return", "space"}) {
    size_t mark = p.out().size();
    x(std::string("xdotool key --window ") + std::to_string(w) + " " + key);
    std::string again;
    EXPECT_TRUE(eventually([&] {
      again = p.out().substr(mark);
      return again.find("%CPU") != std::string::npos;
    })) << key;
    // Both buttons were clicked; the Refresh button is asked first.
    EXPECT_NE(again.find("kernel threads (children of kthreadd)"), std::string::npos) << again;
    EXPECT_EQ(again.find("mock kernel threads"), std::string::npos) << again;
  }
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}

TEST_F(App, ArrowKeysMoveTheSelection) {
  Proc p;
  start(p, {});
  Window w = window_of(p);
  click(w, 290, 537);  // example rows: five known lines
  ASSERT_TRUE(eventually([&] { return p.out().find("mock kernel threads") != std::string::npos; }));
  // An offset of 30 falls in the first row, which spans 22 to 40 below the list's top, so Down has
  // a row to move to.
  click(w, 400, 70 + 30);  // a click on the list gives it the focus
  // Taken after the click, so the reference picture already includes the focus and the selected
  // row.
  auto first = settled(w);
  x("xdotool key --window " + std::to_string(w) + " Down");
  Image moved;
  EXPECT_TRUE(eventually(
      [&] {
        moved = pixels(w);
        return moved != first;
      },
      3000ms))
      << "Down changed nothing on screen";
  x("xdotool key --window " + std::to_string(w) + " Up");
  // The whole picture must equal the reference again, so a selection that ends on another row
  // fails.
  EXPECT_TRUE(eventually([&] { return pixels(w) == first; }, 3000ms)) << "Up did not return";
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}

TEST_F(App, RepaintsAfterBeingCoveredInEveryRenderMode) {
  for (const char* mode : {"immediate", "dirty", "retained"}) {
    SCOPED_TRACE(mode);
    // One process per mode, ended before the next begins, since close_window is not told which
    // window to close.
    Proc p;
    start(p, {"--render-mode", mode});
    Window w = window_of(p);
    auto shown = settled(w);
    // Two empty pictures would compare equal and let the repaint check pass without proof.
    ASSERT_FALSE(shown.px.empty());
    // An override-redirect cover: the window manager leaves it where it is.
    Window cover = cover_window(w, 10, 10, 700, 500);
    XDestroyWindow(dpy, cover);
    // Waits until the server has handled the destroy request, so the comparison starts with the
    // cover gone.
    XSync(dpy, False);
    // Repainting happens in the other process after the server's expose event, so the picture is
    // polled for up to 3 seconds.
    EXPECT_TRUE(eventually([&] { return pixels(w) == shown; }, 3000ms)) << "not repainted";
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
  }
}
