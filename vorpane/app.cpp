#include "app.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "app_contract.h"
#include "app_identity.h"
#include "background.h"
#include "button.h"
#include "cpu_counters.h"
#include "label.h"
#include "layout.h"
#include "list_view.h"
#include "options.h"
#include "retained_scene.h"
#include "report.h"
#include "screenshot.h"
#include "styles.h"
#include "themes.h"
#include "vorpane_icon.h"

const BxTheme* g_theme = nullptr;
Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;
unsigned long g_background = 0;
SStyle_Manager* g_styles = nullptr;
GtkLabel* g_title_label = nullptr;
GtkLabel* g_status_label = nullptr;
GtkLabel* g_summary_label = nullptr;
TListView* g_table = nullptr;
GtkButton* g_refresh_button = nullptr;
GtkButton* g_mock_button = nullptr;
AppSource g_source;
Atom g_wm_delete = 0;

// What the application hands the framework (app_contract.h).
BxOptions g_opts;
const char* const kBxAppName = kAppName;
const std::vector<std::string> kBxLogColumns(std::begin(kAppLogColumns), std::end(kAppLogColumns));
std::vector<std::string> bx_log_values() {
  const CpuCounters c = cpu_counters_from(kProcStat);
  return bx_log_row(kAppLogColumns, std::to_string(c.user), std::to_string(c.system), std::to_string(c.idle),
                    std::to_string(c.iowait));
}
std::FILE* g_console = stdout;

namespace {

constexpr const char* kFontName = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* kTitleText = "vorpane -- top kernel threads by CPU (children of kthreadd)";
constexpr const char* kFirstStatusText = "sampling kernel threads...";
constexpr int kStyleRadius = 6;
constexpr int kStyleBorderWidth = 1;
// StructureNotifyMask brings the ConfigureNotify and DestroyNotify that app_event handles.
// ClientMessage, which carries the close request, needs no mask.
constexpr long kInputMask =
    KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask | StructureNotifyMask;

// Input that arrives while a refresh samples waits in the queue; it is taken
// as one batch afterwards, so that ten clicks make one more refresh and a
// close is not kept waiting behind them.
bool g_sampled = false;            // a refresh sampled since the loop last looked
bool g_batching = false;           // the queued input is being taken
std::vector<void (*)()> g_wanted;  // the actions the batch asked for, each once

// Outside a batch the action runs at once. Within one it is only noted, in order of first request:
// three clicks on Refresh and one on the other button leave two entries, which take_queued_input
// runs later.
void run_action(void (*action)()) {
  if (!g_batching) {
    action();
    return;
  }
  if (std::find(g_wanted.begin(), g_wanted.end(), action) == g_wanted.end()) g_wanted.push_back(action);
}

// Sets g_sampled, which makes take_queued_input look at the queue before app_run blocks again. A
// direct call of do_refresh would leave the mark unset.
void refresh_action() {
  g_sampled = true;
  do_refresh();
}

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

// A property of 32-bit items; Xlib passes each in a long.
void set_property32(const char* name, const char* type, const unsigned long* items, int n) {
  // n counts items, not bytes, and a repeated call replaces the earlier value.
  XChangeProperty(g_display, g_window, atom(name), atom(type), 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items), n);
}

// Only "default" follows the theme, with greys when there is none; "dark" has the same colours
// either way.
void register_styles(SStyle_Manager& styles) {
  if (g_theme) {
    styles.add_style_ex("default", bx_srgb(g_theme->surface), bx_srgb(g_theme->border), bx_srgb(g_theme->fg),
                        bx_srgb(g_theme->fg), kStyleRadius, kStyleBorderWidth, kFontName);
  } else {
    styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, kStyleRadius,
                        kStyleBorderWidth, kFontName);
  }
  styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, kStyleRadius,
                      kStyleBorderWidth, kFontName);
  styles.use_style("default");
}

// The application's widgets, listed once. The list is the paint order; `input`
// is each one's turn when a click or key is offered (0 first, -1 for none).
// The widgets are independent classes: a generic visit reaches each through
// its own global, and the overloads below say what each kind does.
using WidgetSlot = std::variant<GtkLabel**, GtkButton**, TListView**>;
struct AppWidget {
  WidgetSlot slot;
  WidgetPlace place;  // its row in layout.h
  int input;
  const char* text;  // a label's first text, a button's caption
  void (*action)();  // a button's
};

