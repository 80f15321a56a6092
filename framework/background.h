// The machinery that runs next to the window with --logging or --screenshot:
// wake-up pipe, CSV log, stop signals and one detached background thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app_contract.h"
#include "bx_xlib.h"
#include "csv_logger.h"

extern std::atomic<int> g_bx_stop;
extern int g_bx_wait[2];  // read end, write end; -1 without a pipe
extern std::mutex g_log_mu;
extern BxCsvLogger g_logger;

void bx_start_common(Display* display, Window window);
// True once bx_start_common has started the background thread.
bool bx_common_running();
// The background thread: the log's rows and the stop. It never touches the
// display; at the screenshot's time it starts the thread that takes it.
[[noreturn]] void bx_common_thread(Display* display, Window window);

// Closes the log once; a write failure of the log is then reported once.
void bx_close_logger();

// The status the process ends with: 1 in place of 0 once a log write
// failed, else `status`.
int bx_exit_status(int status);

// The time of the log row after one written at `elapsed` that was due at
// `next`: one interval on, or one interval after `elapsed` when the rows in
// between were missed (the process was stopped); those are not made up.
double bx_next_log_time(double next, double elapsed, double interval);
// The time since the start of the background thread's next deadline: the
// next log row or the screenshot, whichever is pending and earlier; infinite
// when neither is.
double bx_deadline_seconds(bool logging, double next, bool screenshot);
// Seconds the background thread may sleep at `elapsed`: until the next log
// row and the screenshot, whichever is pending and earlier; infinite when
// neither is (only a stop can end the wait).
double bx_wait_seconds(bool logging, double next, bool screenshot, double elapsed);
