// Card rendering and composition speed. Rendering must stay off the redraw
// path: a warm redraw only looks the card up and composes it. Run by hand;
// with a reachable DISPLAY it also times draw_card into a pixmap.
#include "bx_xlib.h"
#include "cards.h"

#include <chrono>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

// Average wall time of one call of f in microseconds. f gets the call's index so that it can vary
// its work; calls must be above zero, since the total is divided by it.
template <typename F>
double micros_per_call(int calls, F f) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

}  // namespace

int main() {
  struct Size {
    int w, h;
    const char* what;
  };
  const Size sizes[] = {{90, 28, "button"}, {300, 40, "wide control"}, {600, 400, "panel"}, {1280, 800, "window"}};
  const Srgb top{40, 44, 52}, bottom{30, 33, 40}, border{75, 82, 99};
  // Every result feeds this volatile, so the compiler cannot drop a render whose pixels nobody
  // reads.
  volatile std::uint32_t sink = 0;

  for (const Size& s : sizes) {
    const CardSpec spec = xf::card_spec_for(s.w, s.h, 16, top, bottom, border, 1.0, nullptr);
    // Big cards get fewer calls to keep the run short: 600x400 is 240000 pixels, hence 5 calls,
    // while 300x40 is 12000, hence 200.
    const int calls = s.w * s.h > 100000 ? 5 : 200;
    const double rgba = micros_per_call(calls, [&](int) {
      int w = 0, h = 0;
      sink = sink + xf::render_card_rgba(spec, w, h)[0];
    });
    const double opaque = micros_per_call(calls, [&](int) {
      int w = 0, h = 0;
      sink = sink + xf::render_card(spec, w, h)[0];
    });
    // This untimed call puts the card in the cache, so that the 100000 timed ones measure lookups
    // alone.
    xf::cached_card(spec);
    const double hit = micros_per_call(100000, [&](int) { sink = sink + xf::cached_card(spec).argb[0]; });
    std::printf("%-13s %4dx%-4d render_card_rgba %9.1f us  render_card %9.1f us  cache hit %6.3f us\n", s.what, s.w,
                s.h, rgba, opaque, hit);
  }

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::printf("no display: draw_card not measured\n");
    return 0;
  }
  const int screen = BXXDefaultScreen(d);
  const Pixmap p = XCreatePixmap(d, BXXRootWindow(d, screen), 1280, 1024,
                                 static_cast<unsigned>(BXXDefaultDepth(d, screen)));
  GC gc = XCreateGC(d, p, 0, nullptr);
  for (const Size& s : sizes) {
    xf::draw_card(d, p, gc, 20, 20, 20 + s.w, 20 + s.h, 16, top, bottom, border, 1.0, nullptr);  // warm the cache
    // Waits until the server has finished the warm-up, which would otherwise run into the first
    // timed call.
    XSync(d, False);
    const int calls = s.w * s.h > 100000 ? 20 : 500;
    const double warm = micros_per_call(calls, [&](int i) {
      xf::draw_card(d, p, gc, 20 + i % 7, 20, 20 + i % 7 + s.w, 20 + s.h, 16, top, bottom, border, 1.0, nullptr);
      // Xlib only queues requests; the sync makes each call include the server's share of the
      // drawing.
      XSync(d, False);
    });
    std::printf("%-13s %4dx%-4d warm draw_card into a pixmap %9.1f us\n", s.what, s.w, s.h, warm);
  }
  XFreeGC(d, gc);
  XFreePixmap(d, p);
  XCloseDisplay(d);
  return 0;
}
