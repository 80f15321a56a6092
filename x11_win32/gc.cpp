// Graphics contexts, their mapping onto a memory DC, and the geometric
// drawing calls but the arcs (arcs.cpp). Everything draws into the
// drawable's buffer.
#include "internal.h"

#include <algorithm>
#include <cmath>

namespace {

bool dashed(const _XGC& gc) { return gc.line_style == LineOnOffDash || gc.line_style == LineDoubleDash; }

// X's dash list of a new GC: four pixels on, four off, at every width.
constexpr int kDashLength = 4;

// Pen style from the GC's line attributes.
DWORD pen_style(const _XGC& gc) {
  DWORD style = dashed(gc) ? PS_USERSTYLE : PS_SOLID;
  switch (gc.cap_style) {
    case CapRound: style |= PS_ENDCAP_ROUND; break;
    case CapProjecting: style |= PS_ENDCAP_SQUARE; break;
    default: style |= PS_ENDCAP_FLAT; break;
  }
  switch (gc.join_style) {
    case JoinRound: style |= PS_JOIN_ROUND; break;
    case JoinBevel: style |= PS_JOIN_BEVEL; break;
    default: style |= PS_JOIN_MITER; break;
  }
  return style;
}

int mix_mode(int function) {
  switch (function) {
    case GXxor: return R2_XORPEN;
    case GXinvert: return R2_NOT;
    case GXclear: return R2_BLACK;
    case GXset: return R2_WHITE;
    case GXnoop: return R2_NOP;
    default: return R2_COPYPEN;
  }
}

// The right and bottom edges are exclusive. CombineRgn copies the part into `region`, so the part
// is deleted at once.
void add_rect(HRGN region, int left, int top, int right, int bottom) {
  HRGN part = CreateRectRgn(left, top, right, bottom);
  CombineRgn(region, region, part, RGN_OR);
  DeleteObject(part);
}

// The non-zero pixels of the mask, moved by the clip origin, row by row.
HRGN mask_region(const DrawableImpl& mask, int ox, int oy) {
  // CombineRgn needs an existing region as its destination, so this starts empty. A mask of zeros
  // leaves it empty, which clips away everything, unlike a null region.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (int r = 0; r < mask.height; ++r) {
    const uint32_t* row = mask.bits + static_cast<ptrdiff_t>(r) * mask.width;
    int c = 0;
    while (c < mask.width) {
      if (!row[c]) {
        ++c;
        continue;
      }
      // Each run of set pixels becomes one rectangle a single pixel high. With ox = 10, the row 0
      // 1 1 0 1 adds columns 11 to 13 and 14 to 15, right edges excluded.
      const int c0 = c;
      while (c < mask.width && row[c]) ++c;
      add_rect(region, c0 + ox, r + oy, c + ox, r + oy + 1);
    }
  }
  return region;
}

// Null means no clipping, also when the mask's pixmap is gone or has no pixels. A mask takes
// precedence over rectangles. The caller owns the region; ~Applied deletes it.
HRGN clip_region(const _XGC& gc) {
  if (gc.clip_mask != None) {
    DrawableImpl* mask = find_drawable(gc.clip_mask);
    if (!mask || !hold_pixels(*mask) || !mask->bits) return nullptr;
    return mask_region(*mask, gc.clip_x_origin, gc.clip_y_origin);
  }
  if (!gc.has_clip_rects) return nullptr;
  // An empty list leaves this region empty, so nothing is drawn, whereas has_clip_rects being
  // false means no limit at all.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (const XRectangle& r : gc.clip_rects) {
    const int left = r.x + gc.clip_x_origin;
    const int top = r.y + gc.clip_y_origin;
    add_rect(region, left, top, left + r.width, top + r.height);
  }
  return region;
}

// A coordinate computed in 64 bits, for GDI: one lying further than
// kGdiRange outside [0, limit] is pulled in to that distance, which keeps
// GDI's int arithmetic from wrapping and changes no pixel of the buffer.
int gdi_coord(long long v, int limit) { return static_cast<int>(std::clamp(v, -kGdiRange, limit + kGdiRange)); }

// One axis of a copy, limited in 64 bits to the pixels both buffers have:
// destination pixels whose source lies outside the source stay as they are.
struct CopySpan {
  int dest;
  int src;
  int length;
};

