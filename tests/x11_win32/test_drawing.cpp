/*
 * Runs Xlib-style drawing calls on a small 32-bit pixmap and checks which pixels changed, to what
 * colour, and what each call returned. A test sets up the graphics context, draws, and then either
 * compares the whole set of pixels that differ from the base colour or probes single pixels where
 * the exact edge is left open. The pixmap and the context keep their state for the length of a
 * test, so drawing piles up in the expected set until the pixmap is wiped. Sizes beyond the int
 * range, empty lists, freed handles and clips are checked against the same kind of picture.
 */
#include "helpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>

namespace {

// Three different non-zero channels make the mix results easy to tell apart: xor with kInk gives
// 0x12cb56, inversion gives 0xedcba9, and neither equals black, white or kInk.
constexpr uint32_t kBase = 0x00123456;
constexpr uint32_t kInk = 0x0000ff00;

// A 40 x 40 pixmap filled with kBase and a GC drawing in kInk.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    d = XOpenDisplay(nullptr);
    p = XCreatePixmap(d, 1, 40, 40, 32);
    // A fatal failure here skips the test body but not TearDown, which then runs with p still 0
    // and gc still null.
    ASSERT_NE(p, 0u);
    gc = XCreateGC(d, p, 0, nullptr);
    // X leaves the contents of a new pixmap undefined, so it has to be filled before drawn() means
    // anything.
    clear();
  }
  void TearDown() override {
    XFreeGC(d, gc);
    XFreePixmap(d, p);
  }
  // Membership depends on colour alone: a pixel painted in kBase leaves the set again.
  PixelSet drawn() const { return changed_pixels(p, kBase); }
  // Back to kBase everywhere, the GC drawing in kInk.
  void clear() {
    // This fill goes through the test's own gc, so a clip left on it would leave old pixels
    // behind. Tests that call clear() keep gc unclipped and put a clip on a GC of their own if
    // they need one.
    XSetForeground(d, gc, kBase);
    XFillRectangle(d, p, gc, 0, 0, 40, 40);
    XSetForeground(d, gc, kInk);
  }

  Display* d = nullptr;
  Pixmap p = 0;
  GC gc = nullptr;
};

// Looks at the 3 x 3 block around the point, so an arc may be rounded by one pixel either way.
// Coordinates outside the pixmap are harmless, as they are just not in the set.
bool any_drawn_near(const PixelSet& s, int x, int y) {
  for (int j = y - 1; j <= y + 1; ++j) {
    for (int i = x - 1; i <= x + 1; ++i) {
      if (s.count({i, j})) return true;
    }
  }
  return false;
}

}  // namespace

// Reads the GC's fields directly. The two masks below share out the same XGCValues, so a field set
// too early or missed shows up.
TEST_F(Drawing, GcDefaultsAndChanges) {
  XGCValues v = {};
  v.foreground = 0x777777;
  // Values without a mask change nothing.
  GC fresh = XCreateGC(d, p, 0, &v);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->foreground, 0x000000u);
  // White is this implementation's default background; the X protocol's own default is pixel value
  // 1.
  EXPECT_EQ(fresh->background, 0xffffffu);
  EXPECT_EQ(fresh->line_width, 0);
  EXPECT_EQ(fresh->line_style, LineSolid);
  EXPECT_EQ(fresh->cap_style, CapButt);
  EXPECT_EQ(fresh->join_style, JoinMiter);
  EXPECT_EQ(fresh->function, GXcopy);
  EXPECT_EQ(fresh->arc_mode, ArcPieSlice);
  EXPECT_EQ(fresh->font, 0u);
  EXPECT_EQ(fresh->clip_mask, static_cast<Pixmap>(None));
  EXPECT_EQ(fresh->clip_x_origin, 0);
  EXPECT_EQ(fresh->clip_y_origin, 0);
  EXPECT_TRUE(fresh->clip_rects.empty());
  EXPECT_FALSE(fresh->has_clip_rects);
  EXPECT_EQ(XFreeGC(d, fresh), 1);

  // Every field gets a value unlike its default, so the creation mask alone decides which ones
  // arrive. Background and the y origin are left out of it and must keep their defaults.
  v.function = GXxor;
  v.foreground = 0x010203;
  v.background = 0x040506;
  v.line_width = 3;
  v.line_style = LineOnOffDash;
  v.cap_style = CapRound;
  v.join_style = JoinBevel;
  v.font = 77;
  v.clip_x_origin = 4;
  v.clip_y_origin = 5;
  v.clip_mask = 9;
  v.arc_mode = ArcChord;
  v.fill_style = FillTiled;  // not kept
  GC g = XCreateGC(d, p, GCFunction | GCForeground | GCLineWidth | GCFont | GCClipXOrigin, &v);
  EXPECT_EQ(g->function, GXxor);
  EXPECT_EQ(g->foreground, 0x010203u);
  EXPECT_EQ(g->background, 0xffffffu);  // not in the mask
  EXPECT_EQ(g->line_width, 3);
  EXPECT_EQ(g->font, 77u);
  EXPECT_EQ(g->clip_x_origin, 4);
  EXPECT_EQ(g->clip_y_origin, 0);

  // An empty rectangle list still counts as a clip. It is set here so that the change of
  // GCClipMask below can be seen to replace it.
  XSetClipRectangles(d, g, 0, 0, nullptr, 0, Unsorted);
  ASSERT_TRUE(g->has_clip_rects);
  EXPECT_EQ(XChangeGC(d, g,
                      GCBackground | GCLineStyle | GCCapStyle | GCJoinStyle | GCClipYOrigin | GCClipMask | GCArcMode |
                          GCFillStyle,
                      &v),
            1);
  EXPECT_EQ(g->background, 0x040506u);
  EXPECT_EQ(g->line_style, LineOnOffDash);
  EXPECT_EQ(g->cap_style, CapRound);
  EXPECT_EQ(g->join_style, JoinBevel);
  EXPECT_EQ(g->clip_y_origin, 5);
  EXPECT_EQ(g->clip_mask, 9u);
  EXPECT_FALSE(g->has_clip_rects);
  EXPECT_EQ(g->arc_mode, ArcChord);
  // XChangeGC refuses a null GC or null values with 0, while XSetForeground answers 1 even for a
  // null GC.
  EXPECT_EQ(XChangeGC(d, nullptr, GCForeground, &v), 0);
  EXPECT_EQ(XChangeGC(d, g, GCForeground, nullptr), 0);
  EXPECT_EQ(XSetForeground(d, nullptr, 1), 1);
  EXPECT_EQ(XFreeGC(d, g), 1);
  // The second free of the same handle must return 0, so XFreeGC has to tell a live GC from a
  // stale pointer.
  EXPECT_EQ(XFreeGC(d, g), 0);
}

