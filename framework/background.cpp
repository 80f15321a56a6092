#include "background.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <thread>

#include "screenshot.h"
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

constexpr double kReadyStepSeconds = 0.05;

std::atomic<bool> g_thread_started{false};
bool g_log_failure_reported = false;  // guarded by g_log_mu

void on_stop_signal(int) {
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
void print_error(const std::string& message) {
  std::fputs("error: ", stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
}

// Under g_log_mu: the first write failure of the log, once per process.
void report_log_failure() {
  if (!g_logger.failed() || g_log_failure_reported) return;
  g_log_failure_reported = true;
  print_error(g_logger.write_error);
}

[[noreturn]] void end_now(int status) {
  bx_close_logger();
  std::_Exit(bx_exit_status(status));
}

void log_sample() {
  // Read before locking: the log's lock must never wait on a file.
  std::vector<std::string> values = bx_log_values();
  std::lock_guard<std::mutex> lock(g_log_mu);
  g_logger.log(values, "sample");
  report_log_failure();
}

[[noreturn]] void take_screenshot(Display* display, Window window) {
  std::string err;
  // Holds the display lock while the pixels stream band by band into the
  // file: only a band is ever in memory, and the program ends right after.
  if (bx_screenshot_window(display, window, 0, 0, g_opts.screenshot, err)) {
    if (g_opts.verbosity >= 0) std::fprintf(stderr, "screenshot written to %s\n", g_opts.screenshot.c_str());
    end_now(0);
  }
  print_error(err);
  end_now(1);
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

double bx_wait_seconds(bool logging, double next, bool screenshot, double elapsed) {
  double deadline = HUGE_VAL;
  if (logging) deadline = next;
  if (screenshot && kBxSettleSeconds < deadline) deadline = kBxSettleSeconds;
  return deadline - elapsed;
}

void bx_start_common(Display* display, Window window) {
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
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    double elapsed = static_cast<double>(ms) / 1000.0;
    if (screenshot && elapsed >= kBxSettleSeconds) {
      // The wait for the window's first content is cut into short steps: a
      // stop between them is answered, and a row due is written.
      if (bx_screenshot_wait_ready(kReadyStepSeconds)) take_screenshot(display, window);
      const double limit = bx_screenshot_ready_limit();
      if (elapsed >= kBxSettleSeconds + limit) {
        print_error(bx_screenshot_not_ready_text(limit));
        end_now(1);
      }
    }
    if (logging && elapsed >= next) {
      log_sample();
      next = bx_next_log_time(next, elapsed, g_opts.interval);
    }
    double wait = bx_wait_seconds(logging, next, screenshot, elapsed);
    if (wait <= 0) continue;
    bx_wait_readable(g_bx_wait[0], wait);
  }
}

}  // namespace

// Nothing may leave the thread: an exception there would abort the process
// without the log's shutdown row.
void bx_common_thread(Display* display, Window window) {
  try {
    common_loop(display, window);
  } catch (const std::bad_alloc&) {
    print_error("out of memory");
  } catch (const std::exception& e) {
    print_error(e.what());
  }
  end_now(1);
}
