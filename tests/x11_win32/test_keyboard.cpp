/*
 * Checks how key presses become keysyms and text, and how keysyms and their names convert to each
 * other. The translation test puts shift and caps into the calling thread's USER32 key state,
 * because keysym_for_key takes just a virtual key and an LPARAM. The lookup test bypasses key
 * messages: it writes into g_key_text under g_mu and reads the entries back through an event's
 * serial. The naming tests cover both directions at the edges of each range, and then that a
 * returned name survives calls made by other threads.
 */
#include "helpers.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Sets the thread's key state as USER32 reports it to GetKeyState and
// GetKeyboardState, for the keys given; every other key is up.
void set_keys(bool shift, bool caps) {
  // USER32 keeps one byte per virtual key: the high bit 0x80 means held down, the low bit 0x01
  // means toggled on. Shift therefore needs 0x80 and caps lock 0x01.
  BYTE state[256] = {};
  if (shift) state[VK_SHIFT] = state[VK_LSHIFT] = 0x80;
  if (caps) state[VK_CAPITAL] = 0x01;
  SetKeyboardState(state);
}

}  // namespace

TEST(Keyboard, VirtualKeysToKeysyms) {
  struct Case {
    int vk;
    bool shift;
    bool caps;
    LPARAM lparam;
    KeySym want;
  };
  // Bit 24 of a key message's LPARAM marks an extended key. It is all that tells the keypad's
  // Enter from the main Return, as both arrive as VK_RETURN.
  const LPARAM extended = 1 << 24;
  // Shift and caps cancel out for letters: 'A' with both gives 'a'. Digits ignore both, so shifted
  // '1' stays '1', while the punctuation keys follow shift on a US layout. VK_F24 + 1 lies just
  // past the function keys and must give NoSymbol.
  const Case cases[] = {
      {VK_BACK, false, false, 0, XK_BackSpace},
      {VK_TAB, false, false, 0, XK_Tab},
      {VK_TAB, true, false, 0, XK_ISO_Left_Tab},
      {VK_RETURN, false, false, 0, XK_Return},
      {VK_RETURN, false, false, extended, XK_KP_Enter},
      {VK_SHIFT, true, false, 0, XK_Shift_L},
      {VK_CONTROL, false, false, 0, XK_Control_L},
      {VK_MENU, false, false, 0, XK_Alt_L},
      {VK_CAPITAL, false, true, 0, XK_Caps_Lock},
      {VK_ESCAPE, false, false, 0, XK_Escape},
      {VK_SPACE, true, false, 0, XK_space},
      {VK_PRIOR, false, false, 0, XK_Page_Up},
      {VK_NEXT, false, false, 0, XK_Page_Down},
      {VK_END, false, false, 0, XK_End},
      {VK_HOME, false, false, 0, XK_Home},
      {VK_LEFT, false, false, 0, XK_Left},
      {VK_UP, false, false, 0, XK_Up},
      {VK_RIGHT, false, false, 0, XK_Right},
      {VK_DOWN, false, false, 0, XK_Down},
      {VK_INSERT, false, false, 0, XK_Insert},
      {VK_DELETE, false, false, 0, XK_Delete},
      {'0', false, false, 0, '0'},
      {'1', true, false, 0, '1'},
      {'9', true, true, 0, '9'},
      {'A', false, false, 0, 'a'},
      {'A', true, false, 0, 'A'},
      {'A', false, true, 0, 'A'},
      {'A', true, true, 0, 'a'},
      {'Z', true, false, 0, 'Z'},
      {VK_NUMPAD0, false, false, 0, XK_KP_0},
      {VK_NUMPAD9, false, false, 0, XK_KP_9},
      {VK_MULTIPLY, false, false, 0, XK_KP_Multiply},
      {VK_ADD, false, false, 0, XK_KP_Add},
      {VK_SUBTRACT, false, false, 0, XK_KP_Subtract},
      {VK_DECIMAL, false, false, 0, XK_KP_Decimal},
      {VK_DIVIDE, false, false, 0, XK_KP_Divide},
      {VK_F1, false, false, 0, XK_F1},
      {VK_F24, false, false, 0, XK_F24},
      {VK_OEM_1, false, false, 0, ';'},
      {VK_OEM_1, true, false, 0, ':'},
      {VK_OEM_PLUS, true, false, 0, '+'},
      {VK_OEM_COMMA, true, false, 0, '<'},
      {VK_OEM_MINUS, true, false, 0, '_'},
      {VK_OEM_PERIOD, false, false, 0, '.'},
      {VK_OEM_2, true, false, 0, '?'},
      {VK_OEM_3, true, false, 0, '~'},
      {VK_OEM_4, false, false, 0, '['},
      {VK_OEM_5, true, false, 0, '|'},
      {VK_OEM_6, true, false, 0, '}'},
      {VK_OEM_7, false, false, 0, '\''},
      {VK_OEM_7, true, false, 0, '"'},
      {VK_LWIN, false, false, 0, NoSymbol},
      {VK_PAUSE, false, false, 0, NoSymbol},
      {VK_NUMLOCK, false, false, 0, NoSymbol},
      {VK_F24 + 1, false, false, 0, NoSymbol},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " shift " << c.shift << " caps " << c.caps);
    set_keys(c.shift, c.caps);
    EXPECT_EQ(keysym_for_key(c.vk, c.lparam), c.want);
  }
  // The key state outlives the test on this thread, so the last case's keys must not leak into
  // later tests.
  set_keys(false, false);
}