// For dest -5, src 10, length 20, a 100-pixel target and a 22-pixel source, the target clip is [0,
// 15) and the shift 15. The source ends at 22 - 15 = 7, so the result is dest 0, src 15, length 7,
// and the last pixel read is 21.
CopySpan copy_span(int dest, int src, unsigned int length, int dest_limit, int src_limit) {
  const Span on_dest = clip_span(dest, length, dest_limit);
  const long long shift = static_cast<long long>(src) - dest;
  const long long begin = std::max(on_dest.begin, -shift);
  const long long end = std::min(on_dest.end, src_limit - shift);
  // Spans that miss each other would give a negative length; a zero one tells XCopyArea to skip
  // the blit.
  if (end <= begin) return CopySpan{0, 0, 0};
  return CopySpan{static_cast<int>(begin), static_cast<int>(begin + shift), static_cast<int>(end - begin)};
}

// Whether a copy puts the whole of a pixmap, unchanged, onto the whole of a
// shown window: then the window need keep no pixels of its own.
bool covers_shown_window(const DrawableImpl& target, const DrawableImpl& source, const _XGC& gc, int src_x, int src_y,
                         unsigned int width, unsigned int height, int dest_x, int dest_y) {
  // The requested size may exceed the window, but the pixmap itself must reach as far as the
  // window does; otherwise the uncovered part would have to keep its old pixels, and those could
  // not be given up.
  return target.is_window && target.mapped && target.hwnd && IsWindowVisible(target.hwnd) && !IsIconic(target.hwnd) &&
         !source.is_window && !source.is_root && source.mem_dc && gc.function == GXcopy && gc.clip_mask == None &&
         !gc.has_clip_rects && src_x == 0 && src_y == 0 && dest_x == 0 && dest_y == 0 &&
         width >= static_cast<unsigned>(target.width) && height >= static_cast<unsigned>(target.height) &&
         source.width >= target.width && source.height >= target.height;
}

// Absolute points from an Xlib point list.
std::vector<POINT> to_points(const XPoint* points, size_t n, int mode) {
  // In CoordModePrevious each point is an offset from the one before: (10,10), (5,0), (0,5) become
  // (10,10), (15,10), (15,15). The sums are kept in POINT's LONG fields, so they may pass the
  // 16-bit range of XPoint.
  std::vector<POINT> out(n);
  for (size_t i = 0; i < n; ++i) {
    out[i] = POINT{points[i].x, points[i].y};
    if (mode == CoordModePrevious && i > 0) {
      out[i].x += out[i - 1].x;
      out[i].y += out[i - 1].y;
    }
  }
  return out;
}

// GDI stops a line before its last point. X includes it in a thin line
// (width 0), in the colour of the dash it falls in, but not in a wide one.
// `along` is the number of pixels before it on the line.
void thin_line_end(HDC dc, const _XGC& g, POINT end, long long along) {
  if (g.line_width != 0) return;
  const bool on = !dashed(g) || (along / kDashLength) % 2 == 0;
  if (on || g.line_style == LineDoubleDash) set_pixel(dc, end.x, end.y, to_colorref(on ? g.foreground : g.background));
}

long long pixels_between(POINT a, POINT b) {
  return std::max(std::llabs(static_cast<long long>(b.x) - a.x), std::llabs(static_cast<long long>(b.y) - a.y));
}

// A double dash's gaps take the background colour: the line is first drawn
// solid in it, then dashed over it.
template <typename Draw>
void stroke(HDC dc, const _XGC& g, Draw&& draw) {
  if (g.line_style == LineDoubleDash) {
    _XGC under = g;
    under.line_style = LineSolid;
    under.foreground = g.background;
    LOGBRUSH brush = {BS_SOLID, to_colorref(g.background), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | pen_style(under), static_cast<DWORD>(std::max(g.line_width, 1)), &brush, 0,
                            nullptr);
    if (pen) {
      HGDIOBJ old = SelectObject(dc, pen);
      draw();
      SelectObject(dc, old);
      DeleteObject(pen);
    }
  }
  draw();
}

}  // namespace

// Points are painted in the foreground colour whatever the mix mode; not
// every GDI leaves SetPixelV alone, so copy mode is set for it.
void set_pixel(HDC dc, int x, int y, COLORREF colour) {
  const int mode = SetROP2(dc, R2_COPYPEN);
  SetPixelV(dc, x, y, colour);
  SetROP2(dc, mode);
}

// A null GC stands for the display's default one. The result is still null when no display is open
// or the default GC has been freed, so callers must check it.
_XGC* resolve_gc(GC gc) {
  if (gc) return gc;
  return g_open_display ? g_open_display->default_gc : nullptr;
}

