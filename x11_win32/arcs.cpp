// The arc calls: Xlib's arcs, in 1/64 of a degree and skewed by the radii,
// drawn with GDI's arcs, pies and chords, and short arcs pixel by pixel.
#include "internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Arc angles are in 1/64 of a degree, as in Xlib.
constexpr int kDegree = 64;
constexpr int kFullTurn = 360 * kDegree;

constexpr double kPi = 3.14159265358979323846;

double radians(long long angle64) { return static_cast<double>(angle64) * (1.0 / kDegree) * kPi / 180.0; }

// An arc's ellipse; angles are skewed by the radii as in Xlib.
struct ArcEllipse {
  double cx, cy, rx, ry;
};

ArcEllipse arc_ellipse(int x, int y, unsigned int width, unsigned int height) {
  const double rx = width * 0.5;
  const double ry = height * 0.5;
  return ArcEllipse{x + rx, y + ry, rx, ry};
}

POINT ellipse_point(const ArcEllipse& e, double a) {
  return POINT{static_cast<LONG>(std::lround(e.cx + std::cos(a) * e.rx)),
               static_cast<LONG>(std::lround(e.cy - std::sin(a) * e.ry))};
}

struct ArcPoints {
  POINT start;
  POINT end;
};

ArcPoints arc_points(int x, int y, unsigned int width, unsigned int height, int angle1, int angle2) {
  const ArcEllipse e = arc_ellipse(x, y, width, height);
  ArcPoints p;
  p.start = ellipse_point(e, radians(angle1));
  p.end = ellipse_point(e, radians(static_cast<long long>(angle1) + angle2));
  if (p.end.x == p.start.x && p.end.y == p.start.y && angle2 != 0) p.end.x += 1;
  // GDI sweeps counterclockwise from the first point to the second.
  if (angle2 < 0) std::swap(p.start, p.end);
  return p;
}

bool full_circle(int angle2) { return angle2 >= kFullTurn || angle2 <= -kFullTurn; }

// GDI takes an arc as two radial rays and cannot tell rays apart that meet
// the ellipse within a few pixels of each other: it then draws a whole turn,
// or nothing. A sweep shorter than this goes to GDI as its own pixels; a
// turn with a gap shorter than this, as two halves.
constexpr double kShortArc = 4.0;

// Length in pixels of the arc from a1 over `sweep` (radians), measured along
// a few chords.
double arc_length(const ArcEllipse& e, double a1, double sweep) {
  constexpr int kProbes = 16;
  double length = 0;
  for (int i = 0; i < kProbes; ++i) {
    const double a = a1 + sweep * i / kProbes;
    const double b = a1 + sweep * (i + 1) / kProbes;
    length += std::hypot((std::cos(b) - std::cos(a)) * e.rx, (std::sin(b) - std::sin(a)) * e.ry);
  }
  return length;
}

// The pixels along a short arc, from angle1 on, without repeats; empty when
// the arc is not short. Quarters and longer sweeps are never short.
std::vector<POINT> short_arc(const ArcEllipse& e, int angle1, int angle2) {
  if (angle2 >= 90 * kDegree || angle2 <= -90 * kDegree) return {};
  const double a1 = radians(angle1);
  const double sweep = radians(angle2);
  const double length = arc_length(e, a1, sweep);
  if (length >= kShortArc) return {};
  const int steps = static_cast<int>(std::ceil(length * 2));
  std::vector<POINT> out;
  for (int i = 0; i <= steps; ++i) {
    const POINT p = ellipse_point(e, steps ? a1 + sweep * i / steps : a1);
    if (out.empty() || out.back().x != p.x || out.back().y != p.y) out.push_back(p);
  }
  return out;
}

// Whether the sweep leaves a gap too short for GDI to see.
bool nearly_full(const ArcEllipse& e, int angle1, int angle2) {
  if (angle2 < 270 * kDegree && angle2 > -270 * kDegree) return false;
  const long long turn = angle2 > 0 ? kFullTurn : -kFullTurn;
  return arc_length(e, radians(static_cast<long long>(angle1) + angle2), radians(turn - angle2)) < kShortArc;
}

// A line through the points with the GC's pen, the last point included.
void polyline_with_end(HDC dc, const std::vector<POINT>& points) {
  if (points.size() > 1) Polyline(dc, points.data(), static_cast<int>(points.size()));
  MoveToEx(dc, points.back().x, points.back().y, nullptr);
  LineTo(dc, points.back().x + 1, points.back().y);
}

