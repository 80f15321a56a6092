// Every public call of the layer with what a careless client passes: an id
// nobody made, null pointers, zero and negative sizes. Each gives its
// documented failure value, changes nothing it should not, and the layer
// keeps working afterwards.
#include "helpers.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// Holds because fresh_display restarts the numbering at 2 and the test makes only a few drawables.
// An id this far out can only fail the lookup.
constexpr Window kUnknown = 9999;  // no drawable has this id
constexpr Font kUnknownFont = 9999;

// One row of the table: a label for the failure message, the call, and the exact value it must
// return. Results are brought to long so that status codes, ids and pixels share one column. Calls
// that return a pointer are reduced to a comparison with nullptr first, because a 64-bit pointer
// does not fit Windows' 32-bit long.
struct Call {
  const char* what;
  std::function<long()> call;
  long expected;
};

}  // namespace

// Makes a live window, pixmap, GC and image, runs the table against them, then draws and measures
// again to show that their state survived. Live objects matter: when a row pairs a valid window
// with a null pointer, only the bad argument can explain the result. The lambdas capture these
// locals by reference, so the locals must outlive the loop.
TEST(BadCalls, EveryCallGivesItsFailureValue) {
  Display* d = fresh_display();
  // The unusual background is the reference for changed_pixels at the end, where a single stray
  // pixel would show as a difference.
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, 20, 10, 0, 0, 0x123456);
  // Serves twice: as an id of the wrong kind for calls that work on windows, and after the table
  // as the target of real drawing.
  const Pixmap pm = XCreatePixmap(d, 1, 8, 8, 32);
  ASSERT_NE(w, 0u);
  ASSERT_NE(pm, 0u);
  GC gc = XCreateGC(d, w, 0, nullptr);
  ASSERT_NE(gc, nullptr);
  // Three valid points, reused with counts of 1, 2 and -3, so that the count alone is what the
  // call has to reject.
  XPoint pts[3] = {{0, 0}, {5, 5}, {9, 0}};
  XRectangle rect = {0, 0, 4, 4};
  // Xlib's rule is that XDestroyImage frees the pixel data along with the structure, so the data
  // comes from calloc and is not freed separately. It holds 4 x 4 pixels of 4 bytes, 64 in all. A
  // bytes_per_line of 0 asks for the packed row length, here 16 bytes. The XGetPixel rows at (-1,
  // 0) and (4, 3) lie just outside these bounds.
  XImage* img = XCreateImage(d, nullptr, 24, ZPixmap, 0, static_cast<char*>(std::calloc(4 * 4, 4)), 4, 4, 32, 0);
  ASSERT_NE(img, nullptr);
  // Its address also plays a GC that XCreateGC did not make: readable memory, but nothing the
  // layer can have on record.
  XEvent ev{};
  XColor colour{};
  XKeyEvent key{};
  key.serial = 0xfffffff;  // no key was recorded under it
  char buf[8] = {};
  KeySym sym = 77;
  // Windows may have widened the window to its smallest size: compare later.
  unsigned width_before = 0, height_before = 0;
  ASSERT_EQ(XGetGeometry(d, w, nullptr, nullptr, nullptr, &width_before, &height_before, nullptr, nullptr), 1);

  // An expected 1 does not mean that the call did something: XStoreName, XMoveWindow and
  // XRaiseWindow answer 1 even for an unknown id, and so do the GC setters for a null GC. Related
  // calls can differ too, as XDrawPoints gives 1 for an unknown drawable where XDrawPoint gives 0.
  // The rows run in this order and share w, pm, gc and img, so a row that freed or altered one of
  // them would upset the checks after it.
  const std::vector<Call> calls = {
      // Windows and pixmaps with an unknown id.
      {"XDestroyWindow unknown", [&] { return long(XDestroyWindow(d, kUnknown)); }, 0},
      {"XDestroyWindow 0", [&] { return long(XDestroyWindow(d, 0)); }, 0},
      {"XMapWindow unknown", [&] { return long(XMapWindow(d, kUnknown)); }, 0},
      {"XMapWindow pixmap", [&] { return long(XMapWindow(d, pm)); }, 0},
      {"XMapWindow root", [&] { return long(XMapWindow(d, 1)); }, 0},
      {"XUnmapWindow unknown", [&] { return long(XUnmapWindow(d, kUnknown)); }, 0},
      {"XStoreName unknown", [&] { return long(XStoreName(d, kUnknown, "x")); }, 1},
      {"XStoreName null name", [&] { return long(XStoreName(d, w, nullptr)); }, 1},
      {"XGetWindowAttributes unknown",
       [&] {
         // A real structure is passed, so the 0 can only come from the unknown id. The next row
         // swaps the two, with a known window and no structure.
         XWindowAttributes a{};
         return long(XGetWindowAttributes(d, kUnknown, &a));
       },
       0},
      {"XGetWindowAttributes null", [&] { return long(XGetWindowAttributes(d, w, nullptr)); }, 0},
      {"XGetGeometry unknown",
       [&] { return long(XGetGeometry(d, kUnknown, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)); },
       0},
      {"XResizeWindow unknown", [&] { return long(XResizeWindow(d, kUnknown, 30, 30)); }, 0},
      {"XResizeWindow pixmap", [&] { return long(XResizeWindow(d, pm, 30, 30)); }, 0},
      {"XMoveWindow unknown", [&] { return long(XMoveWindow(d, kUnknown, 5, 5)); }, 1},
      {"XMoveResizeWindow unknown", [&] { return long(XMoveResizeWindow(d, kUnknown, 5, 5, 30, 30)); }, 0},
      {"XRaiseWindow unknown", [&] { return long(XRaiseWindow(d, kUnknown)); }, 1},
      {"XSetWindowBackground unknown", [&] { return long(XSetWindowBackground(d, kUnknown, 1)); }, 1},
      {"XFreePixmap unknown", [&] { return long(XFreePixmap(d, kUnknown)); }, 0},
      {"XFreePixmap window", [&] { return long(XFreePixmap(d, w)); }, 0},
      {"XFreePixmap root", [&] { return long(XFreePixmap(d, 1)); }, 0},
      {"XCreatePixmap 0x0", [&] { return long(XCreatePixmap(d, 1, 0, 0, 32)); }, 0},
      {"XCreatePixmap 0 wide", [&] { return long(XCreatePixmap(d, 1, 0, 5, 32)); }, 0},
      {"XCreateBitmapFromData 0x0", [&] { return long(XCreateBitmapFromData(d, 1, "", 0, 0)); }, 0},
      {"XCreateSimpleWindow 0x0", [&] { return long(XCreateSimpleWindow(d, 1, 0, 0, 0, 0, 0, 0, 0)); }, 0},
      {"XQueryExtension nulls", [&] { return long(XQueryExtension(d, "RENDER", nullptr, nullptr, nullptr)); }, 0},
      {"XQueryExtension null name", [&] { return long(XQueryExtension(d, nullptr, nullptr, nullptr, nullptr)); }, 0},

      // GCs: null GC and null values.
      {"XChangeGC null gc",
       [&] {
         // Valid values with a null GC here, a valid GC with null values in the next row: each
         // half of the argument check is reached on its own.
         XGCValues v{};
         return long(XChangeGC(d, nullptr, GCForeground, &v));
       },
       0},
      {"XChangeGC null values", [&] { return long(XChangeGC(d, gc, GCForeground, nullptr)); }, 0},
      {"XFreeGC null", [&] { return long(XFreeGC(d, nullptr)); }, 0},
      {"XFreeGC unknown", [&] { return long(XFreeGC(d, reinterpret_cast<GC>(&ev))); }, 0},
      {"XSetForeground null", [&] { return long(XSetForeground(d, nullptr, 1)); }, 1},
      {"XSetBackground null", [&] { return long(XSetBackground(d, nullptr, 1)); }, 1},
      {"XSetFont null", [&] { return long(XSetFont(d, nullptr, kUnknownFont)); }, 1},
      {"XSetFunction null", [&] { return long(XSetFunction(d, nullptr, GXxor)); }, 1},
      {"XSetClipRectangles n=0",
       [&] { return long(XSetClipRectangles(d, XCreateGC(d, w, 0, nullptr), 0, 0, nullptr, 0, 0)); }, 1},

      // Drawing into an unknown drawable.
      {"XDrawPoint unknown", [&] { return long(XDrawPoint(d, kUnknown, gc, 1, 1)); }, 0},
      {"XDrawPoints unknown", [&] { return long(XDrawPoints(d, kUnknown, gc, pts, 3, CoordModeOrigin)); }, 1},
      {"XDrawLine unknown", [&] { return long(XDrawLine(d, kUnknown, gc, 0, 0, 5, 5)); }, 0},
      {"XDrawLines unknown", [&] { return long(XDrawLines(d, kUnknown, gc, pts, 3, CoordModeOrigin)); }, 0},
      {"XDrawRectangle unknown", [&] { return long(XDrawRectangle(d, kUnknown, gc, 0, 0, 5, 5)); }, 0},
      {"XFillRectangle unknown", [&] { return long(XFillRectangle(d, kUnknown, gc, 0, 0, 5, 5)); }, 0},
      {"XDrawArc unknown", [&] { return long(XDrawArc(d, kUnknown, gc, 0, 0, 5, 5, 0, 360 * 64)); }, 0},
      {"XFillArc unknown", [&] { return long(XFillArc(d, kUnknown, gc, 0, 0, 5, 5, 0, 360 * 64)); }, 0},
      {"XFillPolygon unknown", [&] { return long(XFillPolygon(d, kUnknown, gc, pts, 3, Complex, CoordModeOrigin)); },
       0},
      {"XCopyArea unknown source", [&] { return long(XCopyArea(d, kUnknown, w, gc, 0, 0, 5, 5, 0, 0)); }, 0},
      {"XCopyArea unknown target", [&] { return long(XCopyArea(d, w, kUnknown, gc, 0, 0, 5, 5, 0, 0)); }, 0},
      {"XDrawString unknown", [&] { return long(XDrawString(d, kUnknown, gc, 0, 5, "a", 1)); }, 0},
      {"XDrawString null text", [&] { return long(XDrawString(d, w, gc, 0, 5, nullptr, 1)); }, 0},
      {"XDrawImageString null text", [&] { return long(XDrawImageString(d, w, gc, 0, 5, nullptr, 1)); }, 0},
      {"XDrawLines one point", [&] { return long(XDrawLines(d, w, gc, pts, 1, CoordModeOrigin)); }, 0},
      {"XDrawLines none", [&] { return long(XDrawLines(d, w, gc, nullptr, 0, CoordModeOrigin)); }, 0},
      {"XFillPolygon two points", [&] { return long(XFillPolygon(d, w, gc, pts, 2, Complex, CoordModeOrigin)); }, 0},
      {"XFillPolygon negative n", [&] { return long(XFillPolygon(d, w, gc, pts, -3, Complex, CoordModeOrigin)); }, 0},
      {"XFillRectangles n=0", [&] { return long(XFillRectangles(d, w, gc, &rect, 0)); }, 1},
      {"XFillRectangles negative n", [&] { return long(XFillRectangles(d, w, gc, nullptr, -1)); }, 1},
      {"XDrawRectangles n=0", [&] { return long(XDrawRectangles(d, w, gc, nullptr, 0)); }, 1},
      {"XDrawPoints n=0", [&] { return long(XDrawPoints(d, w, gc, nullptr, 0, CoordModeOrigin)); }, 1},
      {"XFillRectangle 0x0", [&] { return long(XFillRectangle(d, w, gc, 0, 0, 0, 0)); }, 1},

      // Fonts.
      {"XFreeFont null", [&] { return long(XFreeFont(d, nullptr)); }, 0},
      {"XTextWidth null font", [&] { return long(XTextWidth(nullptr, "abc", 3)); }, 0},
      {"XTextWidth null text",
       [&] {
         // The font has to be a real one, or the row would repeat the null font case above. The
         // width is taken before XFreeFont, since f must not be used after it.
         XFontStruct* f = XLoadQueryFont(d, "fixed");
         const long r = XTextWidth(f, nullptr, 3);
         XFreeFont(d, f);
         return r;
       },
       0},
      {"XTextWidth count 0", [&] { return long(XTextWidth(XLoadQueryFont(d, "fixed"), "abc", 0)); }, 0},
      {"XTextWidth count -1", [&] { return long(XTextWidth(XLoadQueryFont(d, "fixed"), "abc", -1)); }, 0},

      // Images.
      {"XDestroyImage null", [&] { return long(XDestroyImage(nullptr)); }, 0},
      {"XGetPixel null", [&] { return long(XGetPixel(nullptr, 0, 0)); }, 0},
      {"XGetPixel negative x", [&] { return long(XGetPixel(img, -1, 0)); }, 0},
      {"XGetPixel past the end", [&] { return long(XGetPixel(img, 4, 3)); }, 0},
      {"XPutPixel null", [&] { return long(XPutPixel(nullptr, 0, 0, 1)); }, 0},
      {"XPutPixel negative y", [&] { return long(XPutPixel(img, 0, -1, 1)); }, 0},
      {"XGetImage unknown", [&] { return long(XGetImage(d, kUnknown, 0, 0, 4, 4, AllPlanes, ZPixmap) != nullptr); }, 0},
      {"XPutImage unknown", [&] { return long(XPutImage(d, kUnknown, gc, img, 0, 0, 0, 0, 4, 4)); }, 0},
      {"XPutImage null image", [&] { return long(XPutImage(d, w, gc, nullptr, 0, 0, 0, 0, 4, 4)); }, 0},
      {"XNextRequest null", [&] { return long(XNextRequest(nullptr)); }, 0},

      // Events.
      {"XSelectInput unknown", [&] { return long(XSelectInput(d, kUnknown, ExposureMask)); }, 1},
      {"XClearArea unknown", [&] { return long(XClearArea(d, kUnknown, 0, 0, 5, 5, True)); }, 0},
      {"XClearWindow unknown", [&] { return long(XClearWindow(d, kUnknown)); }, 0},
      {"XCheckTypedEvent none queued", [&] { return long(XCheckTypedEvent(d, 12345, &ev)); }, 0},
      {"XSendEvent unknown", [&] { return long(XSendEvent(d, kUnknown, False, NoEventMask, &ev)); }, 0},
      {"XSendEvent to a pixmap", [&] { return long(XSendEvent(d, pm, False, NoEventMask, &ev)); }, 0},
      {"XSendEvent null event", [&] { return long(XSendEvent(d, w, False, NoEventMask, nullptr)); }, 0},

      // Keyboard.
      {"XLookupKeysym null", [&] { return long(XLookupKeysym(nullptr, 0)); }, 0},
      {"XLookupKeysym unrecorded", [&] { return long(XLookupKeysym(&key, 0)); }, 0},
      {"XLookupString null buffer", [&] { return long(XLookupString(&key, nullptr, 8, nullptr, nullptr)); }, 0},
      {"XLookupString 0 bytes", [&] { return long(XLookupString(&key, buf, 0, &sym, nullptr)); }, 0},
      {"XLookupString negative bytes", [&] { return long(XLookupString(&key, buf, -5, nullptr, nullptr)); }, 0},
      {"XKeysymToString 0", [&] { return long(XKeysymToString(0) != nullptr); }, 0},
      {"XStringToKeysym null", [&] { return long(XStringToKeysym(nullptr)); }, 0},
      {"XStringToKeysym empty", [&] { return long(XStringToKeysym("")); }, 0},

      // Colours and atoms.
      {"XAllocColor null", [&] { return long(XAllocColor(d, 1, nullptr)); }, 0},
      {"XQueryColor null", [&] { return long(XQueryColor(d, 1, nullptr)); }, 0},
      {"XQueryColors null", [&] { return long(XQueryColors(d, 1, nullptr, 2)); }, 0},
      {"XQueryColors count -1", [&] { return long(XQueryColors(d, 1, &colour, -1)); }, 0},
      {"XAllocNamedColor null name", [&] { return long(XAllocNamedColor(d, 1, nullptr, &colour, nullptr)); }, 0},
      {"XAllocNamedColor unknown", [&] { return long(XAllocNamedColor(d, 1, "no such colour", nullptr, nullptr)); }, 0},
      {"XInternAtom only if exists", [&] { return long(XInternAtom(d, "BX_NEVER_SEEN", True)); }, 0},
      {"XGetAtomName unknown", [&] { return long(XGetAtomName(d, 99) != nullptr); }, 0},
      {"XSetWMProtocols unknown", [&] { return long(XSetWMProtocols(d, kUnknown, nullptr, 0)); }, 1},
      {"XSetWMProtocols null list", [&] { return long(XSetWMProtocols(d, w, nullptr, 3)); }, 1},
      {"XSetWMProtocols count -1",
       [&] {
         // One valid atom with a count of -1. Read as unsigned, that count would be 4294967295
         // entries, far past this single variable.
         Atom a = 100;
         return long(XSetWMProtocols(d, w, &a, -1));
       },
       1},

      // Child processes.
      {"bx_win32_child_exited unknown", [&] { return long(bx_win32_child_exited(424242, nullptr)); }, -1},
      {"bx_win32_kill_child unknown", [&] { return long(bx_win32_kill_child(424242)); }, -1},
  };
  for (const Call& c : calls) {
    // All rows share the one EXPECT_EQ below, so without the label a failure would show the two
    // numbers but not which call gave them.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }

  // Nothing above touched the window's buffer or broke the layer.
  EXPECT_EQ(changed_pixels(w, 0x123456), PixelSet{});
  // The table asked for 30 x 30 under ids that are not windows. Had one of those requests landed
  // on w, the size read here would differ from the one taken before the table.
  unsigned gw = 0, gh = 0;
  EXPECT_EQ(XGetGeometry(d, w, nullptr, nullptr, nullptr, &gw, &gh, nullptr, nullptr), 1);
  EXPECT_EQ(gw, width_before);
  EXPECT_EQ(gh, height_before);
  // The rows passed this GC with null values and with drawables that do not exist. Drawing with it
  // now shows that it is still usable and kept its default foreground.
  EXPECT_EQ(XFillRectangle(d, pm, gc, 0, 0, 2, 2), 1);
  EXPECT_EQ(pixel_at(pm, 1, 1) & 0xffffff, 0u);  // the default foreground is black
  // A new pixmap is already 0, so the black fill cannot tell drawn from untouched. The second
  // colour can: (1, 1) is the last pixel of the 2 x 2 fill and must change to it.
  XSetForeground(d, gc, 0xabcdef);
  EXPECT_EQ(XFillRectangle(d, pm, gc, 0, 0, 2, 2), 1);
  EXPECT_EQ(pixel_at(pm, 1, 1) & 0xffffff, 0xabcdefu);
  XDestroyImage(img);
  XCloseDisplay(d);
}

// A negative size is a huge unsigned one to Xlib; the layer must refuse it
// or make a buffer of that size, never one whose recorded size disagrees
// with its memory.
TEST(BadCalls, NegativeSizesAreRefused) {
  Display* d = fresh_display();
  struct Size {
    int width, height;
  };
  // Each dimension is negative on its own once, so a check of the width alone or the height alone
  // would not pass. The values are kept signed here so that the trace reads -1x5 and not
  // 4294967295x5.
  for (Size s : {Size{-1, 5}, Size{5, -1}, Size{-5, -5}}) {
    SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
    // The cast to unsigned turns -1 into 4294967295 and -5 into 4294967291. Multiplied in 32 bits,
    // the last pair wraps to 25, a pixel count that looks perfectly ordinary, so a check made
    // after the multiplication would come too late.
    const Pixmap p = XCreatePixmap(d, 1, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), 32);
    EXPECT_EQ(p, 0u);
    const Window w =
        XCreateSimpleWindow(d, 1, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height), 0, 0, 0);
    EXPECT_EQ(w, 0u);
  }
  XCloseDisplay(d);
}
