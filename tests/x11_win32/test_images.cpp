#include "helpers.h"

#include <cstdlib>
#include <cstring>

namespace {

// A malloc'ed 32-bit image whose pixel (x, y) is 0x00YYXX + 0x010000 * tag.
XImage* pattern_image(int w, int h) {
  // Allocated with malloc because the image takes the buffer over and XDestroyImage frees it
  // together with the image.
  char* data = static_cast<char*>(std::malloc(grid_index(0, h, w) * 4));
  XImage* image =
      XCreateImage(nullptr, nullptr, 24, ZPixmap, 0, data, static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
  for (int y = 0; y < h; ++y) {
    // The constant high part keeps even pixel (0, 0) nonzero, so a copied pixel differs from an
    // untouched or zeroed one. Pixel (2, 1) is 0x00100102.
    for (int x = 0; x < w; ++x) XPutPixel(image, x, y, 0x00100000ul + static_cast<unsigned long>((y << 8) + x));
  }
  return image;
}

}  // namespace

TEST(Images, CreateImageLayouts) {
  char* data = static_cast<char*>(std::malloc(40 * 4));
  // A pad of 0 becomes 32, and a line length of 0 is computed: 10 pixels of 4 bytes make 40.
  XImage* z = XCreateImage(nullptr, nullptr, 24, ZPixmap, 3, data, 10, 4, 0, 0);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->width, 10);
  EXPECT_EQ(z->height, 4);
  EXPECT_EQ(z->xoffset, 3);
  EXPECT_EQ(z->format, ZPixmap);
  EXPECT_EQ(z->data, data);
  EXPECT_EQ(z->byte_order, LSBFirst);
  EXPECT_EQ(z->bitmap_bit_order, LSBFirst);
  EXPECT_EQ(z->bitmap_unit, 32);
  EXPECT_EQ(z->bitmap_pad, 32);
  EXPECT_EQ(z->depth, 24);
  EXPECT_EQ(z->bits_per_pixel, 32);
  EXPECT_EQ(z->bytes_per_line, 40);
  EXPECT_EQ(z->red_mask, 0xff0000u);
  EXPECT_EQ(z->green_mask, 0x00ff00u);
  EXPECT_EQ(z->blue_mask, 0x0000ffu);
  EXPECT_EQ(z->obdata, nullptr);
  EXPECT_EQ(z->f.get_pixel, nullptr);
  EXPECT_EQ(XDestroyImage(z), 1);

  // Ten one-bit pixels padded to a multiple of 8 bits take 16 bits, hence 2 bytes per line.
  XImage* b = XCreateImage(nullptr, nullptr, 1, XYBitmap, 0, nullptr, 10, 3, 8, 0);
  EXPECT_EQ(b->bits_per_pixel, 1);
  EXPECT_EQ(b->bytes_per_line, 2);
  EXPECT_EQ(b->bitmap_pad, 8);
  EXPECT_EQ(XDestroyImage(b), 1);  // null data is allowed

  // A nonzero line length is kept as given, although 10 pixels need just 40 bytes.
  XImage* given = XCreateImage(nullptr, nullptr, 32, ZPixmap, 0, nullptr, 10, 3, 32, 64);
  EXPECT_EQ(given->bytes_per_line, 64);
  XDestroyImage(given);
  EXPECT_EQ(XDestroyImage(nullptr), 0);
}

// A row of 2^30 pixels has 2^32 bytes: the int bytes_per_line cannot hold it.
TEST(Images, OversizedImagesFail) {
  EXPECT_EQ(XCreateImage(nullptr, nullptr, 24, ZPixmap, 0, nullptr, 0x40000000u, 1, 32, 0), nullptr);
  Display* d = XOpenDisplay(nullptr);
  EXPECT_EQ(XGetImage(d, 1, 0, 0, 0x40000000u, 1, AllPlanes, ZPixmap), nullptr);
  // Here each row, 262144 bytes, fits an int, but the whole image of 2^34 bytes does not fit 32
  // bits. The total has to be checked as well as the row.
  EXPECT_EQ(XGetImage(d, 1, 0, 0, 0x10000u, 0x10000u, AllPlanes, ZPixmap), nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 4, 4, 32);
  XImage* image = pattern_image(2, 2);
  // Huge sizes only visit what lands in the buffer.
  EXPECT_EQ(XPutImage(d, p, nullptr, image, 0, 0, 0, 0, 0xffffffffu, 0xffffffffu), 1);
  EXPECT_EQ(pixel_at(p, 1, 1), 0x00100101u);
  EXPECT_EQ(pixel_at(p, 3, 3), 0u);
  XDestroyImage(image);
  XFreePixmap(d, p);
}

