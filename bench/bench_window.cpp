// vorpane's window work beside the X floors, one Google Benchmark each, so
// that bench_run can run them in pairs. The window is built as the
// application builds it (theme "nord", 960x680, retained mode, the six
// widgets, a first refresh and the first Expose) on the display in DISPLAY:
//   BM_card_cold_vorpane / BM_card_cold_floor: rendering the card of a
//     polished surface of the list's size and style (920x430, with shadow)
//     against allocating and filling its words (counter `pixels`);
//   BM_redraw_warm_vorpane: a full redraw with every cache warm;
//   BM_expose_vorpane: an Expose in retained mode;
//   BM_copy_window_floor: one XCopyArea of the whole window from its frame,
//     the least that puts a frame on the screen: the floor of both above;
//   BM_to_rgb_vorpane / BM_to_rgb_floor: the screenshot's conversion of the
//     window image to RGB bytes against one pass over the same words.
// Every X measure ends in XSync, so the server's share is counted.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app.h"
#include "background.h"
#include "bx_xlib.h"
#include "cards.h"
#include "list_view.h"
#include "options.h"
#include "retained_scene.h"
#include "screenshot.h"
#include "styles.h"
#include "surfaces.h"
#include "widget_style.h"

namespace {

constexpr const char* kArgs[] = {"vorpane", "--theme", "nord", "--render-mode", "retained"};
constexpr int kListWidth = 920;  // the list view's card
constexpr int kListHeight = 430;

void skip_pause(void*, KthClock::duration) {}

struct BenchWindow {
  bool ok = false;
  std::string why;
  int width = 0;
  int height = 0;
  XExposeEvent expose{};  // the whole window
  CardSpec list_card;
  XImage* image = nullptr;  // what the screenshot converts
  BxPixelFormat format;
};

void drain_events() {
  XEvent event;
  while (XPending(g_display)) XNextEvent(g_display, &event);
}

// Started on first use and kept until the process ends, as the application's
// window is.
BenchWindow& bench_window() {
  static BenchWindow w = [] {
    BenchWindow b;
    std::string out, err;
    if (bx_options_parse_to(static_cast<int>(std::size(kArgs)), kArgs, kBxAppName, "bench", "", {}, kBxLogColumns,
                            g_opts, out, err) != kBxParseOk) {
      b.why = "options: " + err;
      return b;
    }
    g_theme = g_opts.theme;
    g_display = XOpenDisplay(nullptr);
    if (!g_display) {
      b.why = "cannot open display";
      return b;
    }
    const int screen = BXXDefaultScreen(g_display);
    app_create_window(g_opts);
    XSelectInput(g_display, g_window, ExposureMask | StructureNotifyMask);
    XMapWindow(g_display, g_window);
    g_gc = BXXDefaultGC(g_display, screen);
    XEvent event;
    do {
      XNextEvent(g_display, &event);
    } while (event.type != Expose);

    static std::FILE* null_console = std::fopen("/dev/null", "w");
    g_console = null_console ? null_console : stdout;
    g_source.pause = skip_pause;  // real rows, no second of waiting
    app_build_widgets();
    do_refresh();
    app_expose(event.xexpose);  // the first Expose redraws and keeps the scene
    XSync(g_display, False);
    drain_events();

    XWindowAttributes attrs{};
    XGetWindowAttributes(g_display, g_window, &attrs);
    b.width = attrs.width;
    b.height = attrs.height;
    b.expose = event.xexpose;
    b.expose.x = b.expose.y = 0;
    b.expose.width = b.width;
    b.expose.height = b.height;
    if (!xf::retained_scene().valid) {
      b.why = "no retained scene after the first Expose";
      return b;
    }
    // The list itself is a flat fill; its card is the one a polished
    // surface of its size and style would get.
    const SStyle style = xf::resolve_style(g_styles, g_table->style_name);
    b.list_card =
        xf::card_spec_for(kListWidth, kListHeight, xf::surface_radius(style, kListWidth, kListHeight),
                          xf::surface_top(style.bg), xf::surface_bottom(style.bg), style.border, 1.0, nullptr);
    const Pixmap frame = xf::frame_of(g_display, g_window, b.width, b.height);
    b.image = XGetImage(g_display, frame ? frame : g_window, 0, 0, static_cast<unsigned>(b.width),
                        static_cast<unsigned>(b.height), AllPlanes, ZPixmap);
    if (!b.image) {
      b.why = "XGetImage failed";
      return b;
    }
    b.format = bx_pixel_format_of(g_display, attrs.visual, attrs.colormap);
    b.ok = true;
    return b;
  }();
  return w;
}

// The window, or the benchmark skipped with the reason.
const BenchWindow* ready(benchmark::State& state) {
  const BenchWindow& w = bench_window();
  if (!w.ok) {
    state.SkipWithError(w.why.c_str());
    return nullptr;
  }
  return &w;
}

void card_counters(benchmark::State& state, const BenchWindow& w) {
  const int pad = xf::card_pad(w.list_card);
  state.counters["pixels"] = double(w.list_card.width + 2 * pad) * double(w.list_card.height + 2 * pad);
}

using CardRenderer = std::vector<std::uint32_t> (*)(const CardSpec&, int&, int&);

void card_cold_bench(benchmark::State& state, CardRenderer render) {
  const BenchWindow* w = ready(state);
  if (!w) return;
  for (auto _ : state) {
    int width = 0, height = 0;
    std::vector<std::uint32_t> words = render(w->list_card, width, height);
    benchmark::DoNotOptimize(words.data());
  }
  card_counters(state, *w);
}

struct NamedRenderer {
  const char* name;
  CardRenderer render;
};
// The renderer the cache uses, and the general path its fast one replaced.
const NamedRenderer kCardRenderers[] = {{"BM_card_cold_vorpane", xf::render_card_rgba},
                                        {"BM_card_cold_each_pixel", xf::render_card_rgba_each_pixel}};

void BM_card_cold_floor(benchmark::State& state) {
  const BenchWindow* w = ready(state);
  if (!w) return;
  const int pad = xf::card_pad(w->list_card);
  const std::size_t n =
      static_cast<std::size_t>(w->list_card.width + 2 * pad) * static_cast<std::size_t>(w->list_card.height + 2 * pad);
  for (auto _ : state) {
    std::vector<std::uint32_t> words(n, 0xFF3B4252u);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  card_counters(state, *w);
}
BENCHMARK(BM_card_cold_floor);

// One X measure: the step, then XSync, so that the server's work is
// counted. The first step outside the timing warms every cache.
using XStep = bool (*)(const BenchWindow& w);

void x_bench(benchmark::State& state, XStep step) {
  const BenchWindow* w = ready(state);
  if (!w) return;
  step(*w);
  XSync(g_display, False);
  for (auto _ : state) {
    if (!step(*w)) {
      state.SkipWithError("the step failed");
      break;
    }
    XSync(g_display, False);
  }
  drain_events();
}

bool redraw_vorpane(const BenchWindow&) {
  draw_all();
  return true;
}

bool expose_vorpane(const BenchWindow& w) {
  app_expose(w.expose);
  return true;
}

bool copy_window_floor(const BenchWindow& w) {
  // The frame is what Expose copies from and what a redraw draws into.
  const Pixmap frame = xf::frame_of(g_display, g_window, w.width, w.height);
  XCopyArea(g_display, frame, g_window, BXXDefaultGC(g_display, BXXDefaultScreen(g_display)), 0, 0,
            static_cast<unsigned>(w.width), static_cast<unsigned>(w.height), 0, 0);
  return true;
}

struct NamedXStep {
  const char* name;
  XStep step;
};
const NamedXStep kXSteps[] = {{"BM_redraw_warm_vorpane", redraw_vorpane},
                              {"BM_expose_vorpane", expose_vorpane},
                              {"BM_copy_window_floor", copy_window_floor}};

void BM_to_rgb_vorpane(benchmark::State& state) {
  const BenchWindow* w = ready(state);
  if (!w) return;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w->width) * static_cast<std::size_t>(w->height) * 3);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bx_image_to_rgb(w->image, w->format, w->width, w->height, rgb.data()));
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = double(w->width) * double(w->height);
}
BENCHMARK(BM_to_rgb_vorpane);

