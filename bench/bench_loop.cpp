// The background thread's log rows as vorpane makes them, without a window:
// bench_loop ROWS INTERVAL FILE starts the framework's machinery with
// --logging FILE --interval INTERVAL and stops it (SIGTERM) half an interval
// after the time of its last of ROWS sample rows, with vorpane's own log
// values (vorpane_app). Beside bench_floor_log, which writes as many, it
// shows what a row costs.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "background.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: bench_loop ROWS INTERVAL FILE\n", stderr);
    return 2;
  }
  const long long rows = std::atoll(argv[1]);
  g_opts.interval = std::atof(argv[2]);
  g_opts.logging = argv[3];
  std::remove(argv[3]);
  bx_start_common(nullptr, 0);
  // One sleep: watching the file would cost this side alone.
  std::this_thread::sleep_for(std::chrono::duration<double>((static_cast<double>(rows) - 0.5) * g_opts.interval));
  std::raise(SIGTERM);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the thread ends the process
}