TEST_F(Drawing, FillRectangleIsExactlyWidthByHeight) {
  // A fill covers x to x + width - 1: here columns 2 to 5 and rows 3 to 7, 20 pixels.
  EXPECT_EQ(XFillRectangle(d, p, gc, 2, 3, 4, 5), 1);
  EXPECT_EQ(drawn(), rect_pixels(2, 3, 4, 5));
  EXPECT_EQ(pixel_at(p, 2, 3), kInk);
  XSetForeground(d, gc, kBase);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  EXPECT_EQ(XFillRectangle(d, p, gc, 2, 3, 0, 5), 1);
  EXPECT_EQ(drawn(), PixelSet{});
}

TEST_F(Drawing, FillRectanglesAndNegativeCounts) {
  XRectangle rects[2] = {{1, 1, 2, 2}, {10, 10, 1, 3}};
  EXPECT_EQ(XFillRectangles(d, p, gc, rects, 2), 1);
  PixelSet want = rect_pixels(1, 1, 2, 2);
  want.merge(rect_pixels(10, 10, 1, 3));
  EXPECT_EQ(drawn(), want);
  // From here on nothing may be drawn. The results differ by call: rectangles and points report 1
  // for a negative count or a null list, lines and polygons report 0.
  EXPECT_EQ(XFillRectangles(d, p, gc, rects, -1), 1);
  EXPECT_EQ(XFillRectangles(d, p, gc, nullptr, 3), 1);
  EXPECT_EQ(XDrawRectangles(d, p, gc, rects, -5), 1);
  EXPECT_EQ(XDrawPoints(d, p, gc, nullptr, 4, CoordModeOrigin), 1);
  XPoint pts[1] = {{30, 30}};
  EXPECT_EQ(XDrawPoints(d, p, gc, pts, -2, CoordModeOrigin), 1);
  EXPECT_EQ(XDrawLines(d, p, gc, pts, -2, CoordModeOrigin), 0);
  EXPECT_EQ(XFillPolygon(d, p, gc, pts, -3, Complex, CoordModeOrigin), 0);
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, DrawRectangleOutlinesOneMorePixel) {
  EXPECT_EQ(XDrawRectangle(d, p, gc, 1, 2, 10, 5), 1);
  // An outline of width 10 and height 5 spans 11 by 6 pixels, because both the left and the right
  // edge are drawn. Taking out the 9 by 4 interior leaves 30 pixels.
  PixelSet want = rect_pixels(1, 2, 11, 6);
  for (const auto& inner : rect_pixels(2, 3, 9, 4)) want.erase(inner);
  EXPECT_EQ(drawn(), want);

  clear();
  XRectangle rects[2] = {{0, 0, 1, 1}, {20, 20, 2, 2}};
  EXPECT_EQ(XDrawRectangles(d, p, gc, rects, 2), 1);
  // A 1 x 1 rectangle becomes a solid 2 x 2 block, as it has no interior; the 2 x 2 one becomes a
  // 3 x 3 ring with a hole at (21, 21).
  want = rect_pixels(0, 0, 2, 2);
  want.merge(rect_pixels(20, 20, 3, 3));
  want.erase({21, 21});
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, LinesIncludeBothEndPoints) {
  // A line of no length still gives its one point.
  EXPECT_EQ(XDrawLine(d, p, gc, 0, 0, 0, 0), 1);
  EXPECT_EQ(drawn(), (PixelSet{{0, 0}}));
  // Drawn from right to left, columns 9 to 2 make eight pixels, so neither end may be dropped
  // whatever the direction.
  EXPECT_EQ(XDrawLine(d, p, gc, 9, 5, 2, 5), 1);
  PixelSet want = rect_pixels(2, 5, 8, 1);
  want.insert({0, 0});
  EXPECT_EQ(drawn(), want);
  EXPECT_EQ(XDrawLine(d, p, gc, 20, 20, 24, 24), 1);
  for (int i = 0; i <= 4; ++i) want.insert({20 + i, 20 + i});
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, PolylineInBothCoordinateModes) {
  XPoint abs_pts[3] = {{2, 2}, {6, 2}, {6, 5}};
  EXPECT_EQ(XDrawLines(d, p, gc, abs_pts, 3, CoordModeOrigin), 1);
  PixelSet want = rect_pixels(2, 2, 5, 1);
  want.merge(rect_pixels(6, 2, 1, 4));
  EXPECT_EQ(drawn(), want);

  // In CoordModePrevious each point after the first is an offset from the one before: these are
  // (20, 20), (24, 20) and (24, 23).
  XPoint rel_pts[3] = {{20, 20}, {4, 0}, {0, 3}};
  EXPECT_EQ(XDrawLines(d, p, gc, rel_pts, 3, CoordModePrevious), 1);
  want.merge(rect_pixels(20, 20, 5, 1));
  want.merge(rect_pixels(24, 20, 1, 4));
  EXPECT_EQ(drawn(), want);
  // A single point makes no segment, so the call fails with 0 instead of drawing a dot.
  EXPECT_EQ(XDrawLines(d, p, gc, abs_pts, 1, CoordModeOrigin), 0);
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, PointsInBothCoordinateModes) {
  EXPECT_EQ(XDrawPoint(d, p, gc, 39, 39), 1);
  XPoint abs_pts[2] = {{1, 1}, {3, 2}};
  EXPECT_EQ(XDrawPoints(d, p, gc, abs_pts, 2, CoordModeOrigin), 1);
  // The offsets add up from point to point: (10, 10), then (12, 11), then (11, 14).
  XPoint rel_pts[3] = {{10, 10}, {2, 1}, {-1, 3}};
  EXPECT_EQ(XDrawPoints(d, p, gc, rel_pts, 3, CoordModePrevious), 1);
  EXPECT_EQ(drawn(), (PixelSet{{39, 39}, {1, 1}, {3, 2}, {10, 10}, {12, 11}, {11, 14}}));
  // Outside the buffer nothing happens, and the list call still says 1.
  XPoint outside[1] = {{-3, 50}};
  EXPECT_EQ(XDrawPoints(d, p, gc, outside, 1, CoordModeOrigin), 1);
  // An unknown drawable gives 1 as well, unlike XCopyArea, which returns 0 for one.
  EXPECT_EQ(XDrawPoints(d, 999, gc, abs_pts, 2, CoordModeOrigin), 1);
}