// One pass: every 32-bit little-endian word of the image read once, three
// bytes written.
void BM_to_rgb_floor(benchmark::State& state) {
  const BenchWindow* w = ready(state);
  if (!w) return;
  if (w->image->bits_per_pixel != 32 || w->image->byte_order != LSBFirst) {
    state.SkipWithError("the image is not 32-bit LSBFirst");
    return;
  }
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w->width) * static_cast<std::size_t>(w->height) * 3);
  for (auto _ : state) {
    std::uint8_t* out = rgb.data();
    for (int y = 0; y < w->height; ++y) {
      const auto* row = reinterpret_cast<const unsigned char*>(w->image->data) +
                        static_cast<std::size_t>(y) * static_cast<std::size_t>(w->image->bytes_per_line);
      for (int x = 0; x < w->width; ++x, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
      }
    }
    benchmark::DoNotOptimize(rgb.data());
    benchmark::ClobberMemory();
  }
  state.counters["pixels"] = double(w->width) * double(w->height);
}
BENCHMARK(BM_to_rgb_floor);

}  // namespace

int main(int argc, char** argv) {
  XInitThreads();  // as the application does: Xlib's locks are part of its cost
  for (const NamedRenderer& r : kCardRenderers) benchmark::RegisterBenchmark(r.name, card_cold_bench, r.render);
  for (const NamedXStep& x : kXSteps) benchmark::RegisterBenchmark(x.name, x_bench, x.step)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