const AppWidget kAppWidgets[] = {
    {&g_title_label, kTitlePlace, -1, kTitleText, nullptr},
    {&g_status_label, kStatusPlace, -1, kFirstStatusText, nullptr},
    {&g_table, kTablePlace, 2, nullptr, nullptr},
    {&g_refresh_button, kRefreshPlace, 0, "Refresh", refresh_action},
    {&g_mock_button, kMockPlace, 1, "Show example data", do_mock},
    {&g_summary_label, kSummaryPlace, -1, "", nullptr},
};

// Calls f(widget) for each widget built so far, in paint order.
template <typename F>
void for_each_widget(F&& f) {
  for (const AppWidget& w : kAppWidgets)
    std::visit(
        [&](auto** slot) {
          if (*slot) f(*slot);
        },
        w.slot);
}

// Calls f(widget) for each widget that takes input, in its turn, until f
// returns true; returns whether one did.
template <typename F>
bool offer_input(F&& f) {
  constexpr int kTurns = static_cast<int>(std::size(kAppWidgets));
  for (int turn = 0; turn < kTurns; ++turn) {
    for (const AppWidget& w : kAppWidgets) {
      if (w.input != turn) continue;
      if (std::visit([&](auto** slot) { return *slot && f(*slot); }, w.slot)) return true;
    }
  }
  return false;
}

// What each kind makes of its row, of a key and of a click (a label takes
// neither: only the widgets whose `input` is set are asked).
template <typename Widget>
Widget* construct(WidgetPlace p) {
  return new Widget(g_display, BXXDefaultScreen(g_display), g_window, g_gc, g_styles, p.x, p.y, p.width, p.height);
}

GtkLabel* make(GtkLabel*, const AppWidget& w) {
  auto* l = construct<GtkLabel>(w.place);
  if (g_theme) l->selection_bg = bx_srgb(g_theme->surface);
  l->set_text(w.text);
  return l;
}

GtkButton* make(GtkButton*, const AppWidget& w) {
  auto* b = construct<GtkButton>(w.place);
  b->text = w.text;
  b->on_click = [action = w.action] { run_action(action); };
  return b;
}

TListView* make(TListView*, const AppWidget& w) {
  auto* t = construct<TListView>(w.place);
  if (g_theme) {
    t->list_bg = bx_srgb(g_theme->surface);
    t->selection_bg = bx_srgb(g_theme->selection);
    t->grid_color = bx_srgb(g_theme->border);
    t->insensitive_fg = bx_srgb(g_theme->fg);
  }
  // The view is made with example files in it; the list shows kernel
  // threads only, none until the first ranking.
  t->columns.clear();
  t->rows.clear();
  for (const ColumnPlace& c : kTableColumns) t->add_column(c.title, c.width);
  return t;
}

bool take_key(GtkLabel*, KeySym) { return false; }
// A focused, sensitive button takes Return and space.
bool take_key(GtkButton* b, KeySym keysym) { return b->on_key_press(keysym); }
bool take_key(TListView* t, KeySym keysym) {
  return t->has_focus && t->sensitive && !t->rows.empty() && t->on_key_press(keysym);
}

bool take_press(GtkLabel*, const XButtonEvent&) { return false; }
template <typename Widget>
bool take_press(Widget* w, const XButtonEvent& e) {
  return w->on_button_press(e.x, e.y, static_cast<int>(e.button));
}

bool take_release(GtkLabel*, const XButtonEvent&) { return false; }
bool take_release(TListView*, const XButtonEvent&) { return false; }
bool take_release(GtkButton* b, const XButtonEvent& e) {
  return b->on_button_release(e.x, e.y, static_cast<int>(e.button));
}

// Only the widget clicked last takes Return, space and the arrow keys.
void focus_only(const void* taken) {
  for_each_widget([taken](auto* w) {
    if constexpr (requires { w->has_focus; }) w->has_focus = w == taken;
  });
}