TEST(Images, GetAndPutPixel) {
  XImage* z = pattern_image(3, 2);
  EXPECT_EQ(XGetPixel(z, 2, 1), 0x00100102u);
  EXPECT_EQ(XPutPixel(z, 1, 1, 0xab123456u), 1);
  EXPECT_EQ(XGetPixel(z, 1, 1), 0x00123456u);
  uint32_t word;
  // Row 1, column 1: one line of 12 bytes plus one 4-byte pixel. Reading the memory directly shows
  // the top byte that XGetPixel masks off at depth 24.
  std::memcpy(&word, z->data + z->bytes_per_line + 4, 4);
  EXPECT_EQ(word, 0xab123456u);  // stored unmasked
  // One step beyond each of the four edges of the 3 x 2 image: reads give 0 and writes are
  // refused.
  for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
    EXPECT_EQ(XGetPixel(z, x, y), 0u);
    EXPECT_EQ(XPutPixel(z, x, y, 1), 0);
  }
  XDestroyImage(z);

  char* bits = static_cast<char*>(std::calloc(2 * 2, 1));
  XImage* b = XCreateImage(nullptr, nullptr, 1, XYBitmap, 0, bits, 10, 2, 8, 0);
  // Any nonzero value sets the bit, even 0x80, whose lowest bit is clear. Row 1 starts at byte 2
  // and x = 9 lies one byte further, at bit 1 counted from the lowest, so bits[3] becomes 0x02.
  EXPECT_EQ(XPutPixel(b, 9, 1, 0x80), 1);
  EXPECT_EQ(XPutPixel(b, 0, 0, 1), 1);
  EXPECT_EQ(static_cast<unsigned char>(bits[0]), 0x01);
  EXPECT_EQ(static_cast<unsigned char>(bits[3]), 0x02);
  EXPECT_EQ(XGetPixel(b, 9, 1), 1u);
  EXPECT_EQ(XGetPixel(b, 8, 1), 0u);
  EXPECT_EQ(XPutPixel(b, 9, 1, 0), 1);
  EXPECT_EQ(static_cast<unsigned char>(bits[3]), 0x00);
  XDestroyImage(b);
  EXPECT_EQ(XGetPixel(nullptr, 0, 0), 0u);
  EXPECT_EQ(XPutPixel(nullptr, 0, 0, 0), 0);
}

TEST(Images, GetImageReadsWordsAndZeroOutside) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 10, 4, 32);
  DrawableImpl* r = find_drawable(p);
  // Each word holds its own index y * 10 + x, so a value read back tells where it came from.
  for (uint32_t i = 0; i < 40; ++i) r->bits[i] = 0xff000000u + i;  // top byte kept
  // Asks for columns 7 to 14 of a pixmap 10 wide: three columns exist and five lie outside. The
  // first word is that of (7, 1), 0xff000011.
  XImage* image = XGetImage(d, p, 7, 1, 8, 2, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 8);
  EXPECT_EQ(image->depth, 32);
  EXPECT_EQ(image->bits_per_pixel, 32);
  EXPECT_EQ(image->bytes_per_line, 32);
  EXPECT_EQ(image->xoffset, 0);
  const auto* words = reinterpret_cast<const uint32_t*>(image->data);
  for (int j = 0; j < 2; ++j) {
    for (int k = 0; k < 8; ++k) {
      const int x = 7 + k;
      const int y = 1 + j;
      const uint32_t want = x < 10 ? 0xff000000u + static_cast<uint32_t>(y * 10 + x) : 0;
      EXPECT_EQ(words[grid_index(k, j, 8)], want) << k << "," << j;
    }
  }
  XDestroyImage(image);

  image = XGetImage(d, p, -2, -1, 3, 2, AllPlanes, ZPixmap);
  words = reinterpret_cast<const uint32_t*>(image->data);
  // Of the columns -2 to 0 and rows -1 to 0 only the last word is inside, and it is pixel (0, 0).
  EXPECT_EQ(std::vector<uint32_t>(words, words + 6), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0xff000000u}));
  XDestroyImage(image);

  // A width of 0 still yields an image, unlike an unknown drawable, so callers have to destroy it.
  image = XGetImage(d, p, 0, 0, 0, 3, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  XDestroyImage(image);
  EXPECT_EQ(XGetImage(d, 999, 0, 0, 1, 1, AllPlanes, ZPixmap), nullptr);
  XFreePixmap(d, p);
  EXPECT_EQ(XGetImage(d, p, 0, 0, 1, 1, AllPlanes, ZPixmap), nullptr);
}

