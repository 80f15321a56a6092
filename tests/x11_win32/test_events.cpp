/*
 * Checks how Win32 window messages turn into X events, and how the X calls that read the event
 * queue behave. A test causes something to happen, by posting or sending a message to the HWND or
 * by calling an X function, then drains the queue and compares the events field by field. The
 * fixture tests share one window, one key state table and one queue, so each starts by resetting
 * the keys and the event mask and emptying the queue. The tests at the end work without the
 * fixture, because they need a window that has no record or no open display.
 */
#include "helpers.h"

#include <cstring>
#include <vector>

namespace {

// One mapped window for the whole suite: a mapped window costs Wine two
// seconds when it goes away without a window manager. It sits at the screen's
// top-left corner, away from the pointer in the middle of the screen.
class Events : public ::testing::Test {
 protected:
  // The background 0x00405060 is the colour the clearing test expects to find again in cleared
  // pixels. The HWND comes from the window's record, so find_drawable can be asked only after the
  // window exists.
  static void SetUpTestSuite() {
    d = XOpenDisplay(nullptr);
    w = XCreateSimpleWindow(d, 1, 0, 0, 300, 200, 0, 0, 0x00405060);
    XMapWindow(d, w);
    hwnd = find_drawable(w)->hwnd;
  }
  static void TearDownTestSuite() { XDestroyWindow(d, w); }

  // The mask is set to 0 before XSync discards the queue, so that a late repaint cannot queue an
  // Expose for the new test. Protocols set with XSetWMProtocols are not reset here and stay on the
  // shared window.
  void SetUp() override {
    ASSERT_NE(hwnd, nullptr);
    set_keys(false, false);
    XSelectInput(d, w, 0);
    XSync(d, True);
  }

  // Replaces the calling thread's whole key table, so a key not asked for counts as up. The high
  // bit 0x80 means held down, the low bit 0x01 means toggled on, which is what matters for Caps
  // Lock. Shift and Alt are set under both their general and their left-hand code, as with a real
  // key press.
  static void set_keys(bool shift, bool caps, bool left_button = false, bool alt = false) {
    BYTE state[256] = {};
    if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
    if (caps) state[VK_CAPITAL] = 0x01;
    if (left_button) state[VK_LBUTTON] = 0x80;
    if (alt) state[VK_MENU] = state[VK_LMENU] = 0x80;
    SetKeyboardState(state);
  }

  // Every queued event, oldest first.
  static std::vector<XEvent> take_all() {
    std::vector<XEvent> out;
    // XPending also handles the Windows messages waiting for the thread, so a test can post
    // messages and then simply call this. Asking it before each XNextEvent matters because
    // XNextEvent waits when the queue is empty.
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      out.push_back(e);
    }
    return out;
  }

  static POINT to_screen(int x, int y) {
    POINT p = {x, y};
    ClientToScreen(hwnd, &p);
    return p;
  }

  // Static, since googletest builds a new fixture object for each test while the window has to
  // last for the whole suite.
  static Display* d;
  static Window w;
  static HWND hwnd;
};

Display* Events::d = nullptr;
Window Events::w = 0;
HWND Events::hwnd = nullptr;

}  // namespace

// InvalidateRect only marks the area; the paint itself is handled when take_all pumps messages. A
// RECT holds edges and an Expose holds a size, so 10, 20, 50, 80 becomes x 10, y 20, width 50 - 10
// = 40 and height 80 - 20 = 60.
TEST_F(Events, RepaintQueuesExposeOnlyWhenSelected) {
  RECT area = {10, 20, 50, 80};
  InvalidateRect(hwnd, &area, FALSE);
  EXPECT_EQ(take_all().size(), 0u);

  XSelectInput(d, w, ExposureMask);
  EXPECT_EQ(find_drawable(w)->event_mask, static_cast<uint32_t>(ExposureMask));
  InvalidateRect(hwnd, &area, FALSE);
  const std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  const XExposeEvent& e = events[0].xexpose;
  EXPECT_EQ(e.type, Expose);
  EXPECT_EQ(e.window, w);
  EXPECT_EQ(e.x, 10);
  EXPECT_EQ(e.y, 20);
  EXPECT_EQ(e.width, 40);
  EXPECT_EQ(e.height, 60);
  EXPECT_EQ(e.count, 0);
  EXPECT_EQ(e.send_event, False);
  EXPECT_EQ(e.display, d);
  // g_serial holds the number of the newest event, so this holds only while nothing has been
  // queued since.
  EXPECT_EQ(e.serial, g_serial);
  // An unknown window id is no error for XSelectInput: it still returns 1.
  EXPECT_EQ(XSelectInput(d, 999, ExposureMask), 1);
}

