// Faults on purpose: the fault table that Linux and Wine share
// (fault_rows.h: full disks, SIGKILL, stop signals), and the faults only
// this suite makes: a close in the middle of logging, a dying or hanging X
// server, a file-size limit, screens of few bits, a small address space and
// too few descriptors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_log.h"
#include "fault_rows.h"
#include "png_decode.h"
#include "scratch_dir.h"
#include "screenshot_check.h"
#include "small_tmpfs.h"
#include "xvfb_server.h"

namespace {

using namespace e2e;

// The program alone on `display`, the look chosen by nothing of the runner;
// `before` is a command that runs it, the program and its arguments appended.
void spawn_on(Proc& p, const ScratchDir& dir, const std::string& display, std::vector<std::string> args,
              const std::vector<std::string>& before = {}) {
  args.insert(args.begin(), VORPANE_BIN);
  args.insert(args.begin(), before.begin(), before.end());
  spawn(p, args,
        {{"DISPLAY", display},
         {"BREVIX_THEME", ""},
         {"BREVIX_RENDER_MODE", ""},
         {"BREVIX_ROUNDED", ""},
         {"BREVIX_NO_CACHE", ""}},
        dir.path("out.txt"), dir.path("err.txt"));
}

using fault_rows::rows_in;

}  // namespace

// The rows of the fault table that Linux has (fault_rows.h), each run as a
// user runs the program.
TEST_F(AppThreads, TheFaultTable) {
  fault_rows::Runner runner;
  runner.start = [this](Proc& p, const std::vector<std::string>& args, const std::vector<std::string>& before) {
    start(p, args, {}, {}, before);
  };
  runner.ranked = [](Proc& p) { return p.out().find("%CPU") != std::string::npos; };
  runner.close = [this] { close_window(); };
  fault_rows::expect_rows_hold(runner);
}

// A file-size limit is a failed write like a full disk: whole rows, its
// reason once, status 1; the limit's signal does not end the program.
TEST_F(AppThreads, LogUnderAFileSizeLimitKeepsWholeRows) {
  constexpr int kLimit = 1000;
  const std::string log = dir.path("limited.csv");
  Proc p;
  start(p, {"--logging", log, "--interval", "0.02"}, {}, {}, {"prlimit", "--fsize=" + std::to_string(kLimit), "--"});
  const std::string error = "error: cannot write logging file " + log + ": File too large\n";
  EXPECT_TRUE(eventually([&] { return p.err() == error || !p.running(); })) << p.err();
  const int rows = rows_in(log);
  std::this_thread::sleep_for(200ms);  // ten more intervals: nothing more fits
  EXPECT_EQ(rows_in(log), rows);
  ASSERT_TRUE(p.signal(SIGTERM)) << "vorpane ended (status " << p.status << ") before the stop; " << p.err();
  EXPECT_EQ(p.wait(5000ms), 1);
  EXPECT_EQ(p.err(), error) << "reported once";
  const std::string text = slurp(log);
  EXPECT_LE(text.size(), size_t(kLimit));
  // The shutdown row is shorter than a sample row: it may fit where no
  // sample row did.
  EXPECT_EQ(log_problem(text, text.find(",shutdown,") != std::string::npos), "");
}

TEST_F(AppThreads, ClosingWhileARowIsWrittenGivesOneShutdownRow) {
  // Rows every 10 ms: the close meets one being written now and then. The
  // programs of a round sample side by side, so the round pays the
  // sampling second once.
  constexpr int kRounds = 4, kSideBySide = 5;
  for (int round = 0; round < kRounds; ++round) {
    Proc procs[kSideBySide];
    Window windows[kSideBySide] = {};
    auto log_of = [&](int i) { return dir.path("close" + std::to_string(round * kSideBySide + i) + ".csv"); };
    for (int i = 0; i < kSideBySide; ++i) {
      start(procs[i], {"--logging", log_of(i), "--interval", "0.01"}, {}, {}, {}, std::to_string(i));
      windows[i] = shown_window(procs[i]);
    }
    for (int i = 0; i < kSideBySide; ++i)
      EXPECT_TRUE(eventually([&] { return procs[i].out().find("%CPU") != std::string::npos; }))
          << "no first ranking; stderr: " << procs[i].err();
    for (int i = 0; i < kSideBySide; ++i) close_window(windows[i]);
    for (int i = 0; i < kSideBySide; ++i) {
      SCOPED_TRACE(round * kSideBySide + i);
      EXPECT_EQ(procs[i].wait(5000ms), 0) << procs[i].err();
      EXPECT_EQ(procs[i].err(), "");
      EXPECT_EQ(log_problem(slurp(log_of(i)), true), "");
    }
  }
}

