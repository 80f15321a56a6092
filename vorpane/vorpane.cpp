// vorpane: the window, its six widgets, the refresh and example-data actions
// and the event loop.
#include <cstdio>
#include <string>
#include <vector>

#include "button.h"
#include "bx_xlib.h"
#include "common.h"
#include "label.h"
#include "list_view.h"
#include "options.h"
#include "render_mode.h"
#include "report.h"
#include "sampler.h"
#include "styles.h"
#include "themes.h"

namespace {

const BxTheme* g_theme = nullptr;
Display* g_display = nullptr;
Window g_window = 0;
GC g_gc = nullptr;
unsigned long g_background = 0;  // the window's background pixel
SStyle_Manager* g_styles = nullptr;
GtkLabel* g_title_label = nullptr;
GtkLabel* g_status_label = nullptr;
GtkLabel* g_summary_label = nullptr;
TListView* g_table = nullptr;
GtkButton* g_refresh_button = nullptr;
GtkButton* g_mock_button = nullptr;

constexpr const char* kVersion = "1.0.0";
constexpr const char* kAppUsage = "app options: none (GUI app; common options above)";
constexpr const char* kWindowTitle = "vorpane - marrowkit";
constexpr const char* kFontName = "-misc-fixed-medium-r-normal--13-*";
constexpr long kInputMask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            ExposureMask | StructureNotifyMask;

// Draws one widget into the frame of the redraw under way.
template <typename Widget>
void paint_into(Widget* widget, Drawable target) {
  if (!widget) return;
  widget->window = target;
  widget->draw();
}

// The frame starts as the window background, so no old text needs wiping.
void paint_widgets(Drawable target) {
  paint_into(g_title_label, target);
  paint_into(g_status_label, target);
  paint_into(g_table, target);
  paint_into(g_refresh_button, target);
  paint_into(g_mock_button, target);
  paint_into(g_summary_label, target);
}

void draw_all() {
  if (!g_display) return;
  xf::redraw_and_capture(g_display, g_window, g_background, paint_widgets);
}

void show_rows(const kth_t* recs, const double* percent, int n, const char* title,
               const char* summary, bool mock) {
  g_status_label->set_text(title);
  g_table->rows.clear();
  g_table->selected = 0;
  g_table->top_row = 0;
  for (int i = 0; i < n; ++i) g_table->rows.push_back(report_row(recs[i], percent[i]));
  g_summary_label->set_text(summary);
  report_write_table(stdout, recs, percent, n, title, mock);
  draw_all();
}

void do_refresh() {
  g_status_label->set_text(kSamplingStatus);
  g_summary_label->set_text("");
  draw_all();

  kth_t first[kKthCapacity], second[kKthCapacity], result[kKthCapacity];
  double percent[kKthShown];
  KthRanking r;
  if (!kth_rank(first, second, result, percent, &r)) {
    g_status_label->set_text(kCannotReadProc);
    g_summary_label->set_text("");
    draw_all();
    return;
  }
  std::string status = report_status(r.second_count);
  std::string summary = report_summary(r, result, percent);
  show_rows(result, percent, r.shown, status.c_str(), summary.c_str(), false);
}

void do_mock() {
  kth_t recs[kMockCount];
  double percent[kMockCount];
  report_mock(recs, percent);
  show_rows(recs, percent, kMockCount, kMockTitle, kMockSummary, true);
}

void theme_label(GtkLabel* label) {
  if (g_theme) label->selection_bg = bx_srgb(g_theme->surface);
}

unsigned long background_pixel(int screen) {
  if (g_theme) {
    XColor c{};
    c.red = static_cast<unsigned short>(g_theme->bg.r * 257);
    c.green = static_cast<unsigned short>(g_theme->bg.g * 257);
    c.blue = static_cast<unsigned short>(g_theme->bg.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(g_display, BXXDefaultColormap(g_display, screen), &c)) return c.pixel;
  }
  return BXXWhitePixel(g_display, screen);
}

// Offers a key to the focused widget; true when the window must be repainted.
bool handle_key(XKeyEvent& key) {
  char buf[32];
  KeySym keysym = 0;
  XLookupString(&key, buf, 31, &keysym, nullptr);
  // A focused, sensitive button takes Return and space.
  for (GtkButton* b : {g_refresh_button, g_mock_button}) {
    if (b->on_key_press(keysym)) return true;
  }
  if (g_table->has_focus && g_table->sensitive && !g_table->rows.empty()) {
    return g_table->on_key_press(keysym);
  }
  return false;
}

bool handle_press(const XButtonEvent& e) {
  for (GtkButton* b : {g_refresh_button, g_mock_button}) {
    if (b->on_button_press(e.x, e.y, static_cast<int>(e.button))) return true;
  }
  return g_table->on_button_press(e.x, e.y, static_cast<int>(e.button));
}

bool handle_release(const XButtonEvent& e) {
  GtkButton* b = (g_refresh_button->pressed && e.button == 1) ? g_refresh_button : g_mock_button;
  return b->on_button_release(e.x, e.y, static_cast<int>(e.button));
}

}  // namespace

