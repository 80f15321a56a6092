// vorpane's state and actions: the six widgets, the refresh and example-data
// actions and what key and button events do. main only orders the start-up
// and runs the event loop, so tests drive all of this on an X server.
#pragma once

#include <cstdio>

#include "bx_xlib.h"
#include "sampler.h"

struct BxOptions;
struct BxTheme;
class GtkButton;
class GtkLabel;
class SStyle_Manager;
class TListView;

extern const BxTheme* g_theme;
extern Display* g_display;
extern Window g_window;
extern GC g_gc;
extern unsigned long g_background;  // the window's background pixel
extern SStyle_Manager* g_styles;
extern GtkLabel* g_title_label;
extern GtkLabel* g_status_label;
extern GtkLabel* g_summary_label;
extern TListView* g_table;
extern GtkButton* g_refresh_button;
extern GtkButton* g_mock_button;

// Where a refresh samples and what stands for its one-second interval; tests
// point it at a forged /proc and skip the wait.
struct AppSource {
  const char* root = kProcRoot;
  kth_pause_fn pause = kth_sleep_interval;
  void* ctx = nullptr;
  kth_now_fn now = nullptr;
};
extern AppSource g_source;
extern std::FILE* g_console;  // the console table; stdout unless a test swaps it
extern Atom g_wm_delete;      // the protocol of the close request

// The window's rectangle for the parsed options on this display.
struct WindowRect {
  int x, y, width, height;
};
WindowRect app_window_rect(const BxOptions& opts, Display* display, int screen);

// The theme's background colour, or white without a theme or a colour.
unsigned long app_background_pixel(Display* display, int screen, const BxTheme* theme);

// Creates the top-level window for `opts` on g_display with g_theme's
// background: sets g_background and g_window. Not mapped yet.
void app_create_window(const BxOptions& opts);

// Whether the window manager running on `root` lists `atom_name` in
// _NET_SUPPORTED.
bool app_wm_supports(Display* display, Window root, const char* atom_name);

// What g_window tells the server and the window manager, before it is
// mapped: title, input mask, close protocol, bit gravity, class, command,
// host, pid, icon, position and size hints, and the fullscreen state where
// the window manager offers it. Sets g_wm_delete.
void app_prepare_window(const BxOptions& opts, int argc, char** argv);

// Registers the two styles and builds the six widgets for g_window on
// g_display; the list has no rows until the first ranking. A second call
// (tests) replaces the widgets of the first.
void app_build_widgets();

void draw_all();
void show_rows(const kth_t* recs, const double* percent, int n, const char* title, const char* summary, bool mock);
void do_refresh();
void do_mock();

// The event handlers: true when the window must be repainted.
bool app_key_press(XKeyEvent& key);  // the event's keysym to app_keysym
bool app_keysym(KeySym keysym);
bool app_button_press(const XButtonEvent& e);
bool app_button_release(const XButtonEvent& e);
// Served from the retained copy where the render mode allows it, else a full
// redraw.
void app_expose(const XExposeEvent& e);
// The window's new size, so that the next Expose knows whether the retained
// copy still fits; counts for the application's window whatever the event
// names, as Expose does.
void app_configure(const XConfigureEvent& e);

// The first refresh, which marks the window ready for a screenshot, then
// the event loop; returns once the window was closed or destroyed. Input queued during a refresh is taken as one batch
// after it: a close ends the loop at once, and each action it asks for runs
// once.
void app_run();