TEST_F(AppThreads, XServerKilledUnderTheRunningProgram) {
  const std::string log = dir.path("xdied.csv");
  // A server of its own, no window manager: killing it leaves the suite's.
  bx_host::XvfbServer server;
  ASSERT_FALSE(server.name.empty()) << server.why_not;
  Proc p;
  spawn_on(p, dir, server.name, {"--logging", log, "--interval", "0.05"});
  ASSERT_TRUE(eventually([&] { return p.out().find("%CPU") != std::string::npos && rows_in(log) >= 2; })) << p.err();
  server.kill_now();
  // libX11's own handler names the broken connection and exits with 1; the
  // exit handler then writes the shutdown row.
  EXPECT_EQ(p.wait(10000ms), 1) << p.err();
  EXPECT_NE(p.err().find(server.name), std::string::npos) << p.err();
  EXPECT_NE(p.err().find("X"), std::string::npos) << p.err();
  EXPECT_EQ(log_problem(slurp(log), true), "");
}

// A server that stops answering holds whatever waits for it in Xlib, under
// the display lock: the screenshot and the main thread. The rows go on
// meanwhile, and a stop still ends the run at once with its shutdown row.
TEST_F(AppThreads, XServerThatStopsAnsweringHoldsNeitherTheRowsNorTheStop) {
  const std::string log = dir.path("xfrozen.csv"), shot = dir.path("frozen.png");
  bx_host::XvfbServer server;
  ASSERT_FALSE(server.name.empty()) << server.why_not;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Proc p;
    spawn_on(p, dir, server.name, {"--logging", log, "--interval", "0.05", "--screenshot", shot});
    // The first ranking: the window is up, and the screenshot due 1 s later.
    ASSERT_TRUE(eventually([&] { return p.out().find("%CPU") != std::string::npos; })) << p.err();
    server.freeze();
    // Rows for more than 2 s, past the time of the screenshot, which waits
    // for the server from then on.
    const int before = rows_in(log);
    const bool rows_went_on = eventually([&] { return rows_in(log) >= before + 45; }, 30000ms);
    EXPECT_TRUE(rows_went_on) << "rows " << before << " then " << rows_in(log);
    ASSERT_TRUE(p.signal(sig)) << "vorpane ended (status " << p.status << ") before the stop";
    const int status = p.wait(10000ms);
    server.thaw();
    EXPECT_EQ(status, 0) << p.err();
    EXPECT_EQ(p.err(), "");
    EXPECT_EQ(log_problem(slurp(log), true), "");
    EXPECT_FALSE(std::filesystem::exists(shot));
    std::filesystem::remove(log);
  }
}

// A stop while the screenshot streams into its new file, held there by a
// server that stopped answering: the run ends at once, without the file.
TEST_F(AppThreads, AStopInTheMiddleOfAScreenshotLeavesNoFileBehind) {
  const std::string folder = dir.path("shots"), shot = folder + "/big.png", log = dir.path("big.csv");
  std::filesystem::create_directory(folder);
  bx_host::XvfbServer server;
  ASSERT_FALSE(server.name.empty()) << server.why_not;
  Proc p;
  // The largest window: its bands take long enough to be caught at.
  spawn_on(p, dir, server.name, {"--geometry", "7680x4320", "--logging", log, "--screenshot", shot});
  auto names = [&folder] {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(folder)) v.push_back(e.path().filename());
    return v;
  };
  // The file in progress as vorpane holds it open: where the file system
  // offers unnamed files it has no name in the folder until complete.
  const std::string held = std::filesystem::canonical(folder).string() + "/";
  auto writing = [&p, &held] {
    std::error_code ec;
    std::filesystem::directory_iterator it("/proc/" + std::to_string(p.pid) + "/fd", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code gone;
      if (std::filesystem::read_symlink(it->path(), gone).string().rfind(held, 0) == 0) return true;
    }
    return false;
  };
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!writing() && p.running() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(1ms);
  server.freeze();
  ASSERT_TRUE(writing()) << "no file in progress seen; " << p.err();
  const std::vector<std::string> seen = names();
  EXPECT_TRUE(seen.empty() || (seen.size() == 1 && seen[0].rfind(".big.png.", 0) == 0)) << seen.size();
  ASSERT_TRUE(p.signal(SIGTERM)) << "vorpane ended (status " << p.status << ") before the stop";
  const int status = p.wait(10000ms);
  server.thaw();
  EXPECT_EQ(status, 0) << p.err();
  EXPECT_EQ(p.err(), "");
  EXPECT_EQ(names(), std::vector<std::string>{});
  EXPECT_EQ(log_problem(slurp(log), true), "");
}