TEST_F(Events, ClearAreaFillsTheClippedAreaAndQueuesTheGivenOne) {
  // Painting the window white first makes every cleared pixel stand out, since the background is
  // another colour.
  XSetForeground(d, BXXDefaultGC(d, 0), 0x00ffffff);
  XFillRectangle(d, w, nullptr, 0, 0, 300, 200);
  EXPECT_EQ(XClearArea(d, w, -5, 190, 20, 50, True), 1);
  // The area spans x -5 to 14 and y 190 to 239. Clipped to the 300 x 200 window that leaves x 0 to
  // 14 and y 190 to 199, which is 15 x 10 pixels.
  EXPECT_EQ(changed_pixels(w, 0xffffff), rect_pixels(0, 190, 15, 10));
  EXPECT_EQ(pixel_at(w, 0, 199), 0x00405060u);
  // Queued although the window did not select exposures, with the
  // arguments as given.
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, Expose);
  EXPECT_EQ(events[0].xexpose.window, w);
  EXPECT_EQ(events[0].xexpose.x, -5);
  EXPECT_EQ(events[0].xexpose.y, 190);
  EXPECT_EQ(events[0].xexpose.width, 20);
  EXPECT_EQ(events[0].xexpose.height, 50);

  // A zero width or height reaches to the window's edge, in the exposure too.
  EXPECT_EQ(XClearArea(d, w, 100, 100, 0, 10, False), 1);
  // Nothing repaints the window between these calls, so the expected set grows with each clear.
  // Width 0 from x = 100 gives 300 - 100 = 200 columns, and height 0 from y = 20 below gives 200 -
  // 20 = 180 rows.
  PixelSet cleared = rect_pixels(0, 190, 15, 10);
  cleared.merge(rect_pixels(100, 100, 200, 10));
  EXPECT_EQ(changed_pixels(w, 0xffffff), cleared);
  EXPECT_EQ(take_all().size(), 0u);
  EXPECT_EQ(XClearArea(d, w, 250, 20, 10, 0, True), 1);
  cleared.merge(rect_pixels(250, 20, 10, 180));
  EXPECT_EQ(changed_pixels(w, 0xffffff), cleared);
  events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].xexpose.x, 250);
  EXPECT_EQ(events[0].xexpose.y, 20);
  EXPECT_EQ(events[0].xexpose.width, 10);
  EXPECT_EQ(events[0].xexpose.height, 180);
  // White again, so that the clear with all zeros has to cover the full 300 x 200 to leave no
  // differing pixel.
  XFillRectangle(d, w, nullptr, 0, 0, 300, 200);
  EXPECT_EQ(XClearArea(d, w, 0, 0, 0, 0, True), 1);
  EXPECT_EQ(changed_pixels(w, 0x405060), PixelSet{});
  events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].xexpose.width, 300);
  EXPECT_EQ(events[0].xexpose.height, 200);
  // With an unknown window the clearing calls return 0 and queue nothing, even when an exposure is
  // asked for.
  EXPECT_EQ(XClearArea(d, 999, 0, 0, 1, 1, True), 0);
  EXPECT_EQ(XClearWindow(d, 999), 0);
  EXPECT_EQ(take_all().size(), 0u);

  EXPECT_EQ(XClearWindow(d, w), 1);
  EXPECT_EQ(changed_pixels(w, 0x405060), PixelSet{});
  EXPECT_EQ(take_all().size(), 0u);
}