TEST(Images, PutImageDirectWritesSourcePixelsAndIgnoresTheFunction) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 6, 4, 32);
  XImage* image = pattern_image(2, 2);
  GC gc = XCreateGC(d, p, 0, nullptr);
  // Pixel (2, 2) is preset to 0x777777 and receives a 0. Under xor it would keep its value, so
  // finding 0 there proves that the function is not applied.
  XSetFunction(d, gc, GXxor);
  // Column 1 of the image, then a column outside it, which writes 0.
  find_drawable(p)->bits[2 * 6 + 2] = 0x777777;
  EXPECT_EQ(XPutImage(d, p, gc, image, 1, 0, 1, 1, 2, 2), 1);
  EXPECT_EQ(pixel_at(p, 1, 1), 0x00100001u);
  EXPECT_EQ(pixel_at(p, 1, 2), 0x00100101u);
  EXPECT_EQ(pixel_at(p, 2, 1), 0u);
  EXPECT_EQ(pixel_at(p, 2, 2), 0u);
  EXPECT_EQ(changed_pixels(p, 0), (PixelSet{{1, 1}, {1, 2}}));

  // Partly outside the buffer: the rest is skipped.
  EXPECT_EQ(XPutImage(d, p, nullptr, image, 0, 0, 5, 3, 2, 2), 1);
  EXPECT_EQ(pixel_at(p, 5, 3), 0x00100000u);

  EXPECT_EQ(XPutImage(d, 999, gc, image, 0, 0, 0, 0, 1, 1), 0);
  EXPECT_EQ(XPutImage(d, p, gc, nullptr, 0, 0, 0, 0, 1, 1), 0);
  // Put back after the failing call, so that XDestroyImage still frees the buffer.
  char* kept = image->data;
  image->data = nullptr;
  EXPECT_EQ(XPutImage(d, p, gc, image, 0, 0, 0, 0, 1, 1), 0);
  image->data = kept;
  XDestroyImage(image);

  // Bitmaps put their 0 and 1 values, not black and white.
  char* bits = static_cast<char*>(std::calloc(1, 1));
  // Bits 0 and 2 are set and the lowest bit comes first, so the row reads 1, 0, 1.
  bits[0] = 0x05;
  XImage* b = XCreateImage(d, nullptr, 1, XYBitmap, 0, bits, 3, 1, 8, 0);
  EXPECT_EQ(XPutImage(d, p, nullptr, b, 0, 0, 0, 0, 3, 1), 1);
  EXPECT_EQ(pixel_at(p, 0, 0), 1u);
  EXPECT_EQ(pixel_at(p, 1, 0), 0u);
  EXPECT_EQ(pixel_at(p, 2, 0), 1u);
  XDestroyImage(b);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
}

TEST(Images, PutImageHonoursClipRectangles) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 8, 8, 32);
  XImage* image = pattern_image(4, 4);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XRectangle clip[1] = {{3, 3, 2, 1}};
  XSetClipRectangles(d, gc, 0, 0, clip, 1, Unsorted);
  // The image covers (2, 2) to (5, 5), but the clip leaves just (3, 3) and (4, 3). These still
  // take image pixels (1, 1) and (2, 1): clipping must not shift the source.
  EXPECT_EQ(XPutImage(d, p, gc, image, 0, 0, 2, 2, 4, 4), 1);
  EXPECT_EQ(changed_pixels(p, 0), (PixelSet{{3, 3}, {4, 3}}));
  EXPECT_EQ(pixel_at(p, 3, 3), 0x00100101u);
  EXPECT_EQ(pixel_at(p, 4, 3), 0x00100102u);
  // The clipped path cannot make a buffer of width 0.
  EXPECT_EQ(XPutImage(d, p, gc, image, 0, 0, 0, 0, 0, 4), 0);
  XDestroyImage(image);
  XFreeGC(d, gc);
  XFreePixmap(d, p);
}

