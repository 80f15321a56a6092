// vorpane: the start-up order and the event loop. What the window shows and
// what its widgets do lives in app.cpp.
#include <cstdio>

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

constexpr long kInputMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;

// The program, with its arguments as UTF-8.
int run(int argc, char** argv) {
  bx_guard_std_streams();
  XInitThreads();
  switch (bx_options_parse(argc, argv, kBxAppName, kAppVersion, kAppUsage, {}, kBxLogColumns, g_opts)) {
    case kBxParseAnswered:
      return 0;
    case kBxParseError:
      return 2;
    default:
      break;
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

  XStoreName(g_display, g_window, kWindowTitle);
  XSelectInput(g_display, g_window, kInputMask);
  Atom wm_delete = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(g_display, g_window, &wm_delete, 1);
  XMapWindow(g_display, g_window);
  g_gc = BXXDefaultGC(g_display, BXXDefaultScreen(g_display));

  app_build_widgets();
  do_refresh();

  for (;;) {
    XEvent ev;
    XNextEvent(g_display, &ev);
    switch (ev.type) {
      case KeyPress:
        if (app_key_press(ev.xkey)) draw_all();
        break;
      case ButtonPress:
        if (app_button_press(ev.xbutton)) draw_all();
        break;
      case ButtonRelease:
        if (app_button_release(ev.xbutton)) draw_all();
        break;
      case Expose:
        app_expose(ev.xexpose);
        break;
      case ConfigureNotify:
        app_configure(ev.xconfigure);
        break;
      case ClientMessage:
        if (static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
          if (bx_common_running()) {
            // The background thread may be about to take the screenshot:
            // closing the display under it would free what it uses. Holding
            // the display lock keeps it out; the process end closes the
            // connection.
            XLockDisplay(g_display);
          } else {
            XCloseDisplay(g_display);
            g_display = nullptr;
          }
          bx_close_logger();
          return bx_exit_status(0);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace

#ifdef _WIN32
// Windows hands the command line over as UTF-16; the parser takes UTF-8, the
// same bytes as on Linux.
int wmain(int argc, wchar_t** wargv) { return bx_run_with_utf8_args(argc, wargv, run); }
#else
int main(int argc, char** argv) { return run(argc, argv); }
#endif