TEST_F(Drawing, ClipRectanglesMovedByTheOrigin) {
  XRectangle clip[2] = {{5, 5, 4, 3}, {20, 0, 1, 1}};
  // The origin (2, 1) is added to each rectangle: (5, 5) moves to (7, 6) and (20, 0) to (22, 1).
  EXPECT_EQ(XSetClipRectangles(d, gc, 2, 1, clip, 2, Unsorted), 1);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  PixelSet want = rect_pixels(7, 6, 4, 3);
  want.insert({22, 1});
  EXPECT_EQ(drawn(), want);
  // The GC keeps a copy of the list.
  clip[0].width = 30;
  // Row 7 crosses the first clip rectangle. Were the caller's array still in use, its new width of
  // 30 would let columns 11 to 36 through.
  XDrawLine(d, p, gc, 0, 7, 39, 7);
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, NoClipRectanglesDrawNothingUntilTheClipIsCleared) {
  // An empty list means that no pixel passes, the opposite of a clip mask of None, which lets all
  // pixels pass. The drawing calls still report 1, since being clipped away is no error.
  EXPECT_EQ(XSetClipRectangles(d, gc, 0, 0, nullptr, 0, Unsorted), 1);
  EXPECT_EQ(XFillRectangle(d, p, gc, 0, 0, 40, 40), 1);
  EXPECT_EQ(XDrawLine(d, p, gc, 0, 0, 39, 39), 1);
  EXPECT_EQ(XDrawPoint(d, p, gc, 3, 3), 1);
  EXPECT_EQ(drawn(), PixelSet{});
  EXPECT_EQ(XSetClipMask(d, gc, None), 1);
  XDrawPoint(d, p, gc, 3, 3);
  EXPECT_EQ(drawn(), (PixelSet{{3, 3}}));
}

// A negative count names no list: the GC is left as it was.
TEST_F(Drawing, NegativeClipRectangleCountIsRefused) {
  XRectangle clip[1] = {{0, 0, 1, 1}};
  EXPECT_EQ(XSetClipRectangles(d, gc, 0, 0, clip, -1, Unsorted), 0);
  EXPECT_EQ(XSetClipRectangles(d, gc, 0, 0, nullptr, 2, Unsorted), 0);
  EXPECT_FALSE(gc->has_clip_rects);
  // Had the refused list been taken over, its 1 x 1 rectangle would let only (0, 0) through.
  XFillRectangle(d, p, gc, 0, 0, 2, 2);
  EXPECT_EQ(drawn(), rect_pixels(0, 0, 2, 2));
}

TEST_F(Drawing, OneBitClipMaskWithAnOrigin) {
  // Bitmap data in X pads each row to whole bytes and puts the leftmost pixel in the lowest bit.
  // Nine columns therefore take two bytes a row, and these four bytes make two rows.
  const char bits[] = {'\x81', '\x01', '\x06', '\x00'};
  const Pixmap mask = XCreateBitmapFromData(d, p, bits, 9, 2);
  ASSERT_NE(mask, 0u);
  XSetClipMask(d, gc, mask);
  XSetClipOrigin(d, gc, 10, 10);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  EXPECT_EQ(drawn(), (PixelSet{{10, 10}, {17, 10}, {18, 10}, {11, 11}, {12, 11}}));

  // A mask that names no buffer disables clipping.
  XFreePixmap(d, mask);
  // gc still carries the id of the freed mask. The lookup fails and the fill reaches the whole
  // pixmap.
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  EXPECT_EQ(drawn(), rect_pixels(0, 0, 40, 40));
}

// Points and the end pixel of a line are set in the foreground colour, not
// mixed: a line drawn twice with GXxor restores every pixel but its end.
TEST_F(Drawing, XorTwiceRestoresTheLineButItsEndPixel) {
  XSetFunction(d, gc, GXxor);
  XDrawLine(d, p, gc, 2, 2, 10, 2);
  EXPECT_EQ(drawn(), rect_pixels(2, 2, 9, 1));
  // Inner pixels hold 0x12cb56 after one pass; a second xor with kInk turns them back into kBase.
  for (int x = 2; x < 10; ++x) EXPECT_EQ(pixel_at(p, x, 2) & 0xffffff, kBase ^ kInk) << x;
  EXPECT_EQ(pixel_at(p, 10, 2) & 0xffffff, kInk);
  XDrawLine(d, p, gc, 2, 2, 10, 2);
  EXPECT_EQ(drawn(), (PixelSet{{10, 2}}));
  EXPECT_EQ(pixel_at(p, 10, 2) & 0xffffff, kInk);

  XPoint corner[3] = {{20, 5}, {25, 5}, {25, 9}};
  XDrawLines(d, p, gc, corner, 3, CoordModeOrigin);
  // Only the last point of the whole polyline counts as an end pixel. If each segment set its own
  // end, the corner (25, 5) would stay changed too.
  XDrawLines(d, p, gc, corner, 3, CoordModeOrigin);
  EXPECT_EQ(drawn(), (PixelSet{{10, 2}, {25, 9}}));

  XDrawPoint(d, p, gc, 20, 20);
  // Mixing twice would bring kBase back, so finding kInk afterwards shows that points are set and
  // not mixed.
  XDrawPoint(d, p, gc, 20, 20);
  XPoint pts[1] = {{21, 20}};
  XDrawPoints(d, p, gc, pts, 1, CoordModeOrigin);
  XDrawPoints(d, p, gc, pts, 1, CoordModeOrigin);
  EXPECT_EQ(pixel_at(p, 20, 20) & 0xffffff, kInk);
  EXPECT_EQ(pixel_at(p, 21, 20) & 0xffffff, kInk);
  // Fills replace the colour too, whatever the function; otherwise this pixel would be 0x12cb56.
  XFillRectangle(d, p, gc, 30, 30, 2, 2);
  EXPECT_EQ(pixel_at(p, 31, 31) & 0xffffff, kInk);
}