void apply_gc(Applied& a, DrawableImpl& drawable, _XGC& gc, bool outline) {
  a.hdc = drawable.mem_dc;
  const COLORREF colour = to_colorref(gc.foreground);
  const DWORD style = pen_style(gc);
  const int width = std::max(gc.line_width, 1);
  LOGBRUSH brush = {BS_SOLID, colour, 0};
  const DWORD dashes[] = {kDashLength, kDashLength};
  if (gc.line_width <= 1 && style == (PS_SOLID | PS_ENDCAP_FLAT | PS_JOIN_MITER)) {
    a.pen = CreatePen(PS_SOLID, 1, colour);
  } else {
    // X's dashes, not GDI's: those are three on and one off at width 1, and
    // a cosmetic pen with a dash list of its own comes out solid under Wine.
    a.pen = ExtCreatePen(PS_GEOMETRIC | style, static_cast<DWORD>(width), &brush, dashed(gc) ? 2 : 0,
                         dashed(gc) ? dashes : nullptr);
  }
  if (!a.pen) a.pen = CreatePen(PS_SOLID, width, colour);
  a.brush = outline ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(colour);
  a.old_pen = SelectObject(a.hdc, a.pen);
  a.old_brush = SelectObject(a.hdc, a.brush);
  SetTextColor(a.hdc, colour);
  SetBkColor(a.hdc, to_colorref(gc.background));
  SetBkMode(a.hdc, TRANSPARENT);
  auto font = g_fonts.find(gc.font);
  if (font != g_fonts.end() && font->second.hfont) {
    a.old_font = SelectObject(a.hdc, font->second.hfont);
  }
  a.region = clip_region(gc);
  SelectClipRgn(a.hdc, a.region);
  a.old_rop2 = SetROP2(a.hdc, mix_mode(gc.function));
}

// The DC belongs to the drawable and serves later calls, so it must be left as it was found. The
// old objects are selected back before the pen and brush are deleted, since GDI does not delete
// selected objects. A null hdc means that apply_gc never ran.
Applied::~Applied() {
  if (!hdc) return;
  SelectObject(hdc, old_pen);
  SelectObject(hdc, old_brush);
  if (old_font) SelectObject(hdc, old_font);
  SelectClipRgn(hdc, nullptr);
  SetROP2(hdc, old_rop2);
  if (pen) DeleteObject(pen);
  // This may be the stock NULL_BRUSH, for which DeleteObject is harmless.
  if (brush) DeleteObject(brush);
  if (region) DeleteObject(region);
}

// g_gcs owns the records, so every GC handle dies here, and default_gc is cleared lest it dangle.
// Takes no lock itself.
void release_all_gcs() {
  g_gcs.clear();
  if (g_open_display) g_open_display->default_gc = nullptr;
}