// Draws every widget into the frame of the redraw under way; the frame
// starts as the window background, so no old text needs wiping.
void paint_widgets(Drawable target) {
  for_each_widget([target](auto* w) {
    w->window = target;
    w->draw();
  });
}

}  // namespace

WindowRect app_window_rect(const BxOptions& opts, Display* display, int screen) {
  // The two pixels leave room for the one-pixel border that app_create_window asks for on each
  // side: on a screen 1920 wide, 1918 + 2 fills it exactly.
  if (opts.fullscreen) return {0, 0, BXXDisplayWidth(display, screen) - 2, BXXDisplayHeight(display, screen) - 2};
  // Zero means not given, and each dimension falls back by itself: a width of 800 with a height of
  // 0 gives 800 by 680.
  return {kWindowX, kWindowY, opts.width ? opts.width : kDefaultWidth, opts.height ? opts.height : kDefaultHeight};
}

unsigned long app_background_pixel(Display* display, int screen, const BxTheme* theme) {
  if (theme) {
    XColor c{};
    // X takes 16 bits per channel. Multiplying by 257 repeats the byte, so that 255 becomes 65535,
    // full intensity, and 128 becomes 0x8080.
    c.red = static_cast<unsigned short>(theme->bg.r * 257);
    c.green = static_cast<unsigned short>(theme->bg.g * 257);
    c.blue = static_cast<unsigned short>(theme->bg.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    // A zero return means that the colour could not be allocated; the white pixel below then
    // serves, as it does without a theme.
    if (XAllocColor(display, BXXDefaultColormap(display, screen), &c)) return c.pixel;
  }
  return BXXWhitePixel(display, screen);
}

void app_create_window(const BxOptions& opts) {
  const int screen = BXXDefaultScreen(g_display);
  // Computed before the window exists, because the window is created with it; draw_all and
  // app_expose later pass the same pixel.
  g_background = app_background_pixel(g_display, screen, g_theme);
  const WindowRect r = app_window_rect(opts, g_display, screen);
  g_window = XCreateSimpleWindow(g_display, BXXRootWindow(g_display, screen), r.x, r.y, static_cast<unsigned>(r.width),
                                 static_cast<unsigned>(r.height), 1, BXXBlackPixel(g_display, screen), g_background);
}

// Searches the root window's list of atoms. A missing property, or one of another type, yields no
// items and so false.
bool app_wm_supports(Display* display, Window root, const char* atom_name) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom wanted = XInternAtom(display, atom_name, False);
  bool found = false;
  // The length is in 32-bit units, so at most 65536 atoms are fetched and later ones would not be
  // found.
  if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), 0, 1 << 16, False,
                         XInternAtom(display, "ATOM", False), &type, &format, &n, &after, &data) == Success &&
      data && format == 32) {
    // Xlib delivers format 32 as an array of long even where long has 64 bits, so the items must
    // not be read as 32-bit integers.
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);
    found = std::find(atoms, atoms + n, static_cast<unsigned long>(wanted)) != atoms + n;
  }
  // Stands outside the test above, since data can be set even when the format is not the one
  // wanted.
  if (data) XFree(data);
  return found;
}