TEST_F(Drawing, MixModes) {
  struct Case {
    int function;
    uint32_t want;
  };
  // GXand stands for the functions without a mix of their own: a true and would give 0x003400, but
  // kInk is expected.
  const Case cases[] = {
      {GXcopy, kInk},  {GXxor, kBase ^ kInk}, {GXinvert, ~kBase & 0xffffff}, {GXclear, 0}, {GXset, 0xffffff},
      {GXnoop, kBase}, {GXand, kInk},  // every other function copies
  };
  int y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    XSetFunction(d, gc, c.function);
    XDrawLine(d, p, gc, 0, y, 10, y);
    // Column 5 is an inner pixel. The end at column 10 would show the foreground colour and tell
    // nothing about the mix.
    EXPECT_EQ(pixel_at(p, 5, y) & 0xffffff, c.want);
    // Points take the foreground colour whatever the function.
    XDrawPoint(d, p, gc, 20, y);
    EXPECT_EQ(pixel_at(p, 20, y) & 0xffffff, kInk);
    // Each case gets its own row, so it mixes with untouched kBase and not with the result of the
    // case before.
    y += 2;
  }
}

TEST_F(Drawing, WideAndDashedLinesUseAGeometricPen) {
  // A pen of width 5 centred on row 10 covers rows 8 to 12. Rows 7 and 13 are not probed, which
  // leaves room for rounding at the edge.
  XSetLineAttributes(d, gc, 5, LineSolid, CapButt, JoinMiter);
  XDrawLine(d, p, gc, 5, 10, 30, 10);
  EXPECT_EQ(pixel_at(p, 15, 8), kInk);
  EXPECT_EQ(pixel_at(p, 15, 12), kInk);
  EXPECT_EQ(pixel_at(p, 15, 6), kBase);
  EXPECT_EQ(pixel_at(p, 15, 14), kBase);

  XSetLineAttributes(d, gc, 1, LineOnOffDash, CapButt, JoinMiter);
  XDrawLine(d, p, gc, 0, 30, 39, 30);
  int on = 0;
  // Counts loosely that there are both dashes and gaps; DashesAndLineEndsAreAsX pins the exact
  // pattern. Column 39 is left out because a line of width 1 stops before its last point.
  for (int x = 0; x < 39; ++x) on += pixel_at(p, x, 30) == kInk;
  EXPECT_GT(on, 5);
  EXPECT_LT(on, 35);
}

TEST_F(Drawing, NullGcUsesTheDefaultGcUntilItIsFreed) {
  // A null GC in a drawing call stands for the display's default GC, so a change to that one shows
  // in the fill below.
  XSetForeground(d, BXXDefaultGC(d, 0), 0x00ff00ff);
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 1, 1, 1, 1), 1);
  EXPECT_EQ(pixel_at(p, 1, 1), 0x00ff00ffu);

  // Once the default GC is freed, the lookup gives null and drawing with a null GC fails with 0
  // instead of falling back to other settings.
  EXPECT_EQ(XFreeGC(d, BXXDefaultGC(d, 0)), 1);
  EXPECT_EQ(BXXDefaultGC(d, 0), nullptr);
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 2, 2, 1, 1), 0);
  EXPECT_EQ(XDrawLine(d, p, nullptr, 0, 0, 5, 5), 0);
  EXPECT_EQ(XDrawString(d, p, nullptr, 0, 10, "x", 1), 0);
  EXPECT_EQ(XFreeGC(d, nullptr), 0);
  EXPECT_EQ(drawn(), (PixelSet{{1, 1}}));
  // The next test needs the default GC again.
  XFreeGC(d, gc);
  // TearDown runs on the newly opened display, so it must not find handles of the closed one: gc
  // is null and p is 0 by then.
  gc = nullptr;
  XCloseDisplay(d);
  d = XOpenDisplay(nullptr);
  p = 0;
}

TEST_F(Drawing, FullArcsAreEllipses) {
  EXPECT_EQ(XFillArc(d, p, gc, 0, 0, 20, 20, 0, 360 * 64), 1);
  for (auto [x, y] : {std::pair{10, 10}, {10, 2}, {2, 10}, {18, 10}, {10, 18}}) {
    EXPECT_EQ(pixel_at(p, x, y), kInk) << x << "," << y;
  }
  // The disc has its centre at (10, 10) and a radius of 10. The corner (1, 1) is about 12.7 away
  // and must stay clear.
  for (auto [x, y] : {std::pair{1, 1}, {19, 19}, {1, 19}, {19, 1}, {25, 10}}) {
    EXPECT_EQ(pixel_at(p, x, y), kBase) << x << "," << y;
  }
  clear();
  // A sweep of more than 360 degrees counts as one full turn, here clockwise from 45 degrees.
  EXPECT_EQ(XDrawArc(d, p, gc, 0, 0, 20, 20, 45 * 64, -400 * 64), 1);
  const PixelSet ring = drawn();
  EXPECT_TRUE(any_drawn_near(ring, 17, 3));
  EXPECT_TRUE(any_drawn_near(ring, 3, 17));
  EXPECT_TRUE(any_drawn_near(ring, 10, 0));
  // The centre and a point halfway out must be empty: XDrawArc draws the rim alone, with neither
  // filling nor radii.
  EXPECT_FALSE(ring.count({10, 10}));
  EXPECT_FALSE(ring.count({5, 10}));
}