TEST(Keyboard, LookupStringCopiesAtMostTheBuffer) {
  XKeyEvent event = {};
  event.serial = 0x7fffff00u;  // beyond any serial the tests reach
  {
    // One event has two entries: its text under the serial, and its keysym in decimal under the
    // serial with the top bit set, 0x7fffff00 + 0x80000000 = 0xffffff00. Here 8364 is 0x20ac, the
    // euro sign, whose UTF-8 form is the three bytes above.
    Lock lock(g_mu);
    g_key_text[0x7fffff00u] = "\xe2\x82\xac";
    g_key_text[0xffffff00u] = "8364";
  }
  char buffer[8] = {'x', 'x', 'x', 'x'};
  KeySym keysym = 0;
  // The limit counts bytes, not characters: a buffer of 1 gets the first of three bytes, and the
  // result is the number copied.
  EXPECT_EQ(XLookupString(&event, buffer, 1, &keysym, nullptr), 1);
  EXPECT_EQ(buffer[0], '\xe2');
  EXPECT_EQ(buffer[1], 'x');  // no terminating NUL
  EXPECT_EQ(keysym, 8364u);
  EXPECT_EQ(XLookupString(&event, buffer, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buffer, 3), "\xe2\x82\xac");
  EXPECT_EQ(XLookupString(&event, nullptr, 8, &keysym, nullptr), 0);
  EXPECT_EQ(XLookupString(&event, buffer, 0, &keysym, nullptr), 0);
  EXPECT_EQ(XLookupKeysym(&event, 3), 8364u);

  event.serial = 0x7fffff01u;  // nothing recorded
  // A nonzero start value shows that a lookup without a record writes 0 rather than leaving the
  // caller's keysym alone.
  keysym = 99;
  EXPECT_EQ(XLookupString(&event, buffer, 8, &keysym, nullptr), 0);
  EXPECT_EQ(keysym, 0u);
  EXPECT_EQ(XLookupKeysym(&event, 0), NoSymbol);
  EXPECT_EQ(XLookupString(nullptr, buffer, 8, &keysym, nullptr), 0);
  EXPECT_EQ(XLookupKeysym(nullptr, 0), NoSymbol);
}