extern "C" {

// ---- GC records ------------------------------------------------------------

GC XCreateGC(Display* display, Drawable, unsigned long valuemask, XGCValues* values) {
  Lock lock(g_mu);
  g_gcs.push_back(std::make_unique<_XGC>());
  // The record is held by unique_ptr, so the handle stays valid while g_gcs grows.
  GC gc = g_gcs.back().get();
  // XChangeGC takes g_mu again on this thread, so the mutex must remain recursive.
  if (values && valuemask) XChangeGC(display, gc, valuemask, values);
  return gc;
}

int XChangeGC(Display*, GC gc, unsigned long valuemask, XGCValues* values) {
  Lock lock(g_mu);
  if (!gc || !values) return 0;
  if (valuemask & GCFunction) gc->function = values->function;
  if (valuemask & GCForeground) gc->foreground = static_cast<uint32_t>(values->foreground);
  if (valuemask & GCBackground) gc->background = static_cast<uint32_t>(values->background);
  if (valuemask & GCLineWidth) gc->line_width = values->line_width;
  if (valuemask & GCLineStyle) gc->line_style = values->line_style;
  if (valuemask & GCCapStyle) gc->cap_style = values->cap_style;
  if (valuemask & GCJoinStyle) gc->join_style = values->join_style;
  if (valuemask & GCFont) gc->font = values->font;
  if (valuemask & GCClipXOrigin) gc->clip_x_origin = values->clip_x_origin;
  if (valuemask & GCClipYOrigin) gc->clip_y_origin = values->clip_y_origin;
  // The mask and the rectangles exclude each other, and whichever was set last applies. Setting
  // None therefore ends rectangle clipping too.
  if (valuemask & GCClipMask) {
    gc->clip_mask = values->clip_mask;
    gc->has_clip_rects = false;
  }
  if (valuemask & GCArcMode) gc->arc_mode = values->arc_mode;
  return 1;
}

int XFreeGC(Display*, GC gc) {
  Lock lock(g_mu);
  // The handle is only compared, not dereferenced, so a null, unknown or already freed one just
  // returns 0.
  auto it = std::find_if(g_gcs.begin(), g_gcs.end(), [gc](const std::unique_ptr<_XGC>& p) { return p.get() == gc; });
  if (it == g_gcs.end()) return 0;
  if (g_open_display && g_open_display->default_gc == gc) g_open_display->default_gc = nullptr;
  g_gcs.erase(it);
  return 1;
}

int XSetForeground(Display*, GC gc, unsigned long foreground) {
  Lock lock(g_mu);
  if (gc) gc->foreground = static_cast<uint32_t>(foreground);
  return 1;
}

int XSetBackground(Display*, GC gc, unsigned long background) {
  Lock lock(g_mu);
  if (gc) gc->background = static_cast<uint32_t>(background);
  return 1;
}

int XSetFont(Display*, GC gc, Font font) {
  Lock lock(g_mu);
  if (gc) gc->font = font;
  return 1;
}

int XSetFunction(Display*, GC gc, int function) {
  Lock lock(g_mu);
  if (gc) gc->function = function;
  return 1;
}

int XSetLineAttributes(Display*, GC gc, unsigned int line_width, int line_style, int cap_style, int join_style) {
  Lock lock(g_mu);
  if (!gc) return 1;
  gc->line_width = static_cast<int32_t>(line_width);
  gc->line_style = line_style;
  gc->cap_style = cap_style;
  gc->join_style = join_style;
  return 1;
}

int XSetClipMask(Display*, GC gc, Pixmap pixmap) {
  Lock lock(g_mu);
  if (!gc) return 1;
  gc->clip_mask = pixmap;
  gc->has_clip_rects = false;
  return 1;
}

int XSetClipOrigin(Display*, GC gc, int clip_x_origin, int clip_y_origin) {
  Lock lock(g_mu);
  if (!gc) return 1;
  // The origin is added when clip_region builds the region, so a change here also moves a mask or
  // rectangles set earlier.
  gc->clip_x_origin = clip_x_origin;
  gc->clip_y_origin = clip_y_origin;
  return 1;
}

// The unnamed last argument is the ordering hint; it can be ignored, because the rectangles are
// united and their order does not matter.
int XSetClipRectangles(Display*, GC gc, int clip_x_origin, int clip_y_origin, XRectangle* rectangles, int n, int) {
  Lock lock(g_mu);
  if (!gc) return 1;
  // A negative count or a missing list names no rectangles to copy.
  if (n < 0 || (n > 0 && !rectangles)) return 0;
  gc->clip_mask = None;
  gc->clip_x_origin = clip_x_origin;
  gc->clip_y_origin = clip_y_origin;
  // The list is copied, so the caller may reuse its array. With n = 0 it becomes empty while
  // has_clip_rects is set, which blocks all drawing.
  gc->clip_rects.assign(rectangles, rectangles + n);
  gc->has_clip_rects = true;
  return 1;
}

// ---- Drawing ---------------------------------------------------------------

int XDrawPoint(Display*, Drawable d, GC gc, int x, int y) {
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g, const Applied&, const DrawableImpl&) {
    set_pixel(dc, x, y, to_colorref(g.foreground));
  });
}

int XDrawPoints(Display* display, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  if (!points) return 1;
  int x = 0;
  int y = 0;
  for (int i = 0; i < npoints; ++i) {
    // The first point is absolute in both modes; later ones add to the running position in
    // CoordModePrevious.
    if (mode == CoordModePrevious && i > 0) {
      x += points[i].x;
      y += points[i].y;
    } else {
      x = points[i].x;
      y = points[i].y;
    }
    XDrawPoint(display, d, gc, x, y);
  }
  return 1;
}

int XDrawLine(Display*, Drawable d, GC gc, int x1, int y1, int x2, int y2) {
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g, const Applied&, const DrawableImpl&) {
    stroke(dc, g, [&] {
      MoveToEx(dc, x1, y1, nullptr);
      LineTo(dc, x2, y2);
    });
    thin_line_end(dc, g, POINT{x2, y2}, pixels_between(POINT{x1, y1}, POINT{x2, y2}));
  });
}

