// vorpane: the start-up order and the event loop. What the window shows and
// what its widgets do lives in app.cpp.
#include <cstdio>
#include <exception>
#include <new>

#include "app.h"
#include "app_identity.h"
#include "bx_xlib.h"
#include "background.h"
#include "options.h"
#include "retained_scene.h"
#include "screenshot.h"
#include "std_streams.h"
#include "utf8_io.h"

namespace {

// The program, with its arguments as UTF-8.
int run(int argc, char** argv) {
  bx_guard_std_streams();
  XInitThreads();
  switch (bx_options_parse(argc, argv, kBxAppName, kAppVersion, kAppUsage, {}, kBxLogColumns, g_opts)) {
    case kBxParseAnswered: return 0;
    case kBxParseError: return 2;
    default: break;
  }
  g_theme = g_opts.theme;

  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    std::fprintf(stderr, "vorpane: cannot open display\n");
    return 1;
  }
  app_create_window(g_opts);
  // The screenshot shows what the program drew, also where the window is
  // covered or off the screen.
  bx_screenshot_frame_source() = xf::frame_of;
  if (!g_opts.logging.empty() || !g_opts.screenshot.empty()) bx_start_common(g_display, g_window);

  app_prepare_window(g_opts, argc, argv);
  XMapWindow(g_display, g_window);
  g_gc = BXXDefaultGC(g_display, BXXDefaultScreen(g_display));

  app_build_widgets();
  app_run();

  if (bx_common_running()) {
    // The background thread may be about to take the screenshot: closing
    // the display under it would free what it uses. Holding the display
    // lock keeps it out; the process end closes the connection.
    XLockDisplay(g_display);
  } else {
    XCloseDisplay(g_display);
    g_display = nullptr;
  }
  bx_close_logger();
  return bx_exit_status(0);
}

// No exception leaves main: a failure ends the run with status 1, and the
// exit handlers still write the log's shutdown row.
int run_guarded(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vorpane: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vorpane: %s\n", e.what());
  }
  return 1;
}

}  // namespace

#ifdef _WIN32
// Windows hands the command line over as UTF-16; the parser takes UTF-8, the
// same bytes as on Linux.
int wmain(int argc, wchar_t** wargv) { return bx_run_with_utf8_args(argc, wargv, run_guarded); }
#else
int main(int argc, char** argv) { return run_guarded(argc, argv); }
#endif
