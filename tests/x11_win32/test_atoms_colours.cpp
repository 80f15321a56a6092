/*
 * Checks how the layer numbers atoms and how it converts colours between 16-bit components, pixels
 * and names. Atoms live in a table of the whole process that outlasts a display, so their exact
 * numbers can only be checked in a new process; the other atom tests compare with a number they
 * obtained themselves. The colour tests pass a null display, as those calls work on their
 * arguments alone.
 */
#include "helpers.h"

#include <cstring>

// Run only by the test below, in a new process where no atom exists yet.
TEST(FreshProcess, DISABLED_AtomsNumberedFrom100InOrderOfFirstUse) {
  Display* d = XOpenDisplay(nullptr);
  // With True the call only looks a name up: the answer is 0 and no number is used, so the next
  // new name still gets 100.
  EXPECT_EQ(XInternAtom(d, "WM_PROTOCOLS", True), 0u);
  EXPECT_EQ(XInternAtom(d, "WM_DELETE_WINDOW", False), 100u);
  EXPECT_EQ(XInternAtom(d, "WM_DELETE_WINDOW", False), 100u);
  EXPECT_EQ(XInternAtom(d, "WM_DELETE_WINDOW", True), 100u);
  // The number follows the first call that may create the atom, not the earlier lookup, hence 101.
  EXPECT_EQ(XInternAtom(d, "WM_PROTOCOLS", False), 101u);
  // Names are compared byte for byte.
  EXPECT_EQ(XInternAtom(d, "wm_protocols", True), 0u);
  EXPECT_EQ(XInternAtom(d, "wm_protocols", False), 102u);
  EXPECT_EQ(XInternAtom(d, nullptr, False), 0u);  // takes no number
  EXPECT_EQ(XInternAtom(d, "", False), 103u);

  // The numbers 100 to 103 are taken by now, so 99 and 104 are the nearest ones without a name.
  EXPECT_EQ(XGetAtomName(d, 99), nullptr);
  EXPECT_EQ(XGetAtomName(d, 104), nullptr);
  char* name = XGetAtomName(d, 100);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "WM_DELETE_WINDOW");
  // The returned name belongs to the caller and is released with XFree.
  EXPECT_EQ(XFree(name), 1);
}

// Starts this same binary for the one disabled test above; 0 means it passed, -1 that it did not
// start. The filter must match that test's name exactly, because GoogleTest by default also exits
// with 0 when no test is selected.
TEST(Atoms, NumberedFrom100InAFreshProcess) {
  EXPECT_EQ(run_to_end(self_path(),
                       L"--gtest_also_run_disabled_tests "
                       L"--gtest_filter=FreshProcess.DISABLED_AtomsNumberedFrom100InOrderOfFirstUse"),
            0);
}

TEST(Atoms, SurviveCloseDisplay) {
  Display* d = XOpenDisplay(nullptr);
  // Other tests may have made atoms before, so the number itself is not known here.
  const Atom before = XInternAtom(d, "BX_SURVIVOR", False);
  XCloseDisplay(d);
  d = XOpenDisplay(nullptr);
  EXPECT_EQ(XInternAtom(d, "BX_SURVIVOR", True), before);
  // The next number in line: neither closing the display nor the lookup just above moved the
  // counter.
  EXPECT_EQ(XInternAtom(d, "BX_NEWCOMER", False), before + 1);
}

// Only the first atom of the list is stored with the window. A count of 0 or a null list leaves
// the stored value at 0, and the call returns 1 in each case, even for a window that does not
// exist.
TEST(Atoms, SetWMProtocolsKeepsTheFirstAtom) {
  Display* d = XOpenDisplay(nullptr);
  const Window w = XCreateSimpleWindow(d, 1, 0, 0, 10, 10, 0, 0, 0);
  ASSERT_NE(w, 0u);
  Atom protocols[2] = {XInternAtom(d, "BX_CLOSE_A", False), XInternAtom(d, "BX_CLOSE_B", False)};
  EXPECT_EQ(XSetWMProtocols(d, w, protocols, 0), 1);
  EXPECT_EQ(find_drawable(w)->protocol_atom, 0u);
  EXPECT_EQ(XSetWMProtocols(d, w, nullptr, 2), 1);
  EXPECT_EQ(find_drawable(w)->protocol_atom, 0u);
  EXPECT_EQ(XSetWMProtocols(d, w, protocols, 2), 1);
  EXPECT_EQ(find_drawable(w)->protocol_atom, protocols[0]);
  EXPECT_EQ(XSetWMProtocols(d, 9999, protocols, 1), 1);
  XDestroyWindow(d, w);
}