// A window of its own, never mapped: a window manager configures the mapped
// window late, with the size it had when it took the window over, and
// Windows then reports that size as a new one.
TEST_F(Events, ResizeQueuesOneConfigureNotifyPerNewSize) {
  const Window u = XCreateSimpleWindow(d, 1, 0, 0, 300, 200, 0, 0, 0);
  ASSERT_NE(u, 0u);
  const HWND uh = find_drawable(u)->hwnd;
  // The real pointer may still reach the suite's window: only the
  // configures count here.
  auto configures = [&] {
    std::vector<XEvent> out;
    for (const XEvent& e : take_all()) {
      // Takes a ConfigureNotify of whatever window, and whatever else is reported for u, so a
      // stray event on u would also upset the counts below.
      if (e.type == ConfigureNotify || e.xany.window == u) out.push_back(e);
    }
    return out;
  };
  XSelectInput(d, u, StructureNotifyMask);
  ASSERT_EQ(XResizeWindow(d, u, 320, 210), 1);
  std::vector<XEvent> events = configures();
  ASSERT_EQ(events.size(), 1u);
  const XConfigureEvent& c = events[0].xconfigure;
  EXPECT_EQ(c.type, ConfigureNotify);
  EXPECT_EQ(c.event, u);
  EXPECT_EQ(c.window, u);
  EXPECT_EQ(c.width, 320);
  EXPECT_EQ(c.height, 210);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.border_width, 0);
  EXPECT_EQ(find_drawable(u)->width, 320);

  XResizeWindow(d, u, 320, 210);
  EXPECT_EQ(configures().size(), 0u);
  // Windows reports the size again (as on a restore), or 0 x 0 when
  // minimising: neither is a new size.
  {
    // SendMessageW runs the window procedure at once instead of through XPending, so the test
    // holds g_mu itself. The block ends the lock's scope before the X calls that follow.
    Lock lock(g_mu);
    SendMessageW(uh, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 210));
    SendMessageW(uh, WM_SIZE, SIZE_MINIMIZED, 0);
  }
  EXPECT_EQ(find_drawable(u)->width, 320);
  EXPECT_EQ(configures().size(), 0u);

  // The record has to follow the size even when nobody selected the event; only the notification
  // is left out.
  XSelectInput(d, u, 0);
  XResizeWindow(d, u, 300, 200);
  EXPECT_EQ(find_drawable(u)->width, 300);
  EXPECT_EQ(configures().size(), 0u);
  XDestroyWindow(d, u);
}