TEST(Images, PutImageHonoursAClipMask) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 8, 8, 32);
  XImage* image = pattern_image(4, 4);
  GC gc = XCreateGC(d, p, 0, nullptr);
  XSetForeground(d, gc, 0x00777777);
  // A nonzero base makes a written 0 visible, which the column outside the image depends on below.
  XFillRectangle(d, p, gc, 0, 0, 8, 8);
  const char bits[] = {'\x09', '\x06'};  // rows 1001 and 0110
  const Pixmap mask = XCreateBitmapFromData(d, p, bits, 4, 2);
  XSetClipMask(d, gc, mask);
  // Moves the mask's set bits (0, 0), (3, 0), (1, 1) and (2, 1) to (3, 4), (6, 4), (4, 5) and (5,
  // 5). Pixels beyond the 4 x 2 mask are not drawn.
  XSetClipOrigin(d, gc, 3, 4);
  EXPECT_EQ(XPutImage(d, p, gc, image, 0, 0, 2, 3, 5, 4), 1);
  EXPECT_EQ(changed_pixels(p, 0x777777), (PixelSet{{3, 4}, {6, 4}, {4, 5}, {5, 5}}));
  // Image pixel (m, i) lands on (2 + m, 3 + i).
  EXPECT_EQ(pixel_at(p, 3, 4), 0x00100101u);
  EXPECT_EQ(pixel_at(p, 6, 4), 0u);  // column 4 lies outside the image
  // Source pixel (3, 2), found by taking the destination (2, 3) away from (5, 5).
  EXPECT_EQ(pixel_at(p, 5, 5), 0x00100203u);
  XDestroyImage(image);
  XFreeGC(d, gc);
  XFreePixmap(d, mask);
  XFreePixmap(d, p);
}

// The window shows its buffer in place: the corners land on the corners.
TEST(Images, FlushPresentsTheBufferInPlace) {
  constexpr int kW = 200, kH = 100;
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, kW, kH, 0, 0, 0x000000);
  ASSERT_EQ(XMapWindow(d, w), 1);
  XSync(d, False);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0xff0000);
  XFillRectangle(d, w, gc, 0, 0, 1, 1);
  XSetForeground(d, gc, 0x0000ff);
  XFillRectangle(d, w, gc, kW - 1, kH - 1, 1, 1);
  XFlush(d);
  const HWND hwnd = find_drawable(w)->hwnd;
  EXPECT_EQ(screen_pixel(hwnd, 0, 0), 0xff0000u);
  EXPECT_EQ(screen_pixel(hwnd, 1, 0), 0u);
  EXPECT_EQ(screen_pixel(hwnd, 0, 1), 0u);
  EXPECT_EQ(screen_pixel(hwnd, kW - 1, kH - 1), 0x0000ffu);
  EXPECT_EQ(screen_pixel(hwnd, kW - 2, kH - 1), 0u);
  EXPECT_EQ(screen_pixel(hwnd, kW - 1, kH - 2), 0u);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
}

TEST(Images, FlushPresentsMappedWindows) {
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, 200, 100, 0, 0, 0x000000ff);
  ASSERT_EQ(XMapWindow(d, w), 1);
  HWND hwnd = find_drawable(w)->hwnd;
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0x0000ffu);
  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0x00ff0000);
  XFillRectangle(d, w, gc, 0, 0, 200, 100);
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0x0000ffu);  // not flushed yet
  EXPECT_EQ(XFlush(d), 0);
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0xff0000u);
  XSetForeground(d, gc, 0x0000ff00);
  XFillRectangle(d, w, gc, 0, 0, 200, 100);
  EXPECT_EQ(XSync(d, False), 0);
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0x00ff00u);

  // A window that Windows shows but the layer never mapped is left alone.
  const Window shown = XCreateSimpleWindow(d, 1, 260, 0, 200, 100, 0, 0, 0x000000ff);
  const HWND shown_hwnd = find_drawable(shown)->hwnd;
  // Shown through Win32 directly, so XMapWindow never records it as mapped.
  ShowWindow(shown_hwnd, SW_SHOWNOACTIVATE);
  XSync(d, False);  // its repaint shows the buffer
  ASSERT_EQ(screen_pixel(shown_hwnd, 10, 10), 0x0000ffu);
  XFillRectangle(d, shown, gc, 0, 0, 200, 100);
  EXPECT_EQ(XFlush(d), 0);
  // The green fill is in the buffer, but the flush passes over this window and the old blue stays.
  EXPECT_EQ(screen_pixel(shown_hwnd, 10, 10), 0x0000ffu);

  // A destroyed window's buffer goes nowhere, not even to the screen.
  POINT corner = {10, 10};
  // The position is taken while the window exists, since its handle is of no use for this
  // afterwards.
  ClientToScreen(hwnd, &corner);
  XDestroyWindow(d, w);
  XSetForeground(d, gc, 0x00ff00ff);
  XFillRectangle(d, w, gc, 0, 0, 200, 100);
  EXPECT_EQ(XFlush(d), 0);
  // A null window means the DC of the whole screen. A flush that used a null handle for the
  // destroyed window would have painted there.
  HDC screen = GetDC(nullptr);
  const COLORREF there = GetPixel(screen, corner.x, corner.y);
  ReleaseDC(nullptr, screen);
  EXPECT_NE(there, RGB(0xff, 0x00, 0xff));
  XFreeGC(d, gc);
  XDestroyWindow(d, shown);
}