TEST(Keyboard, KeysymNames) {
  struct Case {
    KeySym keysym;
    const char* name;
  };
  // Printable ASCII names itself, with 0x1f and 0x7f just outside that range. Function keys count
  // up from XK_F1 = 0xffbe: 0xffca is 12 further, hence F13, and 0xffe0 is 34 further, hence F35.
  // XK_Shift_L, 0xffe1, comes right after and has no name.
  const Case cases[] = {
      {0x20, " "},
      {'a', "a"},
      {'~', "~"},
      {0x7f, nullptr},
      {0x1f, nullptr},
      {XK_BackSpace, "BackSpace"},
      {XK_Tab, "Tab"},
      {XK_Return, "Return"},
      {XK_Escape, "Escape"},
      {XK_Home, "Home"},
      {XK_Left, "Left"},
      {XK_Up, "Up"},
      {XK_Right, "Right"},
      {XK_Down, "Down"},
      {XK_Page_Up, "Page_Up"},
      {XK_Page_Down, "Page_Down"},
      {XK_End, "End"},
      {XK_Insert, "Insert"},
      {XK_Delete, "Delete"},
      {XK_F1, "F1"},
      {0xffca, "F13"},
      {0xffe0, "F35"},
      {XK_Shift_L, nullptr},
      {XK_KP_Enter, nullptr},
      {0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    const char* name = XKeysymToString(c.keysym);
    if (c.name) {
      ASSERT_NE(name, nullptr);
      EXPECT_STREQ(name, c.name);
    } else {
      EXPECT_EQ(name, nullptr);
    }
  }

  struct Back {
    const char* text;
    KeySym keysym;
  };
  // Not a mirror of the table above: "F1" does not convert back, and "space" is accepted although
  // 0x20 is named " ". Names are case-sensitive. The byte 0xe9 must be read as unsigned, or sign
  // extension would spoil the keysym.
  const Back back[] = {
      {"F1", 0},
      {"space", 0x20},
      {"Return", XK_Return},
      {"return", 0},
      {"a", 'a'},
      {"\xe9", 0xe9},
      {"", 0},
      {nullptr, 0},
      {"BackSpace", XK_BackSpace},
      {"Page_Down", XK_Page_Down},
      {"Insert", XK_Insert},
      {"Delete", XK_Delete},
      {"Shift_L", 0},
  };
  for (const Back& b : back) {
    SCOPED_TRACE(b.text ? b.text : "(null)");
    EXPECT_EQ(XStringToKeysym(b.text), b.keysym);
  }
}

// The threads hold their results across each other's calls.
TEST(Keyboard, EachThreadHasItsOwnKeysymName) {
  struct Case {
    KeySym keysym;
    const char* name;
  };
  const Case cases[] = {{XK_Up, "Up"}, {XK_Page_Down, "Page_Down"}, {0xffca, "F13"}, {'q', "q"}};
  constexpr size_t kThreads = sizeof(cases) / sizeof(cases[0]);
  // Each thread reads its result only once all have called. Not std::barrier:
  // where this libstdc++ has no futex (Windows), its wait checks the count
  // before it takes the lock that the last arrival does not take, and can
  // miss that wake-up for good.
  std::mutex mu;
  // Signals changes of the arrival count, which is read and written only under mu.
  std::condition_variable cv;
  size_t called = 0;
  bool all_came[kThreads] = {};
  const char* got[kThreads] = {};
  // Copies made inside the threads, since storage that belongs to a thread may end with it. After
  // the joins the pointers in got are compared but not read through.
  std::string text[kThreads];
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      got[i] = XKeysymToString(cases[i].keysym);
      {
        std::unique_lock<std::mutex> lock(mu);
        ++called;
        cv.notify_all();
        // The predicate is tested under mu before sleeping, so the last arrival, which finds the
        // count at 4, returns at once and no wake-up is lost. On a timeout it yields false, and
        // the test fails instead of hanging.
        all_came[i] = cv.wait_for(lock, std::chrono::seconds(60), [&] { return called == kThreads; });
      }
      // By now all four calls are done, so a buffer shared between threads would show another
      // thread's name here.
      text[i] = got[i] ? got[i] : "(null)";
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(all_came[i]) << "thread " << i << " waited 60 s for the others to call";
    EXPECT_EQ(text[i], cases[i].name) << i;
    // Distinct addresses prove separate storage only because the wait keeps every thread alive
    // until all have called; a finished thread's memory could otherwise be reused.
    for (size_t j = 0; j < i; ++j) EXPECT_NE(got[i], got[j]) << i << "," << j;
  }
}