// DestroyNotify goes to a client that selected the window's structure, and
// to no other. The windows stay unmapped: their end costs Wine no wait.
TEST_F(Events, DestroyQueuesDestroyNotifyOnlyWhenStructureIsSelected) {
  struct Case {
    long mask;
    bool notified;
  };
  // The last case mixes StructureNotifyMask with other bits, so the mask must be tested for that
  // bit and not compared as a whole.
  const Case cases[] = {{0, false},
                        {ExposureMask, false},
                        {StructureNotifyMask, true},
                        {ExposureMask | StructureNotifyMask | KeyPressMask, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    const Window gone = XCreateSimpleWindow(d, 1, 0, 0, 20, 10, 0, 0, 0);
    XSelectInput(d, gone, c.mask);
    ASSERT_EQ(XDestroyWindow(d, gone), 1);
    const std::vector<XEvent> events = take_all();
    ASSERT_EQ(events.size(), c.notified ? 1u : 0u);
    if (c.notified) {
      EXPECT_EQ(events[0].type, DestroyNotify);
      // The event is read after the window has gone; here its id serves only as a number to
      // compare.
      EXPECT_EQ(events[0].xdestroywindow.window, gone);
      EXPECT_EQ(events[0].xdestroywindow.event, gone);
    }
  }
}

TEST_F(Events, CloseRequestBecomesAClientMessage) {
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // The tick counts taken before and after enclose the time that the message carries in data.l[1].
  const DWORD before = GetTickCount();
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  // Refers into events, so it must not be used once events is assigned again further down.
  const XClientMessageEvent& m = events[0].xclient;
  EXPECT_EQ(m.type, ClientMessage);
  EXPECT_EQ(m.window, w);
  EXPECT_EQ(m.message_type, protocols);
  EXPECT_EQ(m.format, 32);
  EXPECT_EQ(static_cast<Atom>(m.data.l[0]), delete_window);
  EXPECT_GE(static_cast<DWORD>(m.data.l[1]), before);
  EXPECT_LE(static_cast<DWORD>(m.data.l[1]), GetTickCount());
  EXPECT_TRUE(IsWindow(hwnd));

  // Once a protocol is set, data.l[0] carries that atom in place of WM_DELETE_WINDOW. The setting
  // outlives this test, so a later test that depends on the atom has to set its own.
  Atom mine = XInternAtom(d, "BX_MY_CLOSE", False);
  XSetWMProtocols(d, w, &mine, 1);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(static_cast<Atom>(events[0].xclient.data.l[0]), mine);
  EXPECT_TRUE(IsWindow(hwnd));
}

// WM_QUIT belongs to the thread and not to a window, hence window 0, and its time field is 0 as
// well. The atoms are looked up with True, which in Xlib finds an existing atom but does not
// create one.
TEST_F(Events, QuitMessageBecomesAClientMessageWithoutWindow) {
  PostQuitMessage(0);
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  const XClientMessageEvent& m = events[0].xclient;
  EXPECT_EQ(m.type, ClientMessage);
  EXPECT_EQ(m.window, 0u);
  EXPECT_EQ(m.message_type, XInternAtom(d, "WM_PROTOCOLS", True));
  EXPECT_EQ(static_cast<Atom>(m.data.l[0]), XInternAtom(d, "WM_DELETE_WINDOW", True));
  EXPECT_EQ(m.data.l[1], 0);
}

// The capture starts with the first button down and ends when no button is left down, so that
// moves and releases outside the window still arrive. Releasing one of two buttons must not end
// it.
TEST_F(Events, ButtonsCaptureThePointerUntilAllAreUp) {
  set_keys(true, false, true);
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
  // MAKELPARAM keeps 16 bits for each coordinate, so -5 travels as 0xFFFB. It has to be read back
  // as a signed value, or the motion would report x = 65531.
  PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-5, 300));  // outside
  PostMessageW(hwnd, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(11, 21));
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(GetCapture(), hwnd);

  // These references point into events and are valid only until the next assignment to it.
  const XButtonEvent& press = events[0].xbutton;
  const POINT root = to_screen(10, 20);
  EXPECT_EQ(press.type, ButtonPress);
  EXPECT_EQ(press.window, w);
  EXPECT_EQ(press.root, 1u);
  EXPECT_EQ(press.button, 1u);
  EXPECT_EQ(press.x, 10);
  EXPECT_EQ(press.y, 20);
  EXPECT_EQ(press.x_root, root.x);
  EXPECT_EQ(press.y_root, root.y);
  EXPECT_EQ(press.state, static_cast<unsigned>(ShiftMask | Button1Mask));
  EXPECT_EQ(press.same_screen, True);

  const XMotionEvent& motion = events[1].xmotion;
  EXPECT_EQ(motion.type, MotionNotify);
  EXPECT_EQ(motion.x, -5);
  EXPECT_EQ(motion.y, 300);
  EXPECT_EQ(motion.x_root, to_screen(-5, 300).x);
  EXPECT_EQ(motion.is_hint, 0);
  EXPECT_EQ(events[2].xbutton.button, 3u);
  set_keys(false, false);

  // The key table now shows all buttons up, while the message's flags still name the right one.
  // Keeping the capture therefore cannot depend on the key table.
  PostMessageW(hwnd, WM_LBUTTONUP, MK_RBUTTON, MAKELPARAM(12, 22));
  events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ButtonRelease);
  EXPECT_EQ(events[0].xbutton.button, 1u);
  EXPECT_EQ(GetCapture(), hwnd);  // the right button is still down
  PostMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(12, 22));
  // A second round with another button shows that the capture can be taken and given up again
  // after it has ended once.
  PostMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(1, 2));
  PostMessageW(hwnd, WM_MBUTTONUP, 0, MAKELPARAM(1, 2));
  events = take_all();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].xbutton.button, 3u);
  EXPECT_EQ(events[1].xbutton.button, 2u);
  EXPECT_EQ(events[2].type, ButtonRelease);
  EXPECT_EQ(GetCapture(), nullptr);
}