// A flush puts a window's pixels on it only when they changed since they
// were last put there: what another painter left stays until then.
TEST(Images, FlushPresentsOnlyChangedWindows) {
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, 200, 100, 0, 0, 0x000000ff);
  ASSERT_EQ(XMapWindow(d, w), 1);
  XSync(d, False);
  const HWND hwnd = find_drawable(w)->hwnd;
  const auto paint_over = [hwnd] {
    HDC dc = GetDC(hwnd);
    HBRUSH brush = CreateSolidBrush(RGB(0xff, 0x00, 0xff));
    const RECT all = {0, 0, 200, 100};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(hwnd, dc);
  };
  paint_over();
  EXPECT_EQ(XFlush(d), 0);
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0xff00ffu);  // all background still, as it was put there

  GC gc = XCreateGC(d, w, 0, nullptr);
  XSetForeground(d, gc, 0x00ff0000);
  XFillRectangle(d, w, gc, 0, 0, 1, 1);
  EXPECT_EQ(XFlush(d), 0);
  EXPECT_EQ(screen_pixel(hwnd, 0, 0), 0xff0000u);
  EXPECT_EQ(screen_pixel(hwnd, 10, 10), 0x0000ffu);  // the whole window again
  paint_over();
  EXPECT_EQ(XFlush(d), 0);
  EXPECT_EQ(screen_pixel(hwnd, 0, 0), 0xff00ffu);

  // Cleared whole, the window keeps no buffer: the flush shows the background.
  XClearWindow(d, w);
  EXPECT_EQ(XFlush(d), 0);
  EXPECT_EQ(screen_pixel(hwnd, 0, 0), 0x0000ffu);
  XFreeGC(d, gc);
  XDestroyWindow(d, w);
}

TEST(Images, NextRequestCountsFlushesToo) {
  Display* d = XOpenDisplay(nullptr);
  const unsigned long first = XNextRequest(d);
  // Asking for the number uses one up, so two calls in a row differ by 1. With a flush or sync
  // between them they differ by 2.
  EXPECT_EQ(XNextRequest(d), first + 1);
  XFlush(d);
  EXPECT_EQ(XNextRequest(d), first + 3);
  XSync(d, False);
  EXPECT_EQ(XNextRequest(d), first + 5);
  EXPECT_EQ(XNextRequest(nullptr), 0u);
}

TEST(Images, SyncWithDiscardEmptiesTheQueue) {
  Display* d = XOpenDisplay(nullptr);
  const Pixmap p = XCreatePixmap(d, 1, 4, 4, 32);
  // With exposures requested, each clear queues one event, even for a pixmap. The count of 2 below
  // relies on a queue that was empty before.
  XClearArea(d, p, 0, 0, 1, 1, True);
  XClearArea(d, p, 0, 0, 1, 1, True);
  EXPECT_EQ(XPending(d), 2);
  XSync(d, False);
  // Without discard, XSync leaves queued events in place.
  EXPECT_EQ(XPending(d), 2);
  XSync(d, True);
  EXPECT_EQ(XPending(d), 0);
  XFreePixmap(d, p);
}

namespace {

// The window's pixel (x, y) as XGetImage reads it.
uint32_t read_back(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  // Matches none of the colours tested here, so a failed read cannot pass for a pixel.
  if (!image) return 0xdeadbeef;
  const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0));
  XDestroyImage(image);
  return pixel;
}

}  // namespace