// Circular arcs one pixel wide and pie slices over whole quarters, the
// rounded corners of the toolkit's frames and fills, are set pixel by pixel
// as X rasterizes them, so that they meet the straight edges as under X.
// GDI's arcs and pies of the same box leave gaps there. In doubled
// coordinates relative to the centre (X right, Y down), a pixel belongs to
// the quarter that the point just right of and below it lies in; it is on a
// one-pixel arc when its distance from the centre is within half a pixel of
// the radius (the inner edge included), and in a pie when it lies inside the
// circle, or on it left of the centre or at its top.
constexpr int kQuarter = 90 * kDegree;
// Larger circles go to GDI: every pixel of the box is looked at.
constexpr unsigned int kLargestPixelCircle = 4096;

struct Quarters {
  bool on[4] = {false, false, false, false};  // counterclockwise from the right-top quarter
};

// The quarters a sweep covers when it starts and ends on whole quarters.
bool whole_quarters(int angle1, int angle2, Quarters& q) {
  if (angle2 == 0 || angle1 % kQuarter != 0 || angle2 % kQuarter != 0) return false;
  const long long count = std::min(std::llabs(static_cast<long long>(angle2)) / kQuarter, 4LL);
  long long first = (static_cast<long long>(angle1) / kQuarter) % 4;
  if (angle2 < 0) first -= count;
  for (long long i = 0; i < count; ++i) q.on[((first + i) % 4 + 4) % 4] = true;
  return true;
}

int quarter_of(long long x2, long long y2) {
  if (y2 < 0) return x2 >= 0 ? 0 : 1;
  return x2 < 0 ? 2 : 3;
}

// Boxes beyond GDI's range are left to arc_figure, which draws none.
bool pixel_circle(int x, int y, unsigned int width, unsigned int height, const _XGC& g) {
  const long long reach = kGdiRange - kLargestPixelCircle;
  return width == height && width > 0 && width <= kLargestPixelCircle && g.function == GXcopy && x > -reach &&
         x < reach && y > -reach && y < reach;
}

// Calls `run(x, y, n)` for each row's runs of pixels that `inside` takes.
template <typename Inside, typename Run>
void circle_runs(int x, int y, unsigned int size, const Quarters& q, Inside&& inside, Run&& run) {
  const long long w = size;
  for (long long py = y - 1LL; py <= y + w + 1; ++py) {
    const long long y2 = 2 * py - (2LL * y + w);
    long long start = 0, n = 0;
    for (long long px = x - 1LL; px <= x + w + 1; ++px) {
      const long long x2 = 2 * px - (2LL * x + w);
      if (q.on[quarter_of(x2, y2)] && inside(x2 * x2 + y2 * y2, x2, y2, w)) {
        if (n == 0) start = px;
        ++n;
      } else if (n > 0) {
        run(start, py, n);
        n = 0;
      }
    }
    if (n > 0) run(start, py, n);
  }
}

// Draws a circle's pixels that `inside` takes, row by row in the
// foreground, when the call is one X's rule is set for here (`takes` the GC,
// a circle over whole quarters); `drawn` is then the call's result. False
// when the call goes to GDI instead.
template <typename Takes, typename Inside>
bool pixel_quarters(Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height, int angle1, int angle2,
                    Takes&& takes, Inside&& inside, int& drawn) {
  Lock lock(g_mu);
  const _XGC* g = resolve_gc(gc);
  Quarters q;
  if (!g || !takes(*g) || !pixel_circle(x, y, width, height, *g) || !whole_quarters(angle1, angle2, q)) return false;
  drawn = with_gc(d, gc, false, [&](HDC dc, const _XGC&, const Applied& a, const DrawableImpl&) {
    circle_runs(x, y, width, q, inside, [&](long long px, long long py, long long n) {
      const RECT row = {static_cast<LONG>(px), static_cast<LONG>(py), static_cast<LONG>(px + n),
                        static_cast<LONG>(py + 1)};
      FillRect(dc, &row, a.brush);
    });
  });
  return true;
}