// The messages are posted with no MK_ flags, so the state mask can come only from the key table.
// Holding all three buttons there gives Button1Mask, Button2Mask and Button3Mask together, for a
// motion and for a release alike.
TEST_F(Events, PointerStateNamesEachButtonHeld) {
  struct Case {
    std::vector<int> held;
    unsigned mask;
  };
  for (const Case& c : {Case{{VK_RBUTTON}, Button3Mask}, Case{{VK_MBUTTON}, Button2Mask},
                        Case{{VK_LBUTTON, VK_MBUTTON, VK_RBUTTON}, Button1Mask | Button2Mask | Button3Mask}}) {
    BYTE state[256] = {};
    for (int vk : c.held) state[vk] = 0x80;
    SetKeyboardState(state);
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(30, 40));
    PostMessageW(hwnd, WM_MBUTTONUP, 0, MAKELPARAM(30, 40));
    const std::vector<XEvent> events = take_all();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].xmotion.state, c.mask) << c.mask;
    EXPECT_EQ(events[1].xbutton.state, c.mask) << c.mask;
  }
  set_keys(false, false);
}

// SetUp has left every button up in the key table, so here too the capture has to outlast the left
// button's release without help from that table.
TEST_F(Events, TheMiddleButtonKeepsTheCaptureAfterTheLeftOneIsUp) {
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
  PostMessageW(hwnd, WM_MBUTTONDOWN, MK_LBUTTON | MK_MBUTTON, MAKELPARAM(10, 20));
  PostMessageW(hwnd, WM_LBUTTONUP, MK_MBUTTON, MAKELPARAM(10, 20));
  EXPECT_EQ(take_all().size(), 3u);
  EXPECT_EQ(GetCapture(), hwnd) << "the middle button is still down";
  PostMessageW(hwnd, WM_MBUTTONUP, 0, MAKELPARAM(10, 20));
  EXPECT_EQ(take_all().size(), 1u);
  EXPECT_EQ(GetCapture(), nullptr);
}

// Windows sends WM_LBUTTONDBLCLK in place of the second WM_LBUTTONDOWN. It queues no press, so a
// client sees the second click only by its release.
TEST_F(Events, DoubleClickGivesOnlyItsRelease) {
  PostMessageW(hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, ButtonRelease);
}

TEST_F(Events, WheelStepsBecomeButtonPairs) {
  struct Case {
    int delta;
    size_t pairs;
    unsigned button;
  };
  // One wheel step is 120, and each whole step gives a press and a release. The count is rounded
  // down but is at least one: 239 gives 1 pair, 360 gives 3, and 30 still gives 1. A positive
  // delta is button 4, a negative one button 5.
  const Case cases[] = {{120, 1, 4}, {-240, 2, 5}, {30, 1, 4}, {239, 1, 4}, {240, 2, 4}, {360, 3, 4}, {-30, 1, 5}};
  // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates. The position is
  // converted here so that the event should come back with the client position 40, 50.
  const POINT at = to_screen(40, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.delta);
    // The delta sits in the high word as a signed 16-bit value; the cast keeps its bits, so -30 is
    // sent as 0xFFE2.
    PostMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(c.delta)), MAKELPARAM(at.x, at.y));
    const std::vector<XEvent> events = take_all();
    ASSERT_EQ(events.size(), 2 * c.pairs);
    for (size_t i = 0; i < events.size(); ++i) {
      const XButtonEvent& b = events[i].xbutton;
      EXPECT_EQ(b.type, i % 2 ? ButtonRelease : ButtonPress);
      EXPECT_EQ(b.button, c.button);
      EXPECT_EQ(b.window, w);
      EXPECT_EQ(b.x, 40);
      EXPECT_EQ(b.y, 50);
      EXPECT_EQ(b.x_root, 0);
    }
  }
}