// A program that draws each frame off the screen and copies it whole onto
// its shown window: the window shows and reads the copy, whatever the frame
// holds later, also once unmapped and around later drawing of its own.
TEST(Images, AWholeFrameCopiedOntoAShownWindowStaysItsPicture) {
  constexpr int kW = 200, kH = 100;
  constexpr uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kGreen = 0x00ff00, kBlack = 0;
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 30, 40, kW, kH, 0, 0, 0x111111);
  ASSERT_NE(w, 0u);
  // Drawn into nowhere yet: all background, on the screen too.
  EXPECT_EQ(read_back(d, w, kW - 1, kH - 1), 0x111111u);
  XMapWindow(d, w);
  XSync(d, False);
  const HWND hwnd = find_drawable(w)->hwnd;
  EXPECT_EQ(screen_pixel(hwnd, 5, 5), 0x111111u);

  const Pixmap frame = XCreatePixmap(d, w, kW, kH, 32);
  GC gc = XCreateGC(d, frame, 0, nullptr);
  // Two differently coloured halves let the checks tell a full copy from one that covers part of
  // the window.
  auto paint_frame = [&](uint32_t left, uint32_t right) {
    XSetForeground(d, gc, left);
    XFillRectangle(d, frame, gc, 0, 0, kW / 2, kH);
    XSetForeground(d, gc, right);
    XFillRectangle(d, frame, gc, kW / 2, 0, kW / 2, kH);
  };
  paint_frame(kRed, kBlue);
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  // No flush comes before this check: copying a whole frame onto a mapped window has to show by
  // itself.
  EXPECT_EQ(screen_pixel(hwnd, 5, 5), kRed);
  paint_frame(kGreen, kGreen);  // the next frame, not yet copied
  XFlush(d);
  // Blue, not green: had the window kept referring to the pixmap, the flush would have shown the
  // frame being prepared.
  EXPECT_EQ(screen_pixel(hwnd, kW - 5, kH - 5), kBlue);
  EXPECT_EQ(read_back(d, w, 5, 5), kRed);

  // A drawing of the window's own, over part of it.
  XSetForeground(d, gc, kBlack);
  // A small drawing must be laid over the copied picture, so the pixels outside these 4 x 4 stay
  // red and blue instead of returning to the background.
  XFillRectangle(d, w, gc, 0, 0, 4, 4);
  XFlush(d);
  EXPECT_EQ(pixel_at(w, 1, 1), kBlack);
  EXPECT_EQ(pixel_at(w, 10, 10), kRed);
  EXPECT_EQ(pixel_at(w, kW - 1, kH - 1), kBlue);
  EXPECT_EQ(screen_pixel(hwnd, kW - 5, 5), kBlue);

  // Copied again, then off the screen: the window keeps what it showed.
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  // The frame is all green at this point. It is repainted black only after the unmap, so reading
  // green shows that the hidden window holds its own pixels.
  XUnmapWindow(d, w);
  paint_frame(kBlack, kBlack);
  EXPECT_EQ(read_back(d, w, 1, 1), kGreen);
  EXPECT_EQ(read_back(d, w, kW - 1, kH - 1), kGreen);

  // Cleared: the background again, whatever came before.
  XSetWindowBackground(d, w, 0x222222);
  // The window is still unmapped, so the clear has to reach the stored pixels that XGetImage
  // reads, replacing the copied frame there.
  XClearWindow(d, w);
  EXPECT_EQ(read_back(d, w, 3, 3), 0x222222u);
  XFreeGC(d, gc);
  XCloseDisplay(d);
}

namespace {

// The frame's pixel (x, y), different for every pixel of a 300 x 200 frame.
uint32_t frame_pixel(int x, int y, uint32_t tag) { return (tag << 20) + static_cast<uint32_t>((y << 9) + x); }

// A pixmap of width x height holding frame_pixel(.., tag).
void paint_pattern(Display* d, Pixmap p, int width, int height, uint32_t tag) {
  XImage* image = XCreateImage(d, nullptr, 24, ZPixmap, 0, nullptr, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, 0);
  image->data = static_cast<char*>(std::malloc(grid_index(0, height, width) * 4));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) XPutPixel(image, x, y, frame_pixel(x, y, tag));
  }
  XPutImage(d, p, nullptr, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XDestroyImage(image);
}

// How many of the drawable's width x height pixels XGetImage reads as other
// than frame_pixel(.., tag); -1 when it reads none.
long wrong_pixels(Display* d, Drawable drawable, int width, int height, uint32_t tag) {
  XImage* image =
      XGetImage(d, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return -1;
  long wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) wrong += XGetPixel(image, x, y) != frame_pixel(x, y, tag);
  }
  XDestroyImage(image);
  return wrong;
}

}  // namespace

