/*
 * Runs a detached thread beside the window that writes log rows at an interval, takes one
 * screenshot and ends the process on a stop signal. g_opts must be filled before bx_start_common,
 * which makes the wake pipe, opens the log and installs the signal handlers before it starts the
 * thread. A signal sets g_bx_stop and writes a byte to the pipe to cut the thread's wait short.
 * g_log_mu keeps sampling and closing the log apart.
 */
#include "common.h"

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "screenshot.h"
#include "wake_wait.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

BxOptions g_opts;
std::atomic<int> g_bx_stop{0};
int g_bx_wait[2] = {-1, -1};
std::mutex g_log_mu;
BxCsvLogger g_logger;

const char* const kBxAppName = "vorpane";
const std::vector<std::string> kBxLogColumns = {"cpu_user_jiffies", "cpu_system_jiffies",
                                                "cpu_idle_jiffies", "cpu_iowait_jiffies"};

namespace {

std::atomic<bool> g_thread_started{false};

constexpr double kSettleSec = 2.0;

void on_stop_signal(int) {
  // The flag is set before the byte is written, so the woken loop finds it at its next check.
  g_bx_stop.store(1);
  if (g_bx_wait[1] >= 0) {
    const char one = 1;
#ifdef _WIN32
    (void)_write(g_bx_wait[1], &one, 1);
#else
    ssize_t ignored = write(g_bx_wait[1], &one, 1);
    (void)ignored;
#endif
  }
}

[[noreturn]] void end_now(int status) {
  // _Exit runs no atexit handlers, so the log is closed here to get its shutdown row.
  bx_close_logger();
  std::_Exit(status);
}

void log_sample() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(bx_log_values(), "sample");
}

[[noreturn]] void take_screenshot(Display* display, Window window) {
  std::string err;
  XLockDisplay(display);
  bool ok = bx_screenshot_window(display, window, 0, 0, g_opts.screenshot, err);
  XUnlockDisplay(display);
  if (ok) {
    if (g_opts.verbosity >= 0) std::fprintf(stderr, "screenshot written to %s\n", g_opts.screenshot.c_str());
    end_now(0);
  }
  std::fprintf(stderr, "error: %s\n", err.c_str());
  end_now(1);
}

}  // namespace

std::vector<std::string> bx_log_values_from(const char* path) {
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
  if (std::FILE* f = std::fopen(path, "r")) {
    // "cpu 10 2 3 400 5" gives 10, 3, 400 and 5: nice is read only to reach the fields after it.
    // Fields that cannot be read stay 0.
    int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait);
    (void)got;
    std::fclose(f);
  }
  return {std::to_string(user), std::to_string(system), std::to_string(idle), std::to_string(iowait)};
}

std::vector<std::string> bx_log_values() { return bx_log_values_from("/proc/stat"); }

void bx_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
}

void bx_start_common(Display* display, Window window) {
  bx_make_wake_pipe(g_bx_wait);
  if (!g_opts.logging.empty()) {
    std::string err;
    if (!g_logger.open(g_opts.logging, kBxAppName, kBxLogColumns, err)) {
      std::fprintf(stderr, "error: %s\n", err.c_str());
      std::exit(2);
    }
    // Covers an ordinary exit of the program; closing a log that is already closed adds no second
    // shutdown row.
    std::atexit(bx_close_logger);
  }
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
  std::thread(bx_common_thread, display, window).detach();
  g_thread_started.store(true);
}

bool bx_common_running() { return g_thread_started.load(); }

void bx_common_thread(Display* display, Window window) {
  const auto start = std::chrono::steady_clock::now();
  const bool logging = !g_opts.logging.empty();
  const bool screenshot = !g_opts.screenshot.empty();
  double next = 0;
  if (logging) {
    log_sample();
    next = g_opts.interval;
  }
  for (;;) {
    if (g_bx_stop.load()) end_now(0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start).count();
    double elapsed = static_cast<double>(ms) / 1000.0;
    if (screenshot && elapsed >= kSettleSec) take_screenshot(display, window);
    if (logging && elapsed >= next) {
      log_sample();
      next += g_opts.interval;
      // After missed rows the schedule restarts from now: with interval 1, next 3 and elapsed 7.5,
      // the sum 4 is already past, so next becomes 8.5.
      if (!(next > elapsed)) next = elapsed + g_opts.interval;
    }
    double deadline = kSettleSec;
    if (logging) deadline = screenshot && kSettleSec < next ? kSettleSec : next;
    double wait = deadline - elapsed;
    if (wait <= 0) continue;
    bx_wait_readable(g_bx_wait[0], wait);
  }
}