TEST_F(Events, KeysCarryKeysymAndText) {
  struct Case {
    int vk;
    UINT scan;
    bool shift;
    bool caps;
    KeySym keysym;
    const char* text;
  };
  // Shift and Caps Lock cancel each other for letters, so both together give 'a'. For the digit,
  // Shift changes the text to "!" while the keysym stays '1'. The arrow key has a keysym but no
  // text.
  const Case cases[] = {
      {'A', 0x1e, true, false, 'A', "A"},
      {'A', 0x1e, false, false, 'a', "a"},
      {'A', 0x1e, true, true, 'a', "a"},
      {'1', 0x02, true, false, '1', "!"},
      {VK_RETURN, 0x1c, false, false, XK_Return, "\r"},
      {VK_LEFT, 0x4b, false, false, XK_Left, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    set_keys(c.shift, c.caps);
    // The low word is the repeat count, and the scan code starts at bit 16. For the key up, bits
    // 30 and 31 are added: the key was down before, and it is now being released.
    const LPARAM down = 1 | (static_cast<LPARAM>(c.scan) << 16);
    PostMessageW(hwnd, WM_KEYDOWN, static_cast<WPARAM>(c.vk), down);
    PostMessageW(hwnd, WM_KEYUP, static_cast<WPARAM>(c.vk), down | (3u << 30));
    std::vector<XEvent> events = take_all();
    ASSERT_EQ(events.size(), 2u);
    XKeyEvent& press = events[0].xkey;
    EXPECT_EQ(press.type, KeyPress);
    EXPECT_EQ(press.window, w);
    EXPECT_EQ(press.root, 1u);
    EXPECT_EQ(press.keycode, static_cast<unsigned>(c.vk));
    EXPECT_EQ(press.state & ShiftMask, c.shift ? 1u : 0u);
    EXPECT_EQ(press.same_screen, True);
    char buffer[16];
    KeySym keysym = 0;
    const int n = XLookupString(&press, buffer, sizeof(buffer), &keysym, nullptr);
    // The string is built from the returned length, because XLookupString does not promise a
    // terminating zero.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(keysym, c.keysym);
    // Index 0 follows Shift and Caps Lock here: the first case expects 'A', the same keysym that
    // XLookupString gives.
    EXPECT_EQ(XLookupKeysym(&press, 0), c.keysym);

    XKeyEvent& release = events[1].xkey;
    EXPECT_EQ(release.type, KeyRelease);
    // Cleared so that the check below cannot pass on the value left over from the press. A release
    // yields the keysym but no text.
    keysym = 0;
    EXPECT_EQ(XLookupString(&release, buffer, sizeof(buffer), &keysym, nullptr), 0);
    EXPECT_EQ(keysym, c.keysym);
  }
  set_keys(false, false);

  // The keypad's Enter is an extended key.
  PostMessageW(hwnd, WM_KEYDOWN, VK_RETURN, 1 | (0x1c << 16) | (1 << 24));
  std::vector<XEvent> events = take_all();
  ASSERT_EQ(events.size(), 1u);
  // Key code and scan code are the same as for the main Enter key; only bit 24 of the message
  // tells XK_KP_Enter from XK_Return.
  EXPECT_EQ(XLookupKeysym(&events[0].xkey, 0), static_cast<KeySym>(XK_KP_Enter));

  // These keys queue nothing at all, neither for the press nor for the release.
  for (int vk : {VK_LWIN, VK_PAUSE, VK_NUMLOCK}) {
    PostMessageW(hwnd, WM_KEYDOWN, static_cast<WPARAM>(vk), 1);
    PostMessageW(hwnd, WM_KEYUP, static_cast<WPARAM>(vk), 1 | (3u << 30));
  }
  EXPECT_EQ(take_all().size(), 0u);
}

// System keys are queued and still get Windows' default handling, so that
// Alt+F4 arrives as the close request; the window stays.
TEST_F(Events, AltF4QueuesTheKeyAndThenTheCloseRequest) {
  Atom delete_window = XInternAtom(d, "WM_DELETE_WINDOW", False);
  // Another test may have left its own atom on the shared window, so the expected one is set here.
  XSetWMProtocols(d, w, &delete_window, 1);
  set_keys(false, false, false, true);
  // What Windows sends for F4 pressed with Alt down: the context bit 29 set.
  const LPARAM alt_f4 = 1 | (0x3e << 16) | (1 << 29);
  PostMessageW(hwnd, WM_SYSKEYDOWN, VK_F4, alt_f4);
  std::vector<XEvent> events = take_all();
  // One posted message gives two events: the key is queued first, then the default handling of
  // Alt+F4 leads to WM_CLOSE, which becomes the ClientMessage.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].type, KeyPress);
  EXPECT_EQ(events[0].xkey.window, w);
  EXPECT_EQ(events[0].xkey.state & Mod1Mask, static_cast<unsigned>(Mod1Mask));
  EXPECT_EQ(XLookupKeysym(&events[0].xkey, 0), static_cast<KeySym>(XK_F4));
  EXPECT_EQ(events[1].type, ClientMessage);
  EXPECT_EQ(events[1].xclient.window, w);
  EXPECT_EQ(events[1].xclient.message_type, XInternAtom(d, "WM_PROTOCOLS", True));
  EXPECT_EQ(static_cast<Atom>(events[1].xclient.data.l[0]), delete_window);

  // The release gives only its own event and no second close request.
  PostMessageW(hwnd, WM_SYSKEYUP, VK_F4, alt_f4 | (3u << 30));
  events = take_all();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, KeyRelease);
  EXPECT_EQ(XLookupKeysym(&events[0].xkey, 0), static_cast<KeySym>(XK_F4));
  set_keys(false, false);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(Events, CheckCallsTakeTheOldestMatchAndKeepTheOrder) {
  XClearArea(d, w, 1, 0, 1, 1, True);
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  // Pumps the posted WM_CLOSE now. XClearArea queues its Expose directly, so without this call the
  // close request would come last instead of between the two exposures.
  XPending(d);
  XClearArea(d, w, 2, 0, 1, 1, True);
  ASSERT_EQ(XPending(d), 3);

  XEvent e;
  std::memset(&e, 0, sizeof(e));
  ASSERT_EQ(XCheckTypedEvent(d, Expose, &e), True);
  EXPECT_EQ(e.xexpose.x, 1);
  XEvent untouched;
  // A recognisable byte pattern shows that a check which finds nothing leaves the caller's event
  // as it was.
  std::memset(&untouched, 0x5a, sizeof(untouched));
  XEvent probe = untouched;
  EXPECT_EQ(XCheckTypedEvent(d, ButtonPress, &probe), False);
  EXPECT_EQ(std::memcmp(&probe, &untouched, sizeof(probe)), 0);

  // Every mask bit still never matches a ClientMessage.
  ASSERT_EQ(XCheckMaskEvent(d, ~0L, &e), True);
  EXPECT_EQ(e.xexpose.x, 2);
  EXPECT_EQ(XCheckMaskEvent(d, ~0L, &e), False);
  ASSERT_EQ(XCheckTypedEvent(d, ClientMessage, &e), True);
  EXPECT_EQ(XPending(d), 0);

  XClearArea(d, w, 3, 0, 1, 1, True);
  EXPECT_EQ(XCheckMaskEvent(d, KeyPressMask | ButtonPressMask, &e), False);
  EXPECT_EQ(XCheckMaskEvent(d, ExposureMask, &e), True);
}

TEST_F(Events, PeekLeavesTheEventForNext) {
  XClearArea(d, w, 7, 0, 1, 1, True);
  XClearArea(d, w, 8, 0, 1, 1, True);
  XEvent peeked, next, last;
  EXPECT_EQ(XPeekEvent(d, &peeked), 0);
  EXPECT_EQ(XPending(d), 2);
  EXPECT_EQ(XNextEvent(d, &next), 0);
  // Serials differ from event to event, so equal ones show that the peeked event and the next one
  // are the same. The one after it is numbered exactly one higher.
  EXPECT_EQ(next.xany.serial, peeked.xany.serial);
  EXPECT_EQ(next.xexpose.x, 7);
  XNextEvent(d, &last);
  EXPECT_EQ(last.xany.serial, next.xany.serial + 1);
}

// The window has the library's class but was not made through XCreateSimpleWindow, so it has no id
// and its events carry window 0. The press is followed by a release so that no capture is left
// behind.
TEST(EventsWithoutRecord, WindowOfTheClassWithoutAnIdStillReports) {
  Display* d = XOpenDisplay(nullptr);
  XSync(d, True);
  HWND stray = CreateWindowExW(0, kWindowClass, L"stray", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(stray, nullptr);
  PostMessageW(stray, WM_CLOSE, 0, 0);
  PostMessageW(stray, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4));
  PostMessageW(stray, WM_LBUTTONUP, 0, MAKELPARAM(3, 4));
  XEvent e;
  // Events are picked by type, not by position, as creating the window may bring others with it.
  ASSERT_EQ(XCheckTypedEvent(d, ClientMessage, &e), True);
  EXPECT_EQ(e.xclient.window, 0u);
  EXPECT_EQ(static_cast<Atom>(e.xclient.data.l[0]), XInternAtom(d, "WM_DELETE_WINDOW", True));
  ASSERT_EQ(XCheckTypedEvent(d, ButtonPress, &e), True);
  EXPECT_EQ(e.xbutton.window, 0u);
  EXPECT_EQ(e.xbutton.x, 3);
  EXPECT_TRUE(IsWindow(stray));
  DestroyWindow(stray);
  XSync(d, True);
}

// A repaint of a window without a record, or whose user data names a record
// that is not its own (as after a new display), only validates: no Expose,
// no buffer, and no WM_PAINT again and again.
TEST(EventsWithoutRecord, PaintOnlyValidates) {
  // An area that is never validated makes Windows produce WM_PAINT without end, and XPending might
  // then not return; the watchdog covers that case.
  Watchdog dog(30, "EventsWithoutRecord.PaintOnlyValidates");
  Display* d = fresh_display();
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, 200, 100, 0, 0, 0x00ff00ff);
  // With exposures selected on w, a paint of the stray window wrongly matched to w's record would
  // show up as an Expose.
  XSelectInput(d, w, ExposureMask);
  HWND stray = CreateWindowExW(0, kWindowClass, L"stray", WS_OVERLAPPEDWINDOW, 300, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(stray, nullptr);
  ShowWindow(stray, SW_SHOWNOACTIVATE);
  XSync(d, True);
  // The first value names no record, the second names a real one that belongs to another HWND.
  for (LONG_PTR user_data : {LONG_PTR{0}, static_cast<LONG_PTR>(w)}) {
    SCOPED_TRACE(user_data);
    SetWindowLongPtrW(stray, GWLP_USERDATA, user_data);
    InvalidateRect(stray, nullptr, FALSE);
    EXPECT_EQ(XPending(d), 0);
    // No update area left means that the paint was validated. The pixel check after it makes sure
    // that w's background 0x00ff00ff was not drawn into the stray window.
    EXPECT_FALSE(GetUpdateRect(stray, nullptr, FALSE));
    EXPECT_NE(screen_pixel(stray, 10, 10), 0xff00ffu);
  }
  DestroyWindow(stray);
  XDestroyWindow(d, w);
}

// Without a display, enqueue still counts g_serial up, writes the number into the caller's event
// and returns it, but stores nothing. The display opened at the end therefore starts with an empty
// queue.
TEST(EventsWithoutDisplay, EventsAreDroppedButNumbered) {
  XCloseDisplay(nullptr);
  EXPECT_EQ(XPending(nullptr), 0);
  XEvent e;
  EXPECT_EQ(XCheckTypedEvent(nullptr, Expose, &e), False);
  EXPECT_EQ(XCheckMaskEvent(nullptr, ~0L, &e), False);
  const uint32_t before = g_serial;
  std::memset(&e, 0, sizeof(e));
  e.type = Expose;
  EXPECT_EQ(enqueue(e), before + 1);
  EXPECT_EQ(e.xany.serial, before + 1);
  EXPECT_EQ(e.xany.display, nullptr);
  Display* d = XOpenDisplay(nullptr);
  EXPECT_EQ(XPending(d), 0);
}