void app_prepare_window(const BxOptions& opts, int argc, char** argv) {
  const int screen = BXXDefaultScreen(g_display);
  XStoreName(g_display, g_window, kWindowTitle);
  // Selected before mapping, so that the first Expose is not missed.
  XSelectInput(g_display, g_window, kInputMask);
  g_wm_delete = atom("WM_DELETE_WINDOW");
  // With this protocol a close request arrives as a ClientMessage, which app_event turns into
  // kEnd. Without it a window manager would usually cut the connection instead.
  XSetWMProtocols(g_display, g_window, &g_wm_delete, 1);

  // The widgets never move, so a resize may keep what the window shows
  // instead of clearing it before the repaint.
  XSetWindowAttributes attributes{};
  attributes.bit_gravity = NorthWestGravity;
  XChangeWindowAttributes(g_display, g_window, CWBitGravity, &attributes);

  const WindowRect r = app_window_rect(opts, g_display, screen);
  XSizeHints size{};
  // USSize marks a size chosen by the user, which window managers tend to respect more than PSize,
  // the program's own wish.
  size.flags = PPosition | PSize | PMinSize | (opts.width ? USSize : 0);
  size.x = r.x;
  size.y = r.y;
  size.width = r.width;
  size.height = r.height;
  size.min_width = kMinWindowWidth;
  size.min_height = kMinWindowHeight;
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  // XClassHint wants writable char pointers, hence the local copies; they need to live only until
  // XSetWMProperties returns.
  std::string instance = kWmInstance, wm_class = kWmClass;
  XClassHint class_hint{instance.data(), wm_class.data()};
  // Also WM_COMMAND and WM_CLIENT_MACHINE, which _NET_WM_PID needs.
  XSetWMProperties(g_display, g_window, nullptr, nullptr, argv, argc, &size, &hints, &class_hint);

  const unsigned long pid = static_cast<unsigned long>(getpid());
  set_property32("_NET_WM_PID", "CARDINAL", &pid, 1);
  set_property32("_NET_WM_ICON", "CARDINAL", kIconPixels, static_cast<int>(std::size(kIconPixels)));

  // Set before mapping, the state asks the window manager for the screen
  // without its frame; without one the window keeps the size asked for.
  if (opts.fullscreen && app_wm_supports(g_display, BXXRootWindow(g_display, screen), "_NET_WM_STATE_FULLSCREEN")) {
    const unsigned long state = atom("_NET_WM_STATE_FULLSCREEN");
    set_property32("_NET_WM_STATE", "ATOM", &state, 1);
  }
}

void app_build_widgets() {
  // Nothing is destroyed while the program runs; only a second build
  // (tests) replaces the styles and the widgets.
  static SStyle_Manager* styles = nullptr;
  delete styles;
  styles = new SStyle_Manager;
  styles->display = g_display;
  styles->window = g_window;
  styles->screen = BXXDefaultScreen(g_display);
  styles->gc = g_gc;
  styles->current = 0;
  g_styles = styles;
  register_styles(*styles);

  for (const AppWidget& w : kAppWidgets) {
    std::visit(
        [&w](auto** slot) {
          auto* fresh = make(*slot, w);
          delete *slot;
          *slot = fresh;
        },
        w.slot);
  }
}

void draw_all() {
  if (!g_display) return;
  xf::redraw_and_capture(g_display, g_window, g_background, paint_widgets);
}

// The common end of a refresh and of the example data. recs and percent run in parallel and must
// hold n entries each; the rows are made of strings, so the arrays may be locals of the caller.
void show_rows(const kth_t* recs, const double* percent, int n, const char* title, const char* summary, bool mock) {
  g_status_label->set_text(title);
  g_table->rows.clear();
  // Selection and scrolling return to the first row, since an old index could lie past the end of
  // a shorter list.
  g_table->selected = 0;
  g_table->top_row = 0;
  for (int i = 0; i < n; ++i) g_table->rows.push_back(report_row(recs[i], percent[i]));
  g_summary_label->set_text(summary);
  report_write_table(g_console, recs, percent, n, title, mock);
  draw_all();
}

// Blocks while kth_rank samples, so the status is drawn beforehand and stays visible during the
// wait. The table shows the previous rows meanwhile, and keeps them if sampling fails: then only
// the two labels change.
void do_refresh() {
  g_status_label->set_text(report_sampling_status());
  g_summary_label->set_text("");
  draw_all();

  static KthBuffers samples;  // kept: the next refresh reuses its storage
  KthRanking r;
  if (!kth_rank(&samples, &r, g_source.root, g_source.pause, g_source.ctx, g_source.now)) {
    g_status_label->set_text(kCannotReadProc);
    g_summary_label->set_text("");
    draw_all();
    return;
  }
  // The status counts the threads of the second scan, the summary those found in both. The numbers
  // differ when a thread started in between.
  const std::string status = report_status(r.second_count);
  const std::string summary = report_summary(r, samples.result.data(), samples.percent);
  show_rows(samples.result.data(), samples.percent, r.shown, status.c_str(), summary.c_str(), false);
}

