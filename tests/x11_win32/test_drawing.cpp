#include "helpers.h"

namespace {

constexpr uint32_t kBase = 0x00123456;
constexpr uint32_t kInk = 0x0000ff00;

// A 40 x 40 pixmap filled with kBase and a GC drawing in kInk.
class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    d = XOpenDisplay(nullptr);
    p = XCreatePixmap(d, 1, 40, 40, 32);
    ASSERT_NE(p, 0u);
    gc = XCreateGC(d, p, 0, nullptr);
    XSetForeground(d, gc, kBase);
    XFillRectangle(d, p, gc, 0, 0, 40, 40);
    XSetForeground(d, gc, kInk);
  }
  void TearDown() override {
    XFreeGC(d, gc);
    XFreePixmap(d, p);
  }
  PixelSet drawn() const { return changed_pixels(p, kBase); }

  Display* d = nullptr;
  Pixmap p = 0;
  GC gc = nullptr;
};

bool any_drawn_near(const PixelSet& s, int x, int y) {
  for (int j = y - 1; j <= y + 1; ++j) {
    for (int i = x - 1; i <= x + 1; ++i) {
      if (s.count({i, j})) return true;
    }
  }
  return false;
}

}  // namespace

TEST_F(Drawing, GcDefaultsAndChanges) {
  const _XGC fresh;
  EXPECT_EQ(fresh.foreground, 0x000000u);
  EXPECT_EQ(fresh.background, 0xffffffu);
  EXPECT_EQ(fresh.line_width, 1);
  EXPECT_EQ(fresh.function, GXcopy);
  EXPECT_EQ(fresh.arc_mode, ArcPieSlice);
  EXPECT_EQ(fresh.cap_style, CapButt);

  XGCValues v = {};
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

  XSetClipRectangles(d, g, 0, 0, nullptr, 0, Unsorted);
  ASSERT_TRUE(g->has_clip_rects);
  EXPECT_EQ(XChangeGC(d, g,
                      GCBackground | GCLineStyle | GCCapStyle | GCJoinStyle | GCClipYOrigin |
                          GCClipMask | GCArcMode | GCFillStyle,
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
  EXPECT_EQ(XChangeGC(d, nullptr, GCForeground, &v), 0);
  EXPECT_EQ(XChangeGC(d, g, GCForeground, nullptr), 0);
  EXPECT_EQ(XSetForeground(d, nullptr, 1), 1);
  EXPECT_EQ(XFreeGC(d, g), 1);
  EXPECT_EQ(XFreeGC(d, g), 0);
}

TEST_F(Drawing, FillRectangleIsExactlyWidthByHeight) {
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
  PixelSet want = rect_pixels(1, 2, 11, 6);
  for (const auto& inner : rect_pixels(2, 3, 9, 4)) want.erase(inner);
  EXPECT_EQ(drawn(), want);

  XSetForeground(d, gc, kBase);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  XSetForeground(d, gc, kInk);
  XRectangle rects[2] = {{0, 0, 1, 1}, {20, 20, 2, 2}};
  EXPECT_EQ(XDrawRectangles(d, p, gc, rects, 2), 1);
  want = rect_pixels(0, 0, 2, 2);
  want.merge(rect_pixels(20, 20, 3, 3));
  want.erase({21, 21});
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, LinesIncludeBothEndPoints) {
  EXPECT_EQ(XDrawLine(d, p, gc, 0, 0, 0, 0), 1);
  EXPECT_EQ(drawn(), (PixelSet{{0, 0}}));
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

  XPoint rel_pts[3] = {{20, 20}, {4, 0}, {0, 3}};
  EXPECT_EQ(XDrawLines(d, p, gc, rel_pts, 3, CoordModePrevious), 1);
  want.merge(rect_pixels(20, 20, 5, 1));
  want.merge(rect_pixels(24, 20, 1, 4));
  EXPECT_EQ(drawn(), want);
  EXPECT_EQ(XDrawLines(d, p, gc, abs_pts, 1, CoordModeOrigin), 0);
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, PointsInBothCoordinateModes) {
  EXPECT_EQ(XDrawPoint(d, p, gc, 39, 39), 1);
  XPoint abs_pts[2] = {{1, 1}, {3, 2}};
  EXPECT_EQ(XDrawPoints(d, p, gc, abs_pts, 2, CoordModeOrigin), 1);
  XPoint rel_pts[3] = {{10, 10}, {2, 1}, {-1, 3}};
  EXPECT_EQ(XDrawPoints(d, p, gc, rel_pts, 3, CoordModePrevious), 1);
  EXPECT_EQ(drawn(), (PixelSet{{39, 39}, {1, 1}, {3, 2}, {10, 10}, {12, 11}, {11, 14}}));
  // Outside the buffer nothing happens, and the list call still says 1.
  XPoint outside[1] = {{-3, 50}};
  EXPECT_EQ(XDrawPoints(d, p, gc, outside, 1, CoordModeOrigin), 1);
  EXPECT_EQ(XDrawPoints(d, 999, gc, abs_pts, 2, CoordModeOrigin), 1);
}

TEST_F(Drawing, ClipRectanglesMovedByTheOrigin) {
  XRectangle clip[2] = {{5, 5, 4, 3}, {20, 0, 1, 1}};
  EXPECT_EQ(XSetClipRectangles(d, gc, 2, 1, clip, 2, Unsorted), 1);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  PixelSet want = rect_pixels(7, 6, 4, 3);
  want.insert({22, 1});
  EXPECT_EQ(drawn(), want);
  // The GC keeps a copy of the list.
  clip[0].width = 30;
  XDrawLine(d, p, gc, 0, 7, 39, 7);
  EXPECT_EQ(drawn(), want);
}

TEST_F(Drawing, NoClipRectanglesDrawNothingUntilTheClipIsCleared) {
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
  XFillRectangle(d, p, gc, 0, 0, 2, 2);
  EXPECT_EQ(drawn(), rect_pixels(0, 0, 2, 2));
}

TEST_F(Drawing, OneBitClipMaskWithAnOrigin) {
  const char bits[] = {'\x81', '\x01', '\x06', '\x00'};
  const Pixmap mask = XCreateBitmapFromData(d, p, bits, 9, 2);
  ASSERT_NE(mask, 0u);
  XSetClipMask(d, gc, mask);
  XSetClipOrigin(d, gc, 10, 10);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  EXPECT_EQ(drawn(), (PixelSet{{10, 10}, {17, 10}, {18, 10}, {11, 11}, {12, 11}}));

  // A mask that names no buffer disables clipping.
  XFreePixmap(d, mask);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  EXPECT_EQ(drawn(), rect_pixels(0, 0, 40, 40));
}

// GDI applies the mix mode to SetPixelV as well, so the end pixel of a line
// and single points are xor-ed like the rest; filled rectangles are not.
TEST_F(Drawing, XorTwiceRestoresTheLine) {
  XSetFunction(d, gc, GXxor);
  XDrawLine(d, p, gc, 2, 2, 10, 2);
  EXPECT_EQ(drawn(), rect_pixels(2, 2, 9, 1));
  for (int x = 2; x <= 10; ++x) EXPECT_EQ(pixel_at(p, x, 2) & 0xffffff, kBase ^ kInk) << x;
  XDrawLine(d, p, gc, 2, 2, 10, 2);
  EXPECT_EQ(drawn(), PixelSet{});

  XDrawPoint(d, p, gc, 20, 20);
  EXPECT_EQ(pixel_at(p, 20, 20) & 0xffffff, kBase ^ kInk);
  XFillRectangle(d, p, gc, 30, 30, 2, 2);
  EXPECT_EQ(pixel_at(p, 31, 31) & 0xffffff, kInk);
}

TEST_F(Drawing, MixModes) {
  struct Case {
    int function;
    uint32_t want;
  };
  const Case cases[] = {
      {GXcopy, kInk},     {GXxor, kBase ^ kInk}, {GXinvert, ~kBase & 0xffffff},
      {GXclear, 0},       {GXset, 0xffffff},     {GXnoop, kBase},
      {GXand, kInk},  // every other function copies
  };
  int y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    XSetFunction(d, gc, c.function);
    XDrawLine(d, p, gc, 0, y, 10, y);
    EXPECT_EQ(pixel_at(p, 5, y) & 0xffffff, c.want);
    y += 2;
  }
}

TEST_F(Drawing, WideAndDashedLinesUseAGeometricPen) {
  XSetLineAttributes(d, gc, 5, LineSolid, CapButt, JoinMiter);
  XDrawLine(d, p, gc, 5, 10, 30, 10);
  EXPECT_EQ(pixel_at(p, 15, 8), kInk);
  EXPECT_EQ(pixel_at(p, 15, 12), kInk);
  EXPECT_EQ(pixel_at(p, 15, 6), kBase);
  EXPECT_EQ(pixel_at(p, 15, 14), kBase);

  XSetLineAttributes(d, gc, 1, LineOnOffDash, CapButt, JoinMiter);
  XDrawLine(d, p, gc, 0, 30, 39, 30);
  int on = 0;
  for (int x = 0; x < 39; ++x) on += pixel_at(p, x, 30) == kInk;
  EXPECT_GT(on, 5);
  EXPECT_LT(on, 35);
}

TEST_F(Drawing, NullGcUsesTheDefaultGcUntilItIsFreed) {
  XSetForeground(d, BXXDefaultGC(d, 0), 0x00ff00ff);
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 1, 1, 1, 1), 1);
  EXPECT_EQ(pixel_at(p, 1, 1), 0x00ff00ffu);

  EXPECT_EQ(XFreeGC(d, BXXDefaultGC(d, 0)), 1);
  EXPECT_EQ(BXXDefaultGC(d, 0), nullptr);
  EXPECT_EQ(XFillRectangle(d, p, nullptr, 2, 2, 1, 1), 0);
  EXPECT_EQ(XDrawLine(d, p, nullptr, 0, 0, 5, 5), 0);
  EXPECT_EQ(XDrawString(d, p, nullptr, 0, 10, "x", 1), 0);
  EXPECT_EQ(XFreeGC(d, nullptr), 0);
  EXPECT_EQ(drawn(), (PixelSet{{1, 1}}));
  // The next test needs the default GC again.
  XFreeGC(d, gc);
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
  for (auto [x, y] : {std::pair{1, 1}, {19, 19}, {1, 19}, {19, 1}, {25, 10}}) {
    EXPECT_EQ(pixel_at(p, x, y), kBase) << x << "," << y;
  }
  XSetForeground(d, gc, kBase);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  XSetForeground(d, gc, kInk);
  EXPECT_EQ(XDrawArc(d, p, gc, 0, 0, 20, 20, 45 * 64, -400 * 64), 1);
  const PixelSet ring = drawn();
  EXPECT_TRUE(any_drawn_near(ring, 17, 3));
  EXPECT_TRUE(any_drawn_near(ring, 3, 17));
  EXPECT_TRUE(any_drawn_near(ring, 10, 0));
  EXPECT_FALSE(ring.count({10, 10}));
  EXPECT_FALSE(ring.count({5, 10}));
}