// The arc calls: an empty sweep draws nothing; a full turn becomes an
// ellipse in the arc's box (one pixel wider and higher than width x height,
// like rectangle outlines), and so does a nearly full chord, whose cut-off
// segment is thinner than a pixel; a short arc goes to `short_figure` with
// its pixels and the centre; anything else to `partial` with the box and the
// radial points, a nearly full turn in two halves. Boxes beyond GDI's range
// are not drawn.
template <typename Short, typename Partial>
int arc_figure(Drawable d, GC gc, bool outline, int x, int y, unsigned int width, unsigned int height, int angle1,
               int angle2, Short&& short_figure, Partial&& partial) {
  return with_gc(d, gc, outline, [&](HDC dc, const _XGC& g, const Applied&, const DrawableImpl&) {
    const long long right = static_cast<long long>(x) + width + 1;
    const long long bottom = static_cast<long long>(y) + height + 1;
    if (angle2 == 0 || std::max({-static_cast<long long>(x), -static_cast<long long>(y), right, bottom}) > kGdiRange) {
      return;
    }
    const RECT box = {x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    const ArcEllipse e = arc_ellipse(x, y, width, height);
    const bool almost = !full_circle(angle2) && nearly_full(e, angle1, angle2);
    if (full_circle(angle2) || (almost && !outline && g.arc_mode == ArcChord)) {
      Ellipse(dc, box.left, box.top, box.right, box.bottom);
      return;
    }
    if (almost) {
      const int half = angle2 / 2;
      partial(dc, g, box, arc_points(x, y, width, height, angle1, half));
      partial(dc, g, box, arc_points(x, y, width, height, angle1 % kFullTurn + half, angle2 - half));
      return;
    }
    const std::vector<POINT> pixels = short_arc(e, angle1, angle2);
    if (!pixels.empty()) {
      const POINT centre = {static_cast<LONG>(std::lround(e.cx)), static_cast<LONG>(std::lround(e.cy))};
      short_figure(dc, g, pixels, centre);
    } else {
      partial(dc, g, box, arc_points(x, y, width, height, angle1, angle2));
    }
  });
}

}  // namespace

int XDrawArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height, int angle1,
             int angle2) {
  const auto one_pixel_wide = [](const _XGC& g) { return g.line_width == 1 && g.line_style == LineSolid; };
  const auto ring = [](long long d2, long long, long long, long long w) {
    return (w - 1) * (w - 1) <= d2 && d2 < (w + 1) * (w + 1);
  };
  int drawn = 0;
  if (pixel_quarters(d, gc, x, y, width, height, angle1, angle2, one_pixel_wide, ring, drawn)) return drawn;
  return arc_figure(
      d, gc, true, x, y, width, height, angle1, angle2,
      [](HDC dc, const _XGC&, const std::vector<POINT>& pixels, POINT) { polyline_with_end(dc, pixels); },
      [](HDC dc, const _XGC&, const RECT& box, const ArcPoints& p) {
        Arc(dc, box.left, box.top, box.right, box.bottom, p.start.x, p.start.y, p.end.x, p.end.y);
      });
}

int XFillArc(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height, int angle1,
             int angle2) {
  const auto pie_slice = [](const _XGC& g) { return g.arc_mode == ArcPieSlice; };
  const auto pie = [](long long d2, long long x2, long long y2, long long w) {
    return d2 < w * w || (d2 == w * w && (x2 < 0 || (x2 == 0 && y2 < 0)));
  };
  int drawn = 0;
  if (pixel_quarters(d, gc, x, y, width, height, angle1, angle2, pie_slice, pie, drawn)) return drawn;
  return arc_figure(
      d, gc, false, x, y, width, height, angle1, angle2,
      // A sliver too thin to fill: its outline, as GDI draws
      // the outline of a thin pie or chord.
      [](HDC dc, const _XGC& g, const std::vector<POINT>& pixels, POINT centre) {
        std::vector<POINT> outline;
        if (g.arc_mode != ArcChord) outline.push_back(centre);
        outline.insert(outline.end(), pixels.begin(), pixels.end());
        polyline_with_end(dc, outline);
      },
      [](HDC dc, const _XGC& g, const RECT& box, const ArcPoints& p) {
        auto shape = g.arc_mode != ArcChord ? Pie : Chord;
        shape(dc, box.left, box.top, box.right, box.bottom, p.start.x, p.start.y, p.end.x, p.end.y);
      });
}
