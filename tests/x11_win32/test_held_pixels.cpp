// Where a window keeps its pixels while it holds no buffer of its own (one
// fill colour, or the buffer of a frame copied onto it whole),
// and that they survive every way out of that state. pixel_at and
// changed_pixels read them without giving the window its buffer back.
#include "helpers.h"

#include <functional>

namespace {

using Held = DrawableImpl::Held;

constexpr int kW = 200, kH = 100;
constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGrey = 0x111111, kDark = 0x222222;

Held held_of(Window w) {
  Lock lock(g_mu);
  return find_drawable(w)->held;
}

bool has_buffer(Window w) {
  Lock lock(g_mu);
  return find_drawable(w)->bits != nullptr;
}

// Pixels of the window's buffer with a byte above the 24 bits of colour.
int pixels_with_a_top_byte(Window w) {
  Lock lock(g_mu);
  const DrawableImpl* r = find_drawable(w);
  int n = 0;
  if (r->bits) {
    for (int i = 0; i < r->width * r->height; ++i) n += (r->bits[i] >> 24) != 0;
  }
  return n;
}

// A shown window of kW x kH in kGrey over which a red frame is copied whole.
void copy_red_frame(Display* d, Window w) {
  const Pixmap frame = XCreatePixmap(d, w, kW, kH, 32);
  GC gc = XCreateGC(d, frame, 0, nullptr);
  XSetForeground(d, gc, kRed);
  XFillRectangle(d, frame, gc, 0, 0, kW, kH);
  XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0);
  XFreeGC(d, gc);
  XFreePixmap(d, frame);
}

}  // namespace

TEST(HeldPixels, LookingLeavesAWindowWithoutItsBuffer) {
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 30, 40, kW, kH, 0, 0, kGrey);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(held_of(w), Held::kFill);
  EXPECT_EQ(pixel_at(w, kW - 1, kH - 1), kGrey);
  EXPECT_EQ(changed_pixels(w, kGrey), PixelSet{});
  EXPECT_FALSE(has_buffer(w)) << "a new window has one colour";
  XMapWindow(d, w);
  XSync(d, False);

  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, kBlue);
  XFillRectangle(d, w, gc, 0, 0, 4, 4);
  EXPECT_EQ(held_of(w), Held::kBuffer);
  EXPECT_EQ(changed_pixels(w, kGrey), rect_pixels(0, 0, 4, 4));

  XClearWindow(d, w);
  EXPECT_EQ(held_of(w), Held::kFill);
  EXPECT_EQ(pixel_at(w, 1, 1), kGrey);
  EXPECT_FALSE(has_buffer(w)) << "a cleared window has one colour";

  copy_red_frame(d, w);
  EXPECT_EQ(held_of(w), Held::kShared);
  EXPECT_EQ(pixel_at(w, 5, 5), kRed);
  EXPECT_EQ(changed_pixels(w, kRed), PixelSet{});
  EXPECT_FALSE(has_buffer(w)) << "the copied frame's buffer holds the pixels";
  EXPECT_EQ(held_of(w), Held::kShared);

  // Neither a new background nor a copy out of the window needs a buffer.
  XSetWindowBackground(d, w, kDark);
  const Pixmap copy = XCreatePixmap(d, w, kW, kH, 32);
  EXPECT_EQ(XCopyArea(d, w, copy, gc, 0, 0, kW, kH, 0, 0), 1);
  EXPECT_EQ(changed_pixels(copy, kRed), PixelSet{});
  EXPECT_EQ(held_of(w), Held::kShared);
  XFreePixmap(d, copy);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
}

// Each way out of a held state keeps the pixels: the old area shows what the
// window held, new area its background (set after the fill, so the two
// differ), and no byte of the screen's own stays beside a pixel.
TEST(HeldPixels, EveryWayOutKeepsThePixels) {
  struct Start {
    const char* how;
    uint32_t colour;
    std::function<void(Display*, Window)> make;
  };
  const Start starts[] = {
      {"one fill colour", kGrey, [](Display* d, Window w) { XClearWindow(d, w); }},
      {"shared with a copied frame", kRed, copy_red_frame},
  };
  struct Way {
    const char* how;
    std::function<void(Display*, Window)> leave;
    PixelSet changed;  // against the held colour
  };
  const PixelSet grown = [] {
    PixelSet s = rect_pixels(kW, 0, 60, kH + 50);
    const PixelSet below = rect_pixels(0, kH, kW, 50);
    s.insert(below.begin(), below.end());
    return s;
  }();
  const Way ways[] = {
      {"drawn into",
       [](Display* d, Window w) {
         XSetForeground(d, nullptr, kBlue);
         XFillRectangle(d, w, nullptr, 150, 80, 1, 1);
       },
       {{150, 80}}},
      {"resized", [](Display* d, Window w) { XResizeWindow(d, w, kW + 60, kH + 50); }, grown},
      {"unmapped", [](Display* d, Window w) { XUnmapWindow(d, w); }, {}},
      {"destroyed", [](Display* d, Window w) { XDestroyWindow(d, w); }, {}},
  };
  for (const Start& start : starts) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(start.how) + ", then " + way.how);
      Display* d = fresh_display();
      const Window w = XCreateSimpleWindow(d, 1, 30, 40, kW, kH, 0, 0, kGrey);
      XMapWindow(d, w);
      XSync(d, False);
      start.make(d, w);
      XSetWindowBackground(d, w, kDark);
      way.leave(d, w);
      XSync(d, False);
      EXPECT_EQ(changed_pixels(w, start.colour), way.changed);
      if (way.changed.size() > 1) {
        EXPECT_EQ(pixel_at(w, kW + 59, kH + 49), kDark);
      }
      EXPECT_EQ(pixels_with_a_top_byte(w), 0);
      XDestroyWindow(d, w);
    }
  }
}