TEST_F(AppThreads, ScreensOfFewBitsGiveTheirPixelsOrARefusal) {
  for (int depth : {8, 16}) {
    SCOPED_TRACE(depth);
    bx_host::XvfbServer server("1280x1024x" + std::to_string(depth));
    ASSERT_FALSE(server.name.empty()) << server.why_not;
    const std::string shot = dir.path("depth" + std::to_string(depth) + ".png");
    Proc p;
    spawn_on(p, dir, server.name, {"--screenshot", shot});
    const int status = p.wait();
    ASSERT_TRUE(status == 0 || status == 1) << "status " << status << "; " << p.err();
    if (status == 0) {
      EXPECT_EQ(p.err(), "screenshot written to " + shot + "\n");
      // White and the dark text colour exist exactly at both depths.
      expect_window_screenshot(shot, 960, 680, {255, 255, 255});
    } else {
      EXPECT_EQ(p.err().rfind("error: ", 0), 0u) << p.err();
      EXPECT_FALSE(std::filesystem::exists(shot));
    }
  }
}

// The screenshot's memory does not grow with the window: the largest window
// is written within an address space that one copy of its image (100 MB)
// would overrun. On a server without a window manager, which would shrink
// the window to the screen.
TEST_F(App, TheLargestScreenshotIsWrittenWithinASmallAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit";
#else
  constexpr long kAddressSpace = 64L << 20;  // about three times what the program needs at any size
  bx_host::XvfbServer x;
  ASSERT_FALSE(x.name.empty()) << x.why_not;
  const std::string shot = dir.path("big.png"), log = dir.path("log.csv");
  Proc p;
  spawn_on(p, dir, x.name, {"--geometry", "7680x4320", "--logging", log, "--screenshot", shot},
           {"prlimit", "--as=" + std::to_string(kAddressSpace), "--"});
  ASSERT_EQ(p.wait(), 0) << p.err();
  EXPECT_EQ(p.err(), "screenshot written to " + shot + "\n");
  DecodedPng png;
  ASSERT_EQ(decode_png(slurp(shot), png), "");
  EXPECT_EQ(png.width, 7680u);
  EXPECT_EQ(png.height, 4320u);
  EXPECT_EQ(count_of(slurp(log), ",shutdown,"), 1);
#endif
}

// A background thread that cannot be had (its 1 GB stack does not fit the
// address space) ends the run as a failure with its reason and the log's
// shutdown row, instead of an abort.
TEST_F(App, NoRoomForTheBackgroundThreadEndsWithItsReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit";
#else
  bx_host::XvfbServer x;
  ASSERT_FALSE(x.name.empty()) << x.why_not;
  const std::string shot = dir.path("shot.png"), log = dir.path("log.csv");
  Proc p;
  spawn_on(p, dir, x.name, {"--logging", log, "--screenshot", shot},
           {"prlimit", "--stack=" + std::to_string(1L << 30), "--as=" + std::to_string(256L << 20), "--"});
  ASSERT_EQ(p.wait(), 1) << p.err();
  EXPECT_EQ(p.err(), "error: cannot start the background thread: Resource temporarily unavailable\n");
  EXPECT_FALSE(std::filesystem::exists(shot));
  const std::string rows = slurp(log);
  EXPECT_EQ(count_of(rows, ",shutdown,"), 1) << rows;
  EXPECT_EQ(count_of(rows, ",sample,"), 0) << rows;
#endif
}

// Out of descriptors the sampler can read no stat file: that is no system
// without kernel threads. Four are the standard streams and the display's
// connection, the fifth the directory's.
TEST_F(App, TooFewDescriptorsToReadProcAreNoEmptySystem) {
  Proc p;
  start(p, {}, {}, {}, {"prlimit", "--nofile=5"});
  const Window w = shown_window(p);
  ASSERT_NE(w, 0u) << p.err();
  const Look plain = look_of(nullptr);
  const Image status = label_line(plain, kStatusBox, "vorpane: cannot read /proc");
  EXPECT_TRUE(eventually([&] { return shows(w, status); })) << unlike(w, status) << "; console: " << p.out();
  settled(w);
  EXPECT_EQ(unlike(w, rows_view(plain, {}, 0)), "") << "rows";
  EXPECT_EQ(unlike(w, label_line(plain, kSummaryBox, "")), "") << "summary";
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.out(), "");
  EXPECT_EQ(p.err(), "");
}