TEST_F(Drawing, NegativeSweepDrawsClockwise) {
  // From 3 o'clock a quarter clockwise: the lower right quarter only.
  EXPECT_EQ(XDrawArc(d, p, gc, 0, 0, 20, 20, 0, -90 * 64), 1);
  const PixelSet arc = drawn();
  EXPECT_TRUE(any_drawn_near(arc, 17, 17));
  EXPECT_FALSE(any_drawn_near(arc, 17, 3));
  EXPECT_FALSE(any_drawn_near(arc, 3, 17));
  EXPECT_FALSE(any_drawn_near(arc, 3, 3));
}

TEST_F(Drawing, PieSliceAndChord) {
  // The upper right quarter, from 3 o'clock to 12 o'clock.
  EXPECT_EQ(XFillArc(d, p, gc, 0, 0, 20, 20, 0, 90 * 64), 1);
  EXPECT_EQ(pixel_at(p, 16, 4), kInk);
  EXPECT_EQ(pixel_at(p, 13, 7), kInk);
  EXPECT_EQ(pixel_at(p, 6, 6), kBase);
  EXPECT_EQ(pixel_at(p, 14, 14), kBase);

  XSetForeground(d, gc, kBase);
  XFillRectangle(d, p, gc, 0, 0, 40, 40);
  XSetForeground(d, gc, kInk);
  XGCValues v = {};
  v.arc_mode = ArcChord;
  XChangeGC(d, gc, GCArcMode, &v);
  EXPECT_EQ(XFillArc(d, p, gc, 0, 0, 20, 20, 0, 90 * 64), 1);
  EXPECT_EQ(pixel_at(p, 16, 4), kInk);   // between the chord and the arc
  EXPECT_EQ(pixel_at(p, 13, 7), kBase);  // on the centre's side of the chord
  EXPECT_EQ(pixel_at(p, 6, 6), kBase);
}