TEST(Colours, AllocAndQuery) {
  XColor c = {};
  // A pixel takes the high byte of each component: 0xffff gives ff, 0x8000 gives 80 and 0x00ff
  // gives 00, so the pixel is 0xff8000.
  c.red = 0xffff;
  c.green = 0x8000;
  c.blue = 0x00ff;
  c.flags = DoRed | DoGreen | DoBlue;
  EXPECT_EQ(XAllocColor(nullptr, 1, &c), 1);
  EXPECT_EQ(c.pixel, 0xff8000u);
  // Allocation leaves the requested component as it was and does not write the rounded one back.
  EXPECT_EQ(c.red, 0xffff);
  EXPECT_EQ(c.flags, DoRed | DoGreen | DoBlue);

  XColor q = {};
  q.pixel = c.pixel;
  EXPECT_EQ(XQueryColor(nullptr, 1, &q), 1);
  EXPECT_EQ(q.red, 0xffff);
  // A query repeats the byte in both halves: 0x80 becomes 0x8080, not the 0x8000 that was asked
  // for.
  EXPECT_EQ(q.green, 0x8080);
  EXPECT_EQ(q.blue, 0x0000);

  q.pixel = 0x12345678;  // the top byte is not a component
  XQueryColor(nullptr, 1, &q);
  EXPECT_EQ(q.red, 0x3434);
  EXPECT_EQ(q.green, 0x5656);
  EXPECT_EQ(q.blue, 0x7878);

  EXPECT_EQ(XAllocColor(nullptr, 1, nullptr), 0);
  EXPECT_EQ(XQueryColor(nullptr, 1, nullptr), 0);
}

TEST(Colours, QueryMany) {
  // Each entry from its own pixel; the entry past the count is left alone.
  XColor colours[4] = {};
  const unsigned long pixels[4] = {0xff8000, 0x000000, 0x12345678, 0x00ff01};
  for (int i = 0; i < 4; ++i) colours[i].pixel = pixels[i];
  // Marks the entry beyond the count of 3: red must still be 7 and flags 0 afterwards.
  colours[3].red = 7;
  EXPECT_EQ(XQueryColors(nullptr, 1, colours, 3), 1);
  const unsigned short expected[3][3] = {{0xffff, 0x8080, 0x0000}, {0x0000, 0x0000, 0x0000}, {0x3434, 0x5656, 0x7878}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(colours[i].pixel, pixels[i]);
    EXPECT_EQ(colours[i].red, expected[i][0]);
    EXPECT_EQ(colours[i].green, expected[i][1]);
    EXPECT_EQ(colours[i].blue, expected[i][2]);
    EXPECT_EQ(colours[i].flags, DoRed | DoGreen | DoBlue);
  }
  EXPECT_EQ(colours[3].red, 7);
  EXPECT_EQ(colours[3].flags, 0);
  // An empty request succeeds; it is not treated like a missing array.
  EXPECT_EQ(XQueryColors(nullptr, 1, colours, 0), 1);
}

TEST(Colours, NamedTable) {
  struct Case {
    const char* name;
    Status found;
    unsigned long pixel;
  };
  // Names must match exactly, so "Gray" is not found although "gray" is, and the # and rgb:
  // notations are not understood.
  const Case cases[] = {
      {"black", 1, 0x000000}, {"white", 1, 0xffffff},  {"red", 1, 0xff0000},    {"green", 1, 0x00ff00},
      {"blue", 1, 0x0000ff},  {"yellow", 1, 0xffff00}, {"cyan", 1, 0x00ffff},   {"magenta", 1, 0xff00ff},
      {"gray", 1, 0x808080},  {"grey", 1, 0x808080},   {"orange", 1, 0xffa500}, {"purple", 1, 0x800080},
      {"Gray", 0, 0},         {"#ff0000", 0, 0},       {"rgb:ff/00/00", 0, 0},  {"", 0, 0},
      {nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    XColor screen, exact;
    // Junk goes in first because an unknown name must set both results to black as well; for those
    // rows the checks below expect zeros.
    std::memset(&screen, 0x5a, sizeof(screen));
    std::memset(&exact, 0x5a, sizeof(exact));
    EXPECT_EQ(XAllocNamedColor(nullptr, 1, c.name, &screen, &exact), c.found);
    for (const XColor* def : {&screen, &exact}) {
      EXPECT_EQ(def->pixel, c.pixel);
      EXPECT_EQ(def->red, ((c.pixel >> 16) & 0xff) * 257);
      // Times 257 repeats a byte in both halves of 16 bits: the green of orange is 0xa5, and 0xa5
      // * 257 = 0xa5a5.
      EXPECT_EQ(def->green, ((c.pixel >> 8) & 0xff) * 257);
      EXPECT_EQ(def->blue, (c.pixel & 0xff) * 257);
    }
  }
  XColor only;
  // Either result may be left out: here only the exact colour is asked for.
  EXPECT_EQ(XAllocNamedColor(nullptr, 1, "orange", nullptr, &only), 1);
  EXPECT_EQ(only.pixel, 0xffa500u);
}
