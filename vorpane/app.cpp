#include "app.h"

#include <iterator>

#include <string>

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
#include "styles.h"
#include "themes.h"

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

// What the application hands the framework (app_contract.h).
BxOptions g_opts;
const char* const kBxAppName = kAppName;
const std::vector<std::string> kBxLogColumns(std::begin(kAppLogColumns), std::end(kAppLogColumns));
std::vector<std::string> bx_log_values() { return cpu_counters_from(kProcStat); }
std::FILE* g_console = stdout;

namespace {

constexpr const char* kFontName = "-misc-fixed-medium-r-normal--13-*";
constexpr const char* kTitleText = "vorpane -- top kernel threads by CPU (children of kthreadd)";
constexpr const char* kFirstStatusText = "sampling kernel threads...";
constexpr int kStyleRadius = 6;
constexpr int kStyleBorderWidth = 1;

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

GtkLabel* make_label(WidgetPlace p, const char* text) {
  auto* l = new GtkLabel(g_display, BXXDefaultScreen(g_display), g_window, g_gc, g_styles, p.x, p.y, p.width,
                         p.height);
  if (g_theme) l->selection_bg = bx_srgb(g_theme->surface);
  l->set_text(text);
  return l;
}

GtkButton* make_button(WidgetPlace p, const char* text, void (*action)()) {
  auto* b = new GtkButton(g_display, BXXDefaultScreen(g_display), g_window, g_gc, g_styles, p.x, p.y, p.width,
                          p.height);
  b->text = text;
  b->on_click = action;
  return b;
}

TListView* make_table() {
  const WidgetPlace p = kTablePlace;
  auto* t = new TListView(g_display, BXXDefaultScreen(g_display), g_window, g_gc, g_styles, p.x, p.y, p.width,
                          p.height);
  if (g_theme) {
    t->list_bg = bx_srgb(g_theme->surface);
    t->selection_bg = bx_srgb(g_theme->selection);
    t->grid_color = bx_srgb(g_theme->border);
    t->insensitive_fg = bx_srgb(g_theme->fg);
  }
  t->columns.clear();
  for (const ColumnPlace& c : kTableColumns) t->add_column(c.title, c.width);
  return t;
}

// Widgets are never destroyed while the program runs; only a second build
// (tests) replaces them.
template <typename Widget>
void replace(Widget*& slot, Widget* fresh) {
  delete slot;
  slot = fresh;
}

}  // namespace

WindowRect app_window_rect(const BxOptions& opts, Display* display, int screen) {
  if (opts.fullscreen) return {0, 0, BXXDisplayWidth(display, screen) - 2, BXXDisplayHeight(display, screen) - 2};
  return {kWindowX, kWindowY, opts.width ? opts.width : kDefaultWidth, opts.height ? opts.height : kDefaultHeight};
}

unsigned long app_background_pixel(Display* display, int screen, const BxTheme* theme) {
  if (theme) {
    XColor c{};
    c.red = static_cast<unsigned short>(theme->bg.r * 257);
    c.green = static_cast<unsigned short>(theme->bg.g * 257);
    c.blue = static_cast<unsigned short>(theme->bg.b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(display, BXXDefaultColormap(display, screen), &c)) return c.pixel;
  }
  return BXXWhitePixel(display, screen);
}

void app_create_window(const BxOptions& opts) {
  const int screen = BXXDefaultScreen(g_display);
  g_background = app_background_pixel(g_display, screen, g_theme);
  const WindowRect r = app_window_rect(opts, g_display, screen);
  g_window = XCreateSimpleWindow(g_display, BXXRootWindow(g_display, screen), r.x, r.y, static_cast<unsigned>(r.width),
                                 static_cast<unsigned>(r.height), 1, BXXBlackPixel(g_display, screen), g_background);
}

void app_build_widgets() {
  static SStyle_Manager* styles = nullptr;
  replace(styles, new SStyle_Manager);
  styles->display = g_display;
  styles->window = g_window;
  styles->screen = BXXDefaultScreen(g_display);
  styles->gc = g_gc;
  styles->current = 0;
  g_styles = styles;
  register_styles(*styles);

  replace(g_title_label, make_label(kTitlePlace, kTitleText));
  replace(g_status_label, make_label(kStatusPlace, kFirstStatusText));
  replace(g_table, make_table());
  replace(g_refresh_button, make_button(kRefreshPlace, "Refresh", do_refresh));
  replace(g_mock_button, make_button(kMockPlace, "Show example data", do_mock));
  replace(g_summary_label, make_label(kSummaryPlace, ""));
}

void draw_all() {
  if (!g_display) return;
  xf::redraw_and_capture(g_display, g_window, g_background, paint_widgets);
}

void show_rows(const kth_t* recs, const double* percent, int n, const char* title, const char* summary, bool mock) {
  g_status_label->set_text(title);
  g_table->rows.clear();
  g_table->selected = 0;
  g_table->top_row = 0;
  for (int i = 0; i < n; ++i) g_table->rows.push_back(report_row(recs[i], percent[i]));
  g_summary_label->set_text(summary);
  report_write_table(g_console, recs, percent, n, title, mock);
  draw_all();
}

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
  XLookupString(&key, buf, static_cast<int>(sizeof buf) - 1, &keysym, nullptr);
  return app_keysym(keysym);
}

bool app_keysym(KeySym keysym) {
  // A focused, sensitive button takes Return and space.
  for (GtkButton* b : {g_refresh_button, g_mock_button}) {
    if (b->on_key_press(keysym)) return true;
  }
  if (g_table->has_focus && g_table->sensitive && !g_table->rows.empty()) return g_table->on_key_press(keysym);
  return false;
}

bool app_button_press(const XButtonEvent& e) {
  for (GtkButton* b : {g_refresh_button, g_mock_button}) {
    if (b->on_button_press(e.x, e.y, static_cast<int>(e.button))) return true;
  }
  return g_table->on_button_press(e.x, e.y, static_cast<int>(e.button));
}

bool app_button_release(const XButtonEvent& e) {
  GtkButton* b = (g_refresh_button->pressed && e.button == 1) ? g_refresh_button : g_mock_button;
  return b->on_button_release(e.x, e.y, static_cast<int>(e.button));
}

void app_expose(const XExposeEvent& e) {
  xf::repaint_on_expose(g_display, g_window, g_background, e, paint_widgets);
}

void app_configure(const XConfigureEvent& e) { xf::retained_configure(g_window, e.width, e.height); }
