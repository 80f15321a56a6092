// The machinery that runs next to the window with --logging or --screenshot:
// wake-up pipe, CSV log, stop signals and one detached background thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bx_xlib.h"
#include "csv_logger.h"
#include "options.h"

extern BxOptions g_opts;          // the application's parsed command line
extern std::atomic<int> g_bx_stop;
extern int g_bx_wait[2];          // read end, write end; -1 without a pipe
extern std::mutex g_log_mu;
extern BxCsvLogger g_logger;

// The application's log columns and the name written into every row.
extern const char* const kBxAppName;
extern const std::vector<std::string> kBxLogColumns;

void bx_start_common(Display* display, Window window);
// True once bx_start_common has started the background thread.
bool bx_common_running();
[[noreturn]] void bx_common_thread(Display* display, Window window);

// The four system-wide CPU counters of the "cpu" line of `path`.
std::vector<std::string> bx_log_values_from(const char* path);
std::vector<std::string> bx_log_values();  // of /proc/stat
void bx_close_logger();