TEST_F(Drawing, Polygons) {
  XPoint tri[3] = {{0, 0}, {20, 0}, {0, 20}};
  EXPECT_EQ(XFillPolygon(d, p, gc, tri, 3, Convex, CoordModeOrigin), 1);
  EXPECT_EQ(pixel_at(p, 3, 3), kInk);
  EXPECT_EQ(pixel_at(p, 8, 8), kInk);
  EXPECT_EQ(pixel_at(p, 15, 15), kBase);
  EXPECT_EQ(pixel_at(p, 12, 12), kBase);

  XPoint rel[3] = {{39, 39}, {-10, 0}, {10, -10}};
  EXPECT_EQ(XFillPolygon(d, p, gc, rel, 3, Complex, CoordModePrevious), 1);
  EXPECT_EQ(pixel_at(p, 37, 36), kInk);
  EXPECT_EQ(pixel_at(p, 31, 31), kBase);

  XPoint two[2] = {{30, 5}, {35, 5}};
  const PixelSet before = drawn();
  EXPECT_EQ(XFillPolygon(d, p, gc, two, 2, Convex, CoordModeOrigin), 0);
  EXPECT_EQ(drawn(), before);
}

TEST_F(Drawing, CopyAreaCopiesExactPixels) {
  const Pixmap src = XCreatePixmap(d, 1, 4, 4, 32);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) find_drawable(src)->bits[y * 4 + x] = 0x00100000u * (y + 1) + x;
  }
  EXPECT_EQ(XCopyArea(d, src, p, gc, 1, 1, 2, 3, 30, 20), 1);
  EXPECT_EQ(drawn(), rect_pixels(30, 20, 2, 3));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) {
      EXPECT_EQ(pixel_at(p, 30 + x, 20 + y), 0x00100000u * (y + 2) + x + 1);
    }
  }
  EXPECT_EQ(XCopyArea(d, 999, p, gc, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(XCopyArea(d, src, 999, gc, 0, 0, 2, 2, 0, 0), 0);
  XFreePixmap(d, src);
  EXPECT_EQ(XCopyArea(d, src, p, gc, 0, 0, 2, 2, 0, 0), 0);
  EXPECT_EQ(drawn(), rect_pixels(30, 20, 2, 3));
}