TEST_F(Drawing, NegativeSweepDrawsClockwise) {
  // From 3 o'clock a quarter clockwise: the lower right quarter only.
  EXPECT_EQ(XDrawArc(d, p, gc, 0, 0, 20, 20, 0, -90 * 64), 1);
  const PixelSet arc = drawn();
  // The probes are the 45 degree points of the four quarters, 10 plus or minus about 7.07 in each
  // direction.
  EXPECT_TRUE(any_drawn_near(arc, 17, 17));
  EXPECT_FALSE(any_drawn_near(arc, 17, 3));
  EXPECT_FALSE(any_drawn_near(arc, 3, 17));
  EXPECT_FALSE(any_drawn_near(arc, 3, 3));
}

// GDI cannot tell a sweep of a pixel or so from a whole turn. An empty
// sweep draws nothing, a short one the few pixels at its angle, and one that
// leaves a short gap nearly the whole figure, in either direction.
TEST_F(Drawing, EmptyShortAndNearlyFullArcs) {
  enum Figure { kOutline, kPie, kChord };
  const char* const names[] = {"outline", "pie", "chord"};
  // Starts from a clear pixmap and sets the arc mode each time, because gc keeps the mode of the
  // figure drawn before.
  auto draw = [&](Figure f, int angle1, int angle2) {
    clear();
    XGCValues v = {};
    v.arc_mode = f == kChord ? ArcChord : ArcPieSlice;
    XChangeGC(d, gc, GCArcMode, &v);
    // A circle of radius 10 about (10, 10).
    const int result = f == kOutline ? XDrawArc(d, p, gc, 0, 0, 20, 20, angle1, angle2)
                                     : XFillArc(d, p, gc, 0, 0, 20, 20, angle1, angle2);
    EXPECT_EQ(result, 1);
    return drawn();
  };
  // Distance from (x, y) to the segment from the centre to the rim at `deg`;
  // from the rim point alone when `from_rim`.
  auto distance = [](int x, int y, double deg, bool from_rim) {
    const double a = deg * 3.14159265358979 / 180;
    // Rows grow downwards, so the sine is subtracted: 90 degrees gives the rim point (10, 0).
    const double rx = 10 + 10 * std::cos(a), ry = 10 - 10 * std::sin(a);
    // Projects the point onto the radius as a fraction of its length; 100 is the radius squared.
    // For 0 degrees, (15, 10) gives 5 * 10 / 100 = 0.5, halfway out.
    const double along = ((x - 10) * (rx - 10) + (y - 10) * (ry - 10)) / 100.0;
    const double t = from_rim ? 1.0 : std::clamp(along, 0.0, 1.0);
    return std::hypot(x - (10 + t * (rx - 10)), y - (10 + t * (ry - 10)));
  };
  for (Figure f : {kOutline, kPie, kChord}) {
    const size_t whole = draw(f, 0, 360 * 64).size();
    for (int start = 0; start < 360; start += 45) {
      SCOPED_TRACE(testing::Message() << names[f] << " from " << start);
      EXPECT_EQ(draw(f, start * 64, 0), PixelSet{});
      // Angles are in 64ths of a degree, so 192 is 3 degrees, which is only about half a pixel of
      // rim at radius 10.
      for (int sweep : {16, 64, 192, -16, -64, -192}) {
        SCOPED_TRACE(sweep);
        const PixelSet pixels = draw(f, start * 64, sweep);
        // The middle of the sweep in degrees: dividing by 64 gives degrees, and by 2 the half. A
        // sweep of 192 adds 1.5.
        const double middle = start + sweep / 128.0;
        // With no pixels the loop below would pass without checking anything.
        ASSERT_FALSE(pixels.empty());
        bool at_rim = false;
        for (auto [x, y] : pixels) {
          // A thin pie may colour pixels all along its radius; an outline or a chord may only
          // touch the rim.
          EXPECT_LE(distance(x, y, middle, f != kPie), 1.5) << x << "," << y;
          at_rim = at_rim || distance(x, y, middle, true) <= 1.5;
        }
        // Needed for the pie, which could otherwise pass with nothing but pixels close to the
        // centre.
        EXPECT_TRUE(at_rim);
      }
      // A full turn is 23040, so 359 * 64 leaves a gap of one degree and 23039 a gap of 1/64
      // degree. Neither may collapse into an empty figure.
      for (int sweep : {359 * 64, -359 * 64, 23039, -23039}) {
        SCOPED_TRACE(sweep);
        const PixelSet pixels = draw(f, start * 64, sweep);
        // At least nine tenths of the full figure, written as products to stay in whole numbers.
        EXPECT_GE(pixels.size() * 10, whole * 9);
        // Nothing beyond the whole figure.
        for (auto [x, y] : pixels) EXPECT_LE(std::hypot(x - 10, y - 10), 11.0) << x << "," << y;
      }
    }
  }
}