// A window that a whole frame was copied onto reads back that frame, not
// the screen: partly off any edge of the screen, under another window,
// unmapped, shown again, after the frame is drawn over and after it is
// freed. The window keeps no second copy while the frame is unchanged.
TEST(Images, AWholeFrameReadsBackAsCopiedWhereverTheWindowIs) {
  constexpr int kW = 300, kH = 200;
  Display* d = fresh_display();
  struct Place {
    const char* name;
    int x, y;
    bool covered;
  };
  const Place kPlaces[] = {
      {"on the screen", 30, 40, false},
      {"off the right and bottom", 1100, 900, false},
      {"off the top and left", -150, -100, false},
      {"under another window", 30, 40, true},
  };
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.name);
    const Window w = XCreateSimpleWindow(d, 1, place.x, place.y, kW, kH, 0, 0, 0x111111);
    ASSERT_NE(w, 0u);
    XMapWindow(d, w);
    XMoveWindow(d, w, place.x, place.y);
    Window cover = 0;
    if (place.covered) {
      cover = XCreateSimpleWindow(d, 1, place.x, place.y, kW, kH, 0, 0, 0xeeeeee);
      XMapWindow(d, cover);
      XMoveWindow(d, cover, place.x, place.y);
      XRaiseWindow(d, cover);
    }
    XSync(d, False);
    const Pixmap frame = XCreatePixmap(d, w, kW, kH, 32);
    paint_pattern(d, frame, kW, kH, 1);
    ASSERT_EQ(XCopyArea(d, frame, w, nullptr, 0, 0, kW, kH, 0, 0), 1);
    XSync(d, False);
    EXPECT_EQ(find_drawable(w)->bits, nullptr);
    EXPECT_EQ(wrong_pixels(d, w, kW, kH, 1), 0);

    // The next frame, not yet copied: the window still shows the first.
    paint_pattern(d, frame, kW, kH, 2);
    EXPECT_EQ(wrong_pixels(d, frame, kW, kH, 2), 0);
    EXPECT_EQ(wrong_pixels(d, w, kW, kH, 1), 0);
    ASSERT_EQ(XCopyArea(d, frame, w, nullptr, 0, 0, kW, kH, 0, 0), 1);
    XUnmapWindow(d, w);
    XSync(d, False);
    EXPECT_EQ(wrong_pixels(d, w, kW, kH, 2), 0);
    XMapWindow(d, w);
    XSync(d, False);
    EXPECT_EQ(wrong_pixels(d, w, kW, kH, 2), 0);
    XFreePixmap(d, frame);
    EXPECT_EQ(wrong_pixels(d, w, kW, kH, 2), 0);
    EXPECT_EQ(find_drawable(w)->bits, nullptr);

    // Cleared whole: the background again.
    XClearArea(d, w, 0, 0, 0, 0, False);
    EXPECT_EQ(changed_pixels(w, 0x111111), PixelSet{});
    if (cover) XDestroyWindow(d, cover);
    XDestroyWindow(d, w);
  }
  XCloseDisplay(d);
}

