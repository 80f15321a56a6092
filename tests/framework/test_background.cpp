// The background thread's schedule and the process-wide guards, without a
// display. Whatever changes process state (descriptors, signals, the log,
// the thread) runs in a child process.
#include <gtest/gtest.h>

#ifdef _WIN32
// Before the Xlib names, which some of its headers use otherwise.
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "background.h"
#include "returns_within.h"
#include "screenshot.h"
#include "scratch_dir.h"
#include "small_tmpfs.h"
#include "std_streams.h"
#include "wake_wait.h"

#ifdef _WIN32
#include <csignal>
#include <cstdlib>

#include "self_case_win32.h"
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "send_signal.h"
#endif

TEST(LogSchedule, MissedRowsAreNotMadeUp) {
  struct Case {
    double next, elapsed, interval, want;
  };
  const Case cases[] = {
      {5, 5, 5, 10},    // on time
      {5, 5.3, 5, 10},  // a little late: the schedule holds
      {10, 15, 5, 20},  // exactly one interval late: next one interval on
      {10, 18, 5, 23},  // stopped 12 s: restarts from the resumption
      {0.5, 0.5, 0.5, 1.0}, {1.0, 7.25, 0.5, 7.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.next) + " at " + std::to_string(c.elapsed));
    EXPECT_DOUBLE_EQ(bx_next_log_time(c.next, c.elapsed, c.interval), c.want);
  }

  // Interval 5, the process stopped from 6 s to 18 s: rows at 0, 5, then one
  // at the resumption and the next 5 s later.
  std::vector<double> rows = {0};
  double next = 5;
  for (double t : {5.0, 18.0, 19.0, 23.0}) {
    if (t < next) continue;
    rows.push_back(t);
    next = bx_next_log_time(next, t, 5);
  }
  EXPECT_EQ(rows, (std::vector<double>{0, 5, 18, 23}));
}

// A deadline is a time point from the thread's start, rounded up so that a
// wait until it never ends before the row is due; rows keep their times in
// a run longer than the longest single wait (24.8 days), and an endless
// interval is a deadline far away, not an overflow.
TEST(LogSchedule, DeadlinesAreRoundedUpAndKeepTheirTimeFarIntoARun) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  const auto after = [start](double s) { return (bx_time_after(start, s) - start).count(); };
  EXPECT_EQ(after(0.0300000005), (30ms + 1ns).count());  // half a nanosecond more: rounded up
  EXPECT_EQ(after(2.0), std::chrono::nanoseconds(2s).count());
  EXPECT_EQ(after(3000000.5), std::chrono::nanoseconds(3000000500ms).count());  // 34.7 days
  EXPECT_EQ(after(1.0 / 0.0), std::chrono::nanoseconds(1000000000s).count());
  EXPECT_EQ(after(0.0), 0);
  EXPECT_EQ(after(-1.0), 0);
}

TEST(LogSchedule, WaitsForTheEarlierPendingDeadline) {
  struct Case {
    bool logging;
    double next;
    bool screenshot;
    double elapsed, want;
  };
  const Case cases[] = {
      {true, 5, false, 1.5, 3.5},  {true, 0.5, true, 0.25, 0.25},  // the row comes before the screenshot
      {true, 5, true, 0.5, 1.5},                                   // the screenshot comes first
      {false, 0, true, 2.5, -0.5},                                 // overdue
      {true, 5, false, 6, -1},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(bx_wait_seconds(c.logging, c.next, c.screenshot, c.elapsed), c.want);
  }
  // Nothing scheduled: only a stop ends the wait.
  EXPECT_TRUE(std::isinf(bx_wait_seconds(false, 0, false, 2.5)));
  EXPECT_TRUE(std::isinf(bx_wait_seconds(false, 7, false, 10)));
}

#ifndef _WIN32