int main(int argc, char** argv) {
  bx_guard_std_streams();
  XInitThreads();
  switch (bx_options_parse(argc, argv, kBxAppName, kVersion, kAppUsage, {}, kBxLogColumns, g_opts)) {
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
  int screen = BXXDefaultScreen(g_display);
  g_background = background_pixel(screen);
  unsigned long border = BXXBlackPixel(g_display, screen);
  int x = 20, y = 20;
  int width = g_opts.width ? g_opts.width : 960;
  int height = g_opts.height ? g_opts.height : 680;
  if (g_opts.fullscreen) {
    x = y = 0;
    width = BXXDisplayWidth(g_display, screen) - 2;
    height = BXXDisplayHeight(g_display, screen) - 2;
  }
  g_window = XCreateSimpleWindow(g_display, BXXRootWindow(g_display, screen), x, y,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 1,
                                 border, g_background);
  if (!g_opts.logging.empty() || !g_opts.screenshot.empty()) bx_start_common(g_display, g_window);

  XStoreName(g_display, g_window, kWindowTitle);
  XSelectInput(g_display, g_window, kInputMask);
  Atom wm_delete = XInternAtom(g_display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(g_display, g_window, &wm_delete, 1);
  XMapWindow(g_display, g_window);
  g_gc = BXXDefaultGC(g_display, screen);

  SStyle_Manager styles;
  styles.display = g_display;
  styles.window = g_window;
  styles.screen = screen;
  styles.gc = g_gc;
  styles.current = 0;
  g_styles = &styles;
  if (g_theme) {
    styles.add_style_ex("default", bx_srgb(g_theme->surface), bx_srgb(g_theme->border),
                        bx_srgb(g_theme->fg), bx_srgb(g_theme->fg), 6, 1, kFontName);
  } else {
    styles.add_style_ex("default", {225, 225, 225}, {120, 120, 120}, {60, 60, 60}, {20, 20, 20}, 6,
                        1, kFontName);
  }
  styles.add_style_ex("dark", {45, 45, 48}, {20, 20, 22}, {200, 200, 200}, {240, 240, 240}, 6, 1,
                      kFontName);
  styles.use_style("default");

  // Widgets live until the process ends.
  auto label = [&](int lx, int ly, int lw, int lh, const char* text) {
    auto* l = new GtkLabel(g_display, screen, g_window, g_gc, g_styles, lx, ly, lw, lh);
    theme_label(l);
    l->set_text(text);
    return l;
  };
  g_title_label = label(20, 12, 920, 26, "vorpane -- top kernel threads by CPU (children of kthreadd)");
  g_status_label = label(20, 40, 920, 26, "sampling kernel threads...");

  g_table = new TListView(g_display, screen, g_window, g_gc, g_styles, 20, 70, 920, 430);
  if (g_theme) {
    g_table->list_bg = bx_srgb(g_theme->surface);
    g_table->selection_bg = bx_srgb(g_theme->selection);
    g_table->grid_color = bx_srgb(g_theme->border);
    g_table->insensitive_fg = bx_srgb(g_theme->fg);
  }
  g_table->columns.clear();
  g_table->add_column("PID", 100);
  g_table->add_column("THREAD", 560);
  g_table->add_column("%CPU", 200);

  g_refresh_button = new GtkButton(g_display, screen, g_window, g_gc, g_styles, 20, 520, 160, 34);
  g_refresh_button->text = "Refresh";
  g_refresh_button->on_click = do_refresh;
  g_mock_button = new GtkButton(g_display, screen, g_window, g_gc, g_styles, 200, 520, 180, 34);
  g_mock_button->text = "Show example data";
  g_mock_button->on_click = do_mock;
  g_summary_label = label(20, 576, 920, 28, "");

  do_refresh();

  for (;;) {
    XEvent ev;
    XNextEvent(g_display, &ev);
    switch (ev.type) {
      case KeyPress:
        if (handle_key(ev.xkey)) draw_all();
        break;
      case ButtonPress:
        if (handle_press(ev.xbutton)) draw_all();
        break;
      case ButtonRelease:
        if (handle_release(ev.xbutton)) draw_all();
        break;
      case Expose:
        // Served from the retained copy where the render mode allows it.
        xf::repaint_on_expose(g_display, g_window, g_background, ev.xexpose, paint_widgets);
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
