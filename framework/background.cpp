#include "background.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <new>
#include <string>
#include <thread>

#include "screenshot.h"
#include "utf8_io.h"
#include "wake_wait.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

std::atomic<int> g_bx_stop{0};
int g_bx_wait[2] = {-1, -1};
std::mutex g_log_mu;
BxCsvLogger g_logger;

namespace {

std::atomic<bool> g_thread_started{false};
bool g_log_failure_reported = false;  // guarded by g_log_mu

void on_stop_signal(int) {
  g_bx_stop.store(1);
  bx_wake(g_bx_wait[1]);
}

void install_stop_handlers() {
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
#ifdef _WIN32
  bx_install_console_stop(on_stop_signal);
#else
  // The terminal going away ends the run as a stop does, unless the program
  // was started to outlive it (nohup leaves SIGHUP ignored).
  struct sigaction hup {};
  if (sigaction(SIGHUP, nullptr, &hup) == 0 && hup.sa_handler != SIG_IGN) std::signal(SIGHUP, on_stop_signal);
#endif
}

// "error: " and the message on standard error, whole: a log's first line
// that it quotes may hold a NUL byte.
void print_error(const std::string& message) { bx_write_text(stderr, "error: " + message + "\n"); }

// Under g_log_mu: the first write failure of the log, once per process.
void report_log_failure() {
  if (!g_logger.failed() || g_log_failure_reported) return;
  g_log_failure_reported = true;
  print_error(g_logger.write_error);
}

std::atomic<bool> g_ending{false};

// Makes this thread the one that ends the process: the screenshot's and the
// loop's (a stop) may meet, and only the first reports and ends; a later one
// waits for that end.
void claim_end() {
  if (!g_ending.exchange(true)) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// Ends the process at once, its end claimed: no screenshot left half done,
// the log's shutdown row.
[[noreturn]] void finish(int status) {
  bx_screenshot_abandon();
  bx_close_logger();
  std::_Exit(bx_exit_status(status));
}

[[noreturn]] void end_now(int status) {
  claim_end();
  finish(status);
}

void log_sample() {
  // Read before locking: the log's lock must never wait on a file.
  std::vector<std::string> values = bx_log_values();
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(values, "sample");
  report_log_failure();
}

// Runs the body of one of the machinery's threads. Nothing may leave it: an
// exception there would abort the process without the log's shutdown row.
[[noreturn]] void guarded(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
  } catch (const std::exception& e) {
    print_error(e.what());
  }
  end_now(1);
}

[[noreturn]] void take_screenshot(Display* display, Window window) {
  // The window is worth capturing once the application has drawn its first
  // content.
  const double limit = bx_screenshot_ready_limit();
  if (!bx_screenshot_wait_ready(limit)) {
    claim_end();
    print_error(bx_screenshot_not_ready_text(limit));
    finish(1);
  }
  std::string err;
  // Holds the display lock while the pixels stream band by band into the
  // file: only a band is ever in memory, and the program ends right after.
  const bool written = bx_screenshot_window(display, window, 0, 0, g_opts.screenshot, err);
  claim_end();
  if (!written) {
    print_error(err);
    finish(1);
  }
  if (g_opts.verbosity >= 0) bx_write_text(stderr, "screenshot written to " + g_opts.screenshot + "\n");
  finish(0);
}

// The screenshot on a thread of its own, which ends the process when it is
// written or has failed: an X server that stops answering holds that thread
// in Xlib, while the log's rows and the stop go on without the display.
void start_screenshot(Display* display, Window window) {
  try {
    std::thread(guarded, [display, window] { take_screenshot(display, window); }).detach();
  } catch (const std::exception& e) {  // no memory or no thread left for it
    print_error(std::string("cannot start the screenshot thread: ") + e.what());
    end_now(1);
  }
}

}  // namespace

void bx_close_logger() {
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.close();
  report_log_failure();
}

int bx_exit_status(int status) {
  if (status != 0) return status;
  std::lock_guard<std::mutex> lock(g_log_mu);
  return g_logger.failed() ? 1 : 0;
}

double bx_next_log_time(double next, double elapsed, double interval) {
  next += interval;
  if (!(next > elapsed)) next = elapsed + interval;
  return next;
}

double bx_deadline_seconds(bool logging, double next, bool screenshot) {
  double deadline = HUGE_VAL;
  if (logging) deadline = next;
  if (screenshot && kBxSettleSeconds < deadline) deadline = kBxSettleSeconds;
  return deadline;
}

double bx_wait_seconds(bool logging, double next, bool screenshot, double elapsed) {
  return bx_deadline_seconds(logging, next, screenshot) - elapsed;
}

void bx_start_common(Display* display, Window window) {
#ifndef _WIN32
  // A file-size limit (ulimit -f) fails the write that would pass it, as a
  // full disk does, instead of killing the program in the middle of a row.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  bx_make_wake_pipe(g_bx_wait);
  if (!g_opts.logging.empty()) {
    std::string err;
    if (!g_logger.open(g_opts.logging, kBxAppName, kBxLogColumns, err)) {
      print_error(err);
      std::exit(2);
    }
    std::atexit(bx_close_logger);
  }
  install_stop_handlers();
  try {
    std::thread(bx_common_thread, display, window).detach();
  } catch (const std::exception& e) {  // no memory or no thread left for it
    print_error(std::string("cannot start the background thread: ") + e.what());
    end_now(1);
  }
  g_thread_started.store(true);
}

bool bx_common_running() { return g_thread_started.load(); }

namespace {

void common_loop(Display* display, Window window) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const bool logging = !g_opts.logging.empty();
  bool screenshot = !g_opts.screenshot.empty();
  double next = 0;
  if (logging) {
    log_sample();
    next = g_opts.interval;
  }
  // Every time is measured from `start` to the nanosecond and every
  // deadline rounded up to it: a wait ends at or after what it waited for,
  // never a little before, to be followed by another until the clock turns.
  auto due = [start](double seconds) { return bx_time_after(start, seconds); };
  for (;;) {
    if (g_bx_stop.load()) end_now(0);
    const auto now = clock::now();
    const double elapsed = std::chrono::duration<double>(now - start).count();
    if (screenshot && now >= due(kBxSettleSeconds)) {
      start_screenshot(display, window);
      screenshot = false;
      // The screenshot comes before a row due at the same time.
      if (logging && now >= due(next)) next = bx_next_log_time(next, elapsed, g_opts.interval);
    }
    if (logging && now >= due(next)) {
      log_sample();
      next = bx_next_log_time(next, elapsed, g_opts.interval);
    }
    const double deadline = bx_deadline_seconds(logging, next, screenshot);
    if (std::isinf(deadline))
      bx_wait_readable(g_bx_wait[0], deadline);  // only a stop ends it
    else
      bx_wait_until(g_bx_wait[0], due(deadline));
  }
}

}  // namespace

void bx_common_thread(Display* display, Window window) {
  guarded([display, window] { common_loop(display, window); });
}