namespace {

struct Child {
  pid_t pid = -1;
  std::string err_path;  // the child's standard error
};

// Runs `body` in a child process, standard error into a file; the child
// ends with body's result, without exit handlers.
Child start_child(const ScratchDir& dir, const std::function<int()>& body) {
  Child c;
  c.err_path = dir.path("stderr-" + std::to_string(getpid()));
  std::fflush(nullptr);
  c.pid = fork();
  if (c.pid == 0) {
    int fd = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    std::_Exit(body());
  }
  return c;
}

// The wait status, or -1 when the child has not ended within `seconds`
// (it is killed then).
int wait_child(const Child& c, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(c.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      bx_host::send_signal(c.pid, SIGKILL);
      waitpid(c.pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

std::string describe(int status) {
  if (status == -1) return "still running";
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

std::string exit_of(int code) { return "exit " + std::to_string(code); }

// Ticks of CPU time the process has used (utime + stime).
long long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) stime = std::stoll(field);
  }
  return utime + stime;
}

[[noreturn]] void idle_forever() {
  for (;;) pause();
}

}  // namespace

TEST(StdStreams, ClosedDescriptorsGetTheNullDevice) {
  struct Case {
    std::vector<int> closed;
  };
  const Case cases[] = {{{0, 1, 2}}, {{1}}, {{0, 2}}, {{}}};
  ScratchDir dir("streams");
  struct stat null_dev;
  ASSERT_EQ(stat("/dev/null", &null_dev), 0);
  for (const Case& c : cases) {
    std::string name;
    for (int fd : c.closed) name += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + name);
    // Exit codes: 0 all well, 10 + fd a closed one not on the null device,
    // 20 + fd one with the wrong access mode, 30 + fd an open one replaced,
    // 40 a new descriptor below 3.
    Child child = start_child(dir, [&c, &null_dev] {
      struct stat before[3];
      for (int fd = 0; fd <= 2; ++fd) fstat(fd, &before[fd]);
      for (int fd : c.closed) close(fd);
      bx_guard_std_streams();
      for (int fd = 0; fd <= 2; ++fd) {
        struct stat now;
        if (fstat(fd, &now) != 0) return 10 + fd;
        const bool was_closed = std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
        if (was_closed) {
          if (!S_ISCHR(now.st_mode) || now.st_rdev != null_dev.st_rdev) return 10 + fd;
          const int mode = fcntl(fd, F_GETFL) & O_ACCMODE;
          if (mode != (fd == 0 ? O_RDONLY : O_WRONLY)) return 20 + fd;
        } else if (now.st_dev != before[fd].st_dev || now.st_ino != before[fd].st_ino) {
          return 30 + fd;
        }
      }
      // What opens next (the display connection, a log) stays clear of them.
      if (open("/dev/null", O_RDONLY) < 3) return 40;
      return 0;
    });
    EXPECT_EQ(describe(wait_child(child, 10)), exit_of(0));
  }
}

TEST(StdStreams, AClosedPipeOnStandardOutputIsNotFatal) {
  ScratchDir dir("pipe");
  // As `vorpane | head -1` once head has gone.
  Child child = start_child(dir, [] {
    bx_guard_std_streams();
    int p[2];
    if (pipe(p) != 0) return 3;
    close(p[0]);
    dup2(p[1], 1);
    close(p[1]);
    std::printf("PID THREAD %%CPU\n");
    if (std::fflush(stdout) == 0) return 4;  // the write must fail, quietly
    const char row[] = "1 x 0.0\n";
    if (write(1, row, sizeof row - 1) != -1 || errno != EPIPE) return 5;
    return 0;
  });
  EXPECT_EQ(describe(wait_child(child, 10)), exit_of(0));
}