void do_mock() {
  kth_t recs[kMockCount];
  double percent[kMockCount];
  report_mock(recs, percent);
  show_rows(recs, percent, kMockCount, kMockTitle, kMockSummary, true);
}

bool app_key_press(XKeyEvent& key) {
  char buf[32];
  KeySym keysym = 0;
  // Only the keysym matters here; buf just receives the text that the call also produces.
  XLookupString(&key, buf, static_cast<int>(sizeof buf) - 1, &keysym, nullptr);
  return app_keysym(keysym);
}

bool app_keysym(KeySym keysym) {
  return offer_input([keysym](auto* w) { return take_key(w, keysym); });
}

bool app_button_press(const XButtonEvent& e) {
  return offer_input([&e](auto* w) {
    if (!take_press(w, e)) return false;
    focus_only(w);
    return true;
  });
}

// Only a pressed button takes a release.
bool app_button_release(const XButtonEvent& e) {
  return offer_input([&e](auto* w) { return take_release(w, e); });
}

void app_expose(const XExposeEvent& e) { xf::repaint_on_expose(g_display, g_window, g_background, e, paint_widgets); }

void app_configure(const XConfigureEvent& e) { xf::retained_configure(g_window, e.width, e.height); }

namespace {

// What the loop owes an event: nothing, a draw_all, or its own end.
enum class Step { kNone, kRepaint, kEnd };

Step app_event(XEvent& ev) {
  auto repaint_if = [](bool taken) { return taken ? Step::kRepaint : Step::kNone; };
  switch (ev.type) {
    case KeyPress: return repaint_if(app_key_press(ev.xkey));
    case ButtonPress: return repaint_if(app_button_press(ev.xbutton));
    case ButtonRelease: return repaint_if(app_button_release(ev.xbutton));
    // The expose handler does its own drawing, so asking for a repaint here would draw the window
    // twice.
    case Expose: app_expose(ev.xexpose); return Step::kNone;
    case ConfigureNotify: app_configure(ev.xconfigure); return Step::kNone;
    // The first data item names the protocol. It is a signed long, hence the cast before comparing
    // it with an Atom.
    case ClientMessage: return static_cast<Atom>(ev.xclient.data.l[0]) == g_wm_delete ? Step::kEnd : Step::kNone;
    case DestroyNotify:
      // Another client destroyed the window: nothing is left to show.
      return ev.xdestroywindow.window == g_window ? Step::kEnd : Step::kNone;
    default: return Step::kNone;
  }
}

// Takes what queued during the last sample: repaints once, ends at a close,
// then runs each action asked for once. False when the window is gone.
bool take_queued_input() {
  // Loops because an action run below may be refresh_action, which samples again while more input
  // queues. After ten queued clicks the first pass runs one refresh; the second finds an empty
  // queue and ends.
  while (g_sampled) {
    g_sampled = false;
    g_batching = true;
    Step last = Step::kNone;
    bool repaint = false;
    // XPending keeps this from blocking on an empty queue. Events behind a close stay unread.
    while (last != Step::kEnd && XPending(g_display)) {
      XEvent ev;
      XNextEvent(g_display, &ev);
      last = app_event(ev);
      // Only noted here, so that many queued events cost a single redraw.
      repaint = repaint || last == Step::kRepaint;
    }
    // Must be cleared before app_run handles events again, or clicks would be collected and not
    // run.
    g_batching = false;
    std::vector<void (*)()> wanted;
    // Leaves g_wanted empty for the next batch, even when a close discards what was asked for.
    wanted.swap(g_wanted);
    // Comes before the redraw and the actions: a refresh would delay the close by another
    // interval, and a destroyed window can no longer be drawn on.
    if (last == Step::kEnd) return false;
    if (repaint) draw_all();
    for (void (*action)() : wanted) action();
  }
  return true;
}

}  // namespace

void app_run() {
  refresh_action();
  bx_screenshot_mark_ready();  // the first ranking, or why there is none, is drawn
  while (take_queued_input()) {
    XEvent ev;
    XNextEvent(g_display, &ev);
    const Step step = app_event(ev);
    if (step == Step::kEnd) return;
    if (step == Step::kRepaint) draw_all();
  }
}