TEST_F(Drawing, PieSliceAndChord) {
  // The upper right quarter, from 3 o'clock to 12 o'clock.
  EXPECT_EQ(XFillArc(d, p, gc, 0, 0, 20, 20, 0, 90 * 64), 1);
  EXPECT_EQ(pixel_at(p, 16, 4), kInk);
  EXPECT_EQ(pixel_at(p, 13, 7), kInk);
  EXPECT_EQ(pixel_at(p, 6, 6), kBase);
  EXPECT_EQ(pixel_at(p, 14, 14), kBase);

  clear();
  XGCValues v = {};
  // The chord runs from (20, 10) to (10, 0), along x - y = 10. For (16, 4) the difference is 12,
  // on the arc's side; for (13, 7) it is 6, on the centre's side, where only a pie would be
  // filled.
  v.arc_mode = ArcChord;
  XChangeGC(d, gc, GCArcMode, &v);
  EXPECT_EQ(XFillArc(d, p, gc, 0, 0, 20, 20, 0, 90 * 64), 1);
  EXPECT_EQ(pixel_at(p, 16, 4), kInk);   // between the chord and the arc
  EXPECT_EQ(pixel_at(p, 13, 7), kBase);  // on the centre's side of the chord
  EXPECT_EQ(pixel_at(p, 6, 6), kBase);
}

TEST_F(Drawing, Polygons) {
  // The long side lies on x + y = 20: (8, 8) sums to 16 and is inside, (12, 12) sums to 24 and is
  // outside.
  XPoint tri[3] = {{0, 0}, {20, 0}, {0, 20}};
  EXPECT_EQ(XFillPolygon(d, p, gc, tri, 3, Convex, CoordModeOrigin), 1);
  EXPECT_EQ(pixel_at(p, 3, 3), kInk);
  EXPECT_EQ(pixel_at(p, 8, 8), kInk);
  EXPECT_EQ(pixel_at(p, 15, 15), kBase);
  EXPECT_EQ(pixel_at(p, 12, 12), kBase);

  // The offsets resolve to (39, 39), (29, 39) and (39, 29), with the long side on x + y = 68.
  XPoint rel[3] = {{39, 39}, {-10, 0}, {10, -10}};
  EXPECT_EQ(XFillPolygon(d, p, gc, rel, 3, Complex, CoordModePrevious), 1);
  EXPECT_EQ(pixel_at(p, 37, 36), kInk);
  EXPECT_EQ(pixel_at(p, 31, 31), kBase);

  XPoint two[2] = {{30, 5}, {35, 5}};
  const PixelSet before = drawn();
  // Two points enclose no area, so the call fails and leaves the pixmap as it was.
  EXPECT_EQ(XFillPolygon(d, p, gc, two, 2, Convex, CoordModeOrigin), 0);
  EXPECT_EQ(drawn(), before);
}