TEST(BackgroundThread, WithNothingToDoItSleepsUntilAStop) {
  ScratchDir dir("idle");
  Child child = start_child(dir, []() -> int {
    g_opts = BxOptions{};
    bx_start_common(nullptr, 0);
    idle_forever();
  });
  // Past the screenshot time, where a thread without a deadline would spin.
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  const long long ticks = cpu_ticks(child.pid);
  ASSERT_TRUE(bx_host::send_signal(child.pid, SIGTERM)) << "the child could not be sent SIGTERM";
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(describe(wait_child(child, 10)), exit_of(0));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 5.0)
      << "the stop did not end the wait";
  EXPECT_LT(ticks, 30) << "the thread kept the CPU busy";
  EXPECT_EQ(slurp(child.err_path), "");
}

// The screenshot is not taken before the application marks its window
// ready: past the limit it fails, and a stop during the wait is answered.
// (The mark given is covered by the program's own screenshot cases.)
TEST(BackgroundThread, TheScreenshotWaitsForTheWindowToBeReady) {
  struct Case {
    const char* how;
    double limit;
    bool stop;  // a stop signal once the screenshot is due
    std::string status, err;
  };
  const Case cases[] = {
      {"never ready", 0.25, false, exit_of(1), "error: the window was not ready for the screenshot within 0.25 s\n"},
      {"stopped while waiting", 60, true, exit_of(0), ""},
  };
  ScratchDir dir("ready");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string shot = dir.path("shot.png");
    Child child = start_child(dir, [&c, &shot]() -> int {
      g_opts = BxOptions{};
      g_opts.screenshot = shot;
      bx_screenshot_ready_limit() = c.limit;
      const auto started = std::chrono::steady_clock::now();
      bx_start_common(nullptr, 0);  // no display: a screenshot taken would crash
      if (!c.stop) idle_forever();
      std::this_thread::sleep_until(started + std::chrono::duration<double>(kBxSettleSeconds + 0.5));
      raise(SIGTERM);
      idle_forever();
    });
    EXPECT_EQ(describe(wait_child(child, 10)), c.status);
    EXPECT_EQ(slurp(child.err_path), c.err);
    EXPECT_FALSE(std::filesystem::exists(shot));
  }
}

TEST(BackgroundThread, TheTerminalGoingAwayIsAStopUnlessIgnoredAtStart) {
  struct Case {
    const char* how;
    bool ignored_at_start;  // as nohup starts a program
    int status;             // 0: stopped by the thread; 5: lived on; 6: took it as a stop
    const char* last_event;
  };
  const Case cases[] = {{"plain", false, 0, "shutdown"}, {"under nohup", true, 5, "sample"}};
  ScratchDir dir("hup");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string log = dir.path(std::string(c.ignored_at_start ? "nohup" : "plain") + ".csv");
    Child child = start_child(dir, [&c, &log]() -> int {
      if (c.ignored_at_start) std::signal(SIGHUP, SIG_IGN);
      g_opts = BxOptions{};
      g_opts.logging = log;
      g_opts.interval = 60;
      bx_start_common(nullptr, 0);
      raise(SIGHUP);                            // any handler has run when raise returns
      if (!c.ignored_at_start) idle_forever();  // the thread ends the process
      if (g_bx_stop.load()) return 6;
      // Lives on: the thread writes its first row, however slow the machine.
      const auto lines = [&log] {
        const std::string text = slurp(log);
        return std::count(text.begin(), text.end(), '\n');
      };
      for (int i = 0; i < 500 && lines() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return 5;
    });
    EXPECT_EQ(describe(wait_child(child, 10)), exit_of(c.status));
    const std::string text = slurp(log);
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 3 - (c.status != 0)) << text;
    EXPECT_NE(text.find(std::string(",vorpane,") + c.last_event + ","), std::string::npos) << text;
  }
}