// A frame of flat areas that is drawn over after its copy: the window keeps
// what it shows as runs, a fraction of a buffer, and gives it back exactly,
// to XGetImage, a repaint, a resize and drawing of its own.
TEST(Images, AWindowKeepsAFlatFrameItSharedWhenTheFrameIsDrawnOver) {
  constexpr int kW = 300, kH = 200;
  constexpr uint32_t kLeft = 0x204060, kRight = 0x806040, kDot = 0xffffff;
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 30, 40, kW, kH, 0, 0, 0x111111);
  ASSERT_NE(w, 0u);
  XMapWindow(d, w);
  XSync(d, False);
  const Pixmap frame = XCreatePixmap(d, w, kW, kH, 32);
  GC gc = XCreateGC(d, frame, 0, nullptr);
  auto fill = [&](Drawable onto, uint32_t pixel, int x, int y, int width, int height) {
    XSetForeground(d, gc, pixel);
    XFillRectangle(d, onto, gc, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
  };
  fill(frame, kLeft, 0, 0, kW / 2, kH);
  fill(frame, kRight, kW / 2, 0, kW / 2, kH);
  fill(frame, kDot, 7, 9, 1, 1);
  fill(frame, kDot, kW - 1, kH - 1, 1, 1);
  auto expected = [&](int x, int y) -> uint32_t {
    if ((x == 7 && y == 9) || (x == kW - 1 && y == kH - 1)) return kDot;
    return x < kW / 2 ? kLeft : kRight;
  };
  // Pixels wrong in the window's width x height, of which the top-left
  // kept_w x kept_h hold the frame and the rest the background.
  auto wrong = [&](int width, int height, int kept_w, int kept_h) {
    XImage* image =
        XGetImage(d, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    long count = image ? 0 : -1;
    for (int y = 0; image && y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t want = x < kept_w && y < kept_h ? expected(x, y) : 0x111111;
        count += (XGetPixel(image, x, y) & 0xffffff) != want;
      }
    }
    if (image) XDestroyImage(image);
    return count;
  };
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  fill(frame, 0x000000, 0, 0, kW, kH);
  {
    Lock lock(g_mu);
    const DrawableImpl& kept = *find_drawable(w);
    ASSERT_EQ(kept.held, DrawableImpl::Held::kPacked);
    // Two runs a row; a dot inside a run makes two more, one at its end one.
    EXPECT_EQ(kept.packed->runs.size(), 2u * (2 * kH + 3));
  }
  EXPECT_EQ(wrong(kW, kH, kW, kH), 0);
  // A read across the window's edge: 0 outside, as everywhere.
  XImage* edge = XGetImage(d, w, kW - 2, kH - 1, 4, 1, AllPlanes, ZPixmap);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(XGetPixel(edge, 0, 0), kRight);
  EXPECT_EQ(XGetPixel(edge, 1, 0), kDot);
  EXPECT_EQ(XGetPixel(edge, 2, 0), 0u);
  XDestroyImage(edge);

  // Painted over on the screen, then repainted by Windows from the runs.
  const HWND hwnd = find_drawable(w)->hwnd;
  HDC dc = GetDC(hwnd);
  const RECT all = {0, 0, kW, kH};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(hwnd, dc);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(screen_pixel(hwnd, 7, 9), kDot);
  EXPECT_EQ(screen_pixel(hwnd, 8, 9), kLeft);
  EXPECT_EQ(screen_pixel(hwnd, kW - 2, kH - 1), kRight);

  // Grown: the runs at the top-left, the background around them, still
  // without a buffer; shrunk and grown again: what the window lost stays lost.
  XResizeWindow(d, w, kW + 20, kH + 10);
  XSync(d, False);
  EXPECT_EQ(find_drawable(w)->held, DrawableImpl::Held::kPacked);
  EXPECT_EQ(wrong(kW + 20, kH + 10, kW, kH), 0);
  XResizeWindow(d, w, kW - 100, kH - 50);
  XResizeWindow(d, w, kW, kH);
  XSync(d, False);
  EXPECT_EQ(find_drawable(w)->held, DrawableImpl::Held::kPacked);
  EXPECT_EQ(wrong(kW, kH, kW - 100, kH - 50), 0);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(screen_pixel(hwnd, 7, 9), kDot);
  EXPECT_EQ(screen_pixel(hwnd, kW - 1, kH - 1), 0x111111u);
  // Shared in the same way, and repainted: the frame, then the background.
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  XResizeWindow(d, w, kW + 20, kH + 10);
  XSync(d, False);
  EXPECT_EQ(find_drawable(w)->held, DrawableImpl::Held::kShared);
  EXPECT_EQ(find_drawable(w)->bits, nullptr);
  InvalidateRect(hwnd, nullptr, FALSE);
  UpdateWindow(hwnd);
  EXPECT_EQ(screen_pixel(hwnd, kW - 1, kH - 1), 0u);
  EXPECT_EQ(screen_pixel(hwnd, kW + 10, 5), 0x111111u);
  EXPECT_EQ(screen_pixel(hwnd, 5, kH + 5), 0x111111u);
  XResizeWindow(d, w, kW, kH);
  // Drawn into from the runs: the rest stays.
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  fill(frame, kLeft, 0, 0, kW / 2, kH);
  fill(frame, kRight, kW / 2, 0, kW / 2, kH);
  fill(frame, kDot, 7, 9, 1, 1);
  fill(frame, kDot, kW - 1, kH - 1, 1, 1);
  ASSERT_EQ(XCopyArea(d, frame, w, gc, 0, 0, kW, kH, 0, 0), 1);
  fill(frame, 0x000000, 0, 0, 1, 1);
  ASSERT_EQ(find_drawable(w)->held, DrawableImpl::Held::kPacked);
  fill(w, kDot, 100, 100, 1, 1);
  PixelSet unlike_left = rect_pixels(kW / 2, 0, kW / 2, kH);
  unlike_left.insert({{7, 9}, {100, 100}});
  EXPECT_EQ(changed_pixels(w, kLeft), unlike_left);
  XFreeGC(d, gc);
  XCloseDisplay(d);
}

// A drawable read in bands, each image destroyed before the next (the
// layer writes each band into the block the one before let go of): every
// band holds its own pixels, and 0 where it reaches past the drawable, never
// what the block held before.
TEST(Images, BandsReadOneAfterAnotherHoldTheirOwnPixels) {
  constexpr int kW = 64, kH = 40, kBand = 16;
  Display* d = fresh_display();
  const Pixmap p = XCreatePixmap(d, 1, kW, kH, 32);
  paint_pattern(d, p, kW, kH, 3);
  for (int y = 0; y < kH + kBand; y += kBand) {
    SCOPED_TRACE(y);
    XImage* band = XGetImage(d, p, y / kBand - 1, y, kW, kBand, AllPlanes, ZPixmap);
    ASSERT_NE(band, nullptr);
    long wrong = 0;
    for (int r = 0; r < kBand; ++r) {
      for (int c = 0; c < kW; ++c) {
        const int x = c + y / kBand - 1;
        const bool in = x >= 0 && x < kW && y + r < kH;
        wrong += XGetPixel(band, c, r) != (in ? frame_pixel(x, y + r, 3) : 0u);
      }
    }
    EXPECT_EQ(wrong, 0);
    XDestroyImage(band);
  }
  XFreePixmap(d, p);
  XCloseDisplay(d);
}