TEST_F(Drawing, CopyAreaCopiesExactPixels) {
  const Pixmap src = XCreatePixmap(d, 1, 4, 4, 32);
  // Writes the source buffer directly, giving each pixel a value that encodes its row and column,
  // so that a shifted copy is noticed as well as a missing one.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      find_drawable(src)->bits[grid_index(x, y, 4)] =
          0x00100000u * static_cast<uint32_t>(y + 1) + static_cast<uint32_t>(x);
  }
  EXPECT_EQ(XCopyArea(d, src, p, gc, 1, 1, 2, 3, 30, 20), 1);
  EXPECT_EQ(drawn(), rect_pixels(30, 20, 2, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) {
      // The copy starts at source (1, 1), hence the extra one in each term: (30, 20) must hold
      // 0x00200001.
      EXPECT_EQ(pixel_at(p, 30 + x, 20 + y), 0x00100000u * static_cast<uint32_t>(y + 2) + static_cast<uint32_t>(x + 1));
    }
  }
  // An unknown source, an unknown destination and a pixmap already freed all give 0 and change
  // nothing.
  EXPECT_EQ(XCopyArea(d, 999, p, gc, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(XCopyArea(d, src, 999, gc, 0, 0, 2, 2, 0, 0), 0);
  XFreePixmap(d, src);
  EXPECT_EQ(XCopyArea(d, src, p, gc, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(drawn(), rect_pixels(30, 20, 2, 3));
}

// Sizes near and beyond 2^31 are summed in 64 bits and clipped to the
// drawable: nothing wraps to the left of x or vanishes.
TEST_F(Drawing, HugeSizesAreClippedNotWrapped) {
  // 2^31 - 8 still fits an int, but adding an x of 10 does not. kMinus3 is 4294967293, what a
  // caller's negative width becomes as an unsigned value.
  constexpr unsigned kHuge = 0x7ffffff8u;
  constexpr unsigned kMinus3 = static_cast<unsigned>(-3);
  constexpr uint32_t kSource = 0x00abcdef;
  const Pixmap src = XCreatePixmap(d, 1, 4, 4, 32);
  GC src_gc = XCreateGC(d, src, 0, nullptr);
  XSetForeground(d, src_gc, kSource);
  XFillRectangle(d, src, src_gc, 0, 0, 4, 4);
  // Allocated with malloc because XDestroyImage frees the pixel data together with the image.
  char* data = static_cast<char*>(std::malloc(4 * 4 * 4));
  XImage* image = XCreateImage(d, nullptr, 24, ZPixmap, 0, data, 4, 4, 32, 0);
  for (int i = 0; i < 16; ++i) XPutPixel(image, i % 4, i / 4, kSource);
  // The clip covers the whole pixmap and so hides nothing; it is there to send XPutImage down its
  // clipped path. A GC of its own keeps gc unclipped for the other cases.
  GC clipped = XCreateGC(d, p, 0, nullptr);
  XRectangle everything[1] = {{0, 0, 40, 40}};
  XSetClipRectangles(d, clipped, 0, 0, everything, 1, Unsorted);

  auto united = [](std::initializer_list<PixelSet> parts) {
    PixelSet out;
    for (const PixelSet& part : parts) out.insert(part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* name;
    // Held as a function so that the loop can run each call after its own clear(); the captured
    // handles must stay alive until the loop is done.
    std::function<int()> call;
    int result;
    PixelSet want;
  };
  // Worked examples: the fill from INT_MIN + 5 ends at 2147483637, past the right edge, so all 40
  // columns are covered. The outline 2^31 - 1 wide has its right side far outside, so only top,
  // bottom and left remain. The copy from source column 1 has 3 columns left to give, which land
  // on 37 to 39. The clipped image at column 38 keeps 2 of its 4 columns.
  const Case cases[] = {
      {"fill 2^31 - 8 wide", [&] { return XFillRectangle(d, p, gc, 10, 0, kHuge, 2); }, 1, rect_pixels(10, 0, 30, 2)},
      {"fill -3 wide", [&] { return XFillRectangle(d, p, gc, 10, 0, kMinus3, 2); }, 1, rect_pixels(10, 0, 30, 2)},
      {"fill 2^31 - 8 high", [&] { return XFillRectangle(d, p, gc, 10, 5, 2, kHuge); }, 1, rect_pixels(10, 5, 2, 35)},
      {"fill from far left", [&] { return XFillRectangle(d, p, gc, INT_MIN + 5, 0, 0xfffffff0u, 2); }, 1,
       rect_pixels(0, 0, 40, 2)},
      {"fill from far right", [&] { return XFillRectangle(d, p, gc, INT_MAX - 5, 0, 10, 2); }, 1, PixelSet{}},
      {"outline 2^31 - 1 wide", [&] { return XDrawRectangle(d, p, gc, 0, 0, 0x7fffffffu, 5); }, 1,
       united({rect_pixels(0, 0, 40, 1), rect_pixels(0, 5, 40, 1), rect_pixels(0, 0, 1, 6)})},
      {"outline -3 wide", [&] { return XDrawRectangle(d, p, gc, 10, 3, kMinus3, 4); }, 1,
       united({rect_pixels(10, 3, 30, 1), rect_pixels(10, 7, 30, 1), rect_pixels(10, 3, 1, 5)})},
      {"outline from far right", [&] { return XDrawRectangle(d, p, gc, INT_MAX - 5, 0, 10, 5); }, 1, PixelSet{}},
      // GDI cannot take a box this far out; such arcs are not drawn.
      {"disc from far right", [&] { return XFillArc(d, p, gc, INT_MAX - 20, 0, 40, 40, 0, 23040); }, 1, PixelSet{}},
      {"ellipse from far right", [&] { return XDrawArc(d, p, gc, INT_MAX - 20, 0, 40, 40, 0, 23040); }, 1, PixelSet{}},
      {"disc -3 wide", [&] { return XFillArc(d, p, gc, 10, 0, kMinus3, 20, 0, 23040); }, 1, PixelSet{}},
      {"ellipse -3 wide", [&] { return XDrawArc(d, p, gc, 10, 0, kMinus3, 20, 0, 23040); }, 1, PixelSet{}},
      // Copies take only the pixels the source has.
      {"copy 2^31 - 8 square", [&] { return XCopyArea(d, src, p, gc, 0, 0, kHuge, kHuge, 10, 10); }, 1,
       rect_pixels(10, 10, 4, 4)},
      {"copy -3 wide", [&] { return XCopyArea(d, src, p, gc, 1, 0, kMinus3, 2, 37, 30); }, 1,
       rect_pixels(37, 30, 3, 2)},
      {"copy from far left", [&] { return XCopyArea(d, src, p, gc, INT_MIN, 0, kHuge, 4, 0, 0); }, 1, PixelSet{}},
      {"clear 2^31 - 8 wide", [&] { return XClearArea(d, p, 10, 0, kHuge, 2, False); }, 1, rect_pixels(10, 0, 30, 2)},
      {"image 2^31 - 8 wide", [&] { return XPutImage(d, p, gc, image, 0, 0, 10, 0, kHuge, 2); }, 1,
       rect_pixels(10, 0, 30, 2)},
      // The clipped path cannot make a scratch buffer of that size.
      {"clipped image 2^31 - 8 wide", [&] { return XPutImage(d, p, clipped, image, 0, 0, 10, 0, kHuge, 2); }, 0,
       PixelSet{}},
      {"clipped image near the right end", [&] { return XPutImage(d, p, clipped, image, 0, 0, 38, 1, 4, 2); }, 1,
       rect_pixels(38, 1, 2, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    EXPECT_EQ(c.call(), c.result);
    EXPECT_EQ(drawn(), c.want);
  }
  XDestroyImage(image);
  XFreeGC(d, clipped);
  XFreeGC(d, src_gc);
  XFreePixmap(d, src);
}

// A copy changes only what the GC's clip lets through, rectangles or mask.
TEST_F(Drawing, CopyAreaHonoursTheClip) {
  constexpr uint32_t kSource = 0x00abcdef;
  const Pixmap src = XCreatePixmap(d, 1, 8, 8, 32);
  GC src_gc = XCreateGC(d, src, 0, nullptr);
  XSetForeground(d, src_gc, kSource);
  XFillRectangle(d, src, src_gc, 0, 0, 8, 8);

  // With the origin (10, 10) the first rectangle lands on (12, 12). The second ends up at column
  // -10, off the pixmap, and must let nothing through.
  XRectangle clip[2] = {{2, 2, 3, 1}, {-20, 0, 1, 1}};
  XSetClipRectangles(d, gc, 10, 10, clip, 2, Unsorted);
  EXPECT_EQ(XCopyArea(d, src, p, gc, 0, 0, 8, 8, 10, 10), 1);
  EXPECT_EQ(drawn(), rect_pixels(12, 12, 3, 1));
  EXPECT_EQ(pixel_at(p, 12, 12), kSource);

  const char bits[] = {'\x81', '\x01', '\x06', '\x00'};
  const Pixmap mask = XCreateBitmapFromData(d, p, bits, 9, 2);
  // The mask takes the place of the rectangles. Its origin is moved to the copy's destination, so
  // mask columns line up with source columns.
  XSetClipMask(d, gc, mask);
  XSetClipOrigin(d, gc, 20, 30);
  EXPECT_EQ(XCopyArea(d, src, p, gc, 0, 0, 8, 8, 20, 30), 1);
  // Mask pixel (8, 0) lies beyond the 8 copied columns.
  PixelSet want = rect_pixels(12, 12, 3, 1);
  want.merge(PixelSet{{20, 30}, {27, 30}, {21, 31}, {22, 31}});
  EXPECT_EQ(drawn(), want);
  XFreePixmap(d, mask);
  XFreeGC(d, src_gc);
  XFreePixmap(d, src);
}

// The pixels of a rectangle of the pixmap as a picture: '#' foreground,
// 'o' background colour, '.' untouched.
std::vector<std::string> picture(Drawable p, int x, int y, int w, int h, uint32_t fg, uint32_t bg) {
  std::vector<std::string> rows;
  for (int j = y; j < y + h; ++j) {
    std::string row;
    for (int i = x; i < x + w; ++i) {
      const uint32_t v = pixel_at(p, i, j) & 0xffffff;
      // The foreground is tested first, so passing the same colour twice, as the corner test does,
      // gives pictures without any 'o'.
      row += v == (fg & 0xffffff) ? '#' : v == (bg & 0xffffff) ? 'o' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

// X's dash list of a new GC is four on, four off, at every width; a double
// dash fills the gaps with the background. A thin line (width 0) ends on its
// last point, a wide one before it. (As libX11 draws them on Xvfb.)
TEST_F(Drawing, DashesAndLineEndsAreAsX) {
  constexpr uint32_t kPaper = 0x000000ff;
  XSetBackground(d, gc, kPaper);
  // Column 39 falls in a gap of the dash pattern (39 mod 8 is 7), so only the solid and double
  // dash rows show whether the last point is drawn.
  struct {
    unsigned width;
    int style;
    const char* row;
  } cases[] = {
      {0, LineSolid, "########################################"},
      {1, LineSolid, "#######################################."},
      {0, LineOnOffDash, "####....####....####....####....####...."},
      {0, LineDoubleDash, "####oooo####oooo####oooo####oooo####oooo"},
      {1, LineOnOffDash, "####....####....####....####....####...."},
      {1, LineDoubleDash, "####oooo####oooo####oooo####oooo####ooo."},
      {3, LineOnOffDash, "####....####....####....####....####...."},
      {3, LineDoubleDash, "####oooo####oooo####oooo####oooo####ooo."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", style " << c.style);
    clear();
    XSetLineAttributes(d, gc, c.width, c.style, CapButt, JoinMiter);
    XDrawLine(d, p, gc, 0, 20, 39, 20);
    // Only the centre row is compared, which also holds for the line of width 3.
    EXPECT_EQ(picture(p, 0, 20, 40, 1, kInk, kPaper)[0], c.row);
  }
}

// The rounded frames of the toolkit (four lines and four quarter arcs of
// width 1) and its quarter pies, pixel for pixel as X draws them: the arcs
// meet the edges.
TEST_F(Drawing, RoundedCornersMeetTheirEdgesAsInX) {
  XSetLineAttributes(d, gc, 1, LineSolid, CapButt, JoinMiter);
  int x = 2;
  for (int r : {2, 4}) {
    // For radius 2 the frame runs from (2, 2) to (12, 12); the next starts at column 15 and, with
    // radius 4, ends at (29, 16). Both fit the 31 x 15 picture taken below.
    const int x0 = x, y0 = 2, x1 = x + 2 * r + 6, y1 = 2 + 2 * r + 6;
    const unsigned dd = static_cast<unsigned>(2 * r);
    // A line of width 1 leaves out its last point: for radius 2 this one covers columns 4 to 9,
    // and the arc on the right has to supply column 10.
    XDrawLine(d, p, gc, x0 + r, y0, x1 - r, y0);
    XDrawLine(d, p, gc, x1, y0 + r, x1, y1 - r);
    XDrawLine(d, p, gc, x0, y0 + r, x0, y1 - r);
    XDrawLine(d, p, gc, x0 + r, y1, x1 - r, y1);
    // Each quarter has its 2r box pushed into its own corner, with angles counted anticlockwise
    // from 3 o'clock: 90 to 180 degrees is the top left.
    XDrawArc(d, p, gc, x0, y0, dd, dd, 90 * 64, 90 * 64);
    XDrawArc(d, p, gc, x1 - 2 * r, y0, dd, dd, 0, 90 * 64);
    XDrawArc(d, p, gc, x0, y1 - 2 * r, dd, dd, 180 * 64, 90 * 64);
    XDrawArc(d, p, gc, x1 - 2 * r, y1 - 2 * r, dd, dd, 270 * 64, 90 * 64);
    x = x1 + 3;
  }
  const std::vector<std::string> frames = {
      "...#########.....###########...", "..#.........#...##.........##..", "..#.........#..##...........##.",
      "..#.........#..#.............#.", "..#.........#..#.............#.", "..#.........#..#.............#.",
      "..#.........#..#.............#.", "..#.........#..#.............#.", "..#.........#..#.............#.",
      "..#.........#..#.............#.", "...#########...#.............#.", "...............#.............#.",
      "...............##...........##.", "................##.........##..", ".................###########...",
  };
  EXPECT_EQ(picture(p, 0, 2, 31, 15, kInk, kInk), frames);

  clear();
  // The centre is (6, 26). The upper left quarter takes neither the centre's column nor its row,
  // so the last column and last row of the picture stay empty.
  XFillArc(d, p, gc, 0, 20, 12, 12, 90 * 64, 90 * 64);
  const std::vector<std::string> pie = {
      ".......", "...###.", "..####.", ".#####.", ".#####.", ".#####.", ".......",
  };
  EXPECT_EQ(picture(p, 0, 20, 7, 7, kInk, kInk), pie);
  // Points on the circle count only left of the centre or at its top.
  clear();
  XFillArc(d, p, gc, 0, 20, 12, 12, 270 * 64, 90 * 64);
  const std::vector<std::string> lower_right = {
      ".........", ".######..", ".######..", ".######..", ".######..", ".#####...", ".####....", ".........",
  };
  // The picture starts at (5, 25), which puts the centre at its second column and second row. Both
  // are filled here, unlike in the upper left quarter.
  EXPECT_EQ(picture(p, 5, 25, 9, 8, kInk, kInk), lower_right);
}