int XDrawLines(Display*, Drawable d, GC gc, XPoint* points, int npoints, int mode) {
  if (npoints <= 1 || !points) return 0;
  const std::vector<POINT> pts = to_points(points, static_cast<size_t>(npoints), mode);
  return with_gc(d, gc, false, [&](HDC dc, const _XGC& g, const Applied&, const DrawableImpl&) {
    stroke(dc, g, [&] { Polyline(dc, pts.data(), npoints); });
    long long along = 0;
    for (size_t i = 1; i < pts.size(); ++i) along += pixels_between(pts[i - 1], pts[i]);
    thin_line_end(dc, g, pts.back(), along);
  });
}

int XDrawRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height) {
  return with_gc(d, gc, true, [&](HDC dc, const _XGC&, const Applied&, const DrawableImpl& drawable) {
    // An X outline covers width + 1 by height + 1 pixels, and Rectangle excludes its right and
    // bottom edges, hence the + 1. At x = 10 and width 5 the edges passed are 10 and 16, and the
    // sides of a thin outline fall on columns 10 and 15. The sums are made in 64 bits so that a
    // huge width cannot wrap before gdi_coord limits it.
    Rectangle(dc, gdi_coord(x, drawable.width), gdi_coord(y, drawable.height),
              gdi_coord(static_cast<long long>(x) + width + 1, drawable.width),
              gdi_coord(static_cast<long long>(y) + height + 1, drawable.height));
  });
}

int XDrawRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles) {
  if (!rectangles) return 1;
  for (int i = 0; i < nrectangles; ++i) {
    const XRectangle& r = rectangles[i];
    XDrawRectangle(display, d, gc, r.x, r.y, r.width, r.height);
  }
  return 1;
}

int XFillRectangle(Display*, Drawable d, GC gc, int x, int y, unsigned int width, unsigned int height) {
  return with_gc(d, gc, false, [&](HDC dc, const _XGC&, const Applied& a, const DrawableImpl& drawable) {
    // No + 1 here: FillRect excludes the right and bottom edges as an X fill does, so x = 10 with
    // width 5 covers columns 10 to 14.
    RECT rect = {gdi_coord(x, drawable.width), gdi_coord(y, drawable.height),
                 gdi_coord(static_cast<long long>(x) + width, drawable.width),
                 gdi_coord(static_cast<long long>(y) + height, drawable.height)};
    FillRect(dc, &rect, a.brush);
  });
}

int XFillRectangles(Display* display, Drawable d, GC gc, XRectangle* rectangles, int nrectangles) {
  if (!rectangles) return 1;
  for (int i = 0; i < nrectangles; ++i) {
    const XRectangle& r = rectangles[i];
    XFillRectangle(display, d, gc, r.x, r.y, r.width, r.height);
  }
  return 1;
}

int XFillPolygon(Display*, Drawable d, GC gc, XPoint* points, int npoints, int, int mode) {
  // Fewer than three points enclose no area. The unnamed argument of this call is the shape hint,
  // which is ignored.
  if (npoints <= 2 || !points) return 0;
  const std::vector<POINT> pts = to_points(points, static_cast<size_t>(npoints), mode);
  return with_gc(d, gc, false,
                 [&](HDC dc, const _XGC&, const Applied&, const DrawableImpl&) { Polygon(dc, pts.data(), npoints); });
}

int XCopyArea(Display*, Drawable src, Drawable dest, GC gc, int src_x, int src_y, unsigned int width,
              unsigned int height, int dest_x, int dest_y) {
  Lock lock(g_mu);
  DrawableImpl* source = find_drawable(src);
  PixelsToRead from{};
  if (!source || !pixels_to_read(*source, from)) return 0;
  DrawableImpl* target = find_drawable(dest);
  const _XGC* resolved = resolve_gc(gc);
  if (target && resolved &&
      covers_shown_window(*target, *source, *resolved, src_x, src_y, width, height, dest_x, dest_y)) {
    release_to_shared(*target, *source);
    return 1;
  }
  return with_gc(dest, gc, false, [&](HDC dc, const _XGC&, const Applied&, const DrawableImpl& onto) {
    const CopySpan cols = copy_span(dest_x, src_x, width, onto.width, source->width);
    const CopySpan rows = copy_span(dest_y, src_y, height, onto.height, source->height);
    // Onto itself the source is the buffer just made its own.
    HDC from_dc = source == &onto ? onto.mem_dc : from.dc;
    if (cols.length > 0 && rows.length > 0) {
      BitBlt(dc, cols.dest, rows.dest, cols.length, rows.length, from_dc, cols.src, rows.src, SRCCOPY);
    }
  });
}

}  // extern "C"