TEST(LogFailure, IsReportedOnceAndEndsWithStatusOne) {
  SmallTmpfs disk(64);
  if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  const std::string log = disk.path("log.csv");
  BxCsvLogger probe;
  probe.columns = kBxLogColumns;
  // The header's page of the file is full, so every row needs a page more.
  std::string head = probe.header() + "\n";
  head += std::string(4096 - head.size() - 1, '#') + "\n";
  spit(log, head);
  disk.fill();

  struct Case {
    const char* how;
    std::function<int()> body;
  };
  const Case cases[] = {
      {"stop signal while sampling",
       [log]() -> int {
         g_opts = BxOptions{};
         g_opts.logging = log;
         g_opts.interval = 0.05;
         bx_start_common(nullptr, 0);
         std::this_thread::sleep_for(std::chrono::milliseconds(400));  // several rows
         raise(SIGTERM);
         idle_forever();
       }},
      {"window closed",
       [log]() -> int {
         std::string err;
         if (!g_logger.open(log, kBxAppName, kBxLogColumns, err)) return 7;
         bx_close_logger();
         bx_close_logger();
         if (bx_exit_status(2) != 2) return 8;
         return bx_exit_status(0);
       }},
  };
  ScratchDir dir("logfail");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Child child = start_child(dir, c.body);
    EXPECT_EQ(describe(wait_child(child, 10)), exit_of(1));
    EXPECT_EQ(slurp(child.err_path), "error: cannot write logging file " + log + ": No space left on device\n");
  }
  EXPECT_EQ(slurp(log), head);

  // With room the same ends are clean.
  std::filesystem::remove(disk.path(".filler"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + ", with room");
    Child child = start_child(dir, c.body);
    EXPECT_EQ(describe(wait_child(child, 10)), exit_of(0));
    EXPECT_EQ(slurp(child.err_path), "");
  }
}

#endif  // !_WIN32

#ifdef _WIN32

namespace {

// What Windows does once a handler of the event has returned: the console's
// close, log-off and shut-down end the process (here with status 7); after
// Ctrl+C and Ctrl+Break it lives on.
bool ends_when_handled(DWORD event) {
  return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

// The event a program can raise on its own console under Wine (which has no
// Ctrl+Break to raise); the others come from the console's window or the
// session, so for them the child calls the handler itself.
bool raised_by_console(DWORD event) { return event == CTRL_C_EVENT; }

constexpr const char* kChildVar = "BX_CONSOLE_EVENT_CHILD";  // "event log-path"

}  // namespace

// The child side of ConsoleEvents: a logging run that gets one event.
TEST(ConsoleEventChild, Run) {
  const char* spec = std::getenv(kChildVar);
  if (!spec) GTEST_SKIP() << "started by ConsoleEvents only";
  char* rest = nullptr;
  const DWORD event = std::strtoul(spec, &rest, 10);
  g_opts = BxOptions{};
  g_opts.logging = rest + 1;
  g_opts.interval = 60;
  if (bx_console_event(event)) ExitProcess(9);  // no handler yet: left to Windows
  bx_start_common(nullptr, 0);
  if (raised_by_console(event)) {
    // Through the console, to the handler Windows calls on its own thread.
    // The C library turns Ctrl+C into SIGINT as well: back to its default,
    // so that only the installed handler can make the stop.
    std::signal(SIGINT, SIG_DFL);
    if (!GenerateConsoleCtrlEvent(event, 0)) ExitProcess(10);
  } else {
    if (!bx_console_event(event)) ExitProcess(8);
    if (ends_when_handled(event)) ExitProcess(7);
  }
  Sleep(INFINITE);  // the thread ends the process
}

TEST(ConsoleEvents, EndTheRunAsAStopWithTheShutdownRow) {
  const DWORD events[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT};
  ScratchDir dir("console");
  for (DWORD event : events) {
    SCOPED_TRACE(event);
    const std::string log = dir.path("event" + std::to_string(event) + ".csv");
    // A console of its own, so that its Ctrl+C reaches no other process.
    const DWORD status =
        run_self_case("ConsoleEventChild.Run", kChildVar, std::to_string(event) + " " + log, CREATE_NO_WINDOW, 20000);
    EXPECT_EQ(status, 0u);
    const std::string text = slurp(log);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;  // header, sample, shutdown
    EXPECT_NE(text.find(",vorpane,shutdown,,,,"), std::string::npos) << text;
  }
}

#endif  // _WIN32
