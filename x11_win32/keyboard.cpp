// Keysyms of virtual keys, the text of key presses, and the keysym names.
#include "internal.h"
#include "keysym_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// g_key_text holds two entries for a key press: its text under the serial and its keysym under the
// serial plus this offset. Serial 5 uses keys 5 and 0x80000005; the two ranges stay apart while
// serials are below 0x80000000.
constexpr uint32_t kKeysymSlot = 0x80000000u;

// GetKeyState follows the messages the calling thread has taken from its queue, so these answers
// fit the key message being handled on that thread.
bool key_down(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
bool key_toggled(int vk) { return (GetKeyState(vk) & 0x0001) != 0; }

struct Fixed {
  int vk;
  KeySym keysym;
};

// Keys whose keysym does not depend on Shift or Caps Lock. Tab and Return are absent because
// keysym_for_key decides them from Shift and from the message.
constexpr Fixed kFixedKeys[] = {
    {VK_BACK, XK_BackSpace},
    {VK_SHIFT, XK_Shift_L},
    {VK_CONTROL, XK_Control_L},
    {VK_MENU, XK_Alt_L},
    {VK_CAPITAL, XK_Caps_Lock},
    {VK_ESCAPE, XK_Escape},
    {VK_SPACE, XK_space},
    {VK_PRIOR, XK_Page_Up},
    {VK_NEXT, XK_Page_Down},
    {VK_END, XK_End},
    {VK_HOME, XK_Home},
    {VK_LEFT, XK_Left},
    {VK_UP, XK_Up},
    {VK_RIGHT, XK_Right},
    {VK_DOWN, XK_Down},
    {VK_INSERT, XK_Insert},
    {VK_DELETE, XK_Delete},
    {VK_MULTIPLY, XK_KP_Multiply},
    {VK_ADD, XK_KP_Add},
    {VK_SUBTRACT, XK_KP_Subtract},
    {VK_DECIMAL, XK_KP_Decimal},
    {VK_DIVIDE, XK_KP_Divide},
};

// Punctuation keys of a US layout: plain and shifted character.
struct Punctuation {
  int vk;
  KeySym plain;
  KeySym shifted;
};

// Printable ASCII characters are their own keysyms, so plain character literals serve here.
constexpr Punctuation kPunctuation[] = {
    {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
};

// The text the key types with the thread's layout; empty if none.
std::string key_text(int vk, LPARAM lparam) {
  BYTE state[256];
  if (!GetKeyboardState(state)) return {};
  wchar_t units[7];
  // Bits 16 to 23 of a key message's lparam carry the scan code.
  const UINT scan = (static_cast<UINT>(lparam) >> 16) & 0xff;
  const int n = ToUnicodeEx(static_cast<UINT>(vk), scan, state, units, 7, 0, GetKeyboardLayout(0));
  // Zero means the key has no text, and a negative count means a dead key that waits for the next
  // one.
  if (n <= 0) return {};
  // Seven UTF-16 units need at most 21 bytes of UTF-8, so the result fits.
  char bytes[31];
  const int m = WideCharToMultiByte(CP_UTF8, 0, units, n, bytes, sizeof(bytes), nullptr, nullptr);
  if (m <= 0) return {};
  // The conversion adds no terminator, hence the bound m. Text is cut at its first NUL, so a key
  // that types NUL yields an empty string.
  return std::string(bytes, strnlen(bytes, static_cast<size_t>(m)));
}

}  // namespace

KeySym keysym_for_key(int vk, LPARAM lparam) {
  const bool shift = key_down(VK_SHIFT);
  if (vk == VK_TAB) return shift ? XK_ISO_Left_Tab : XK_Tab;
  // Bit 24 marks an extended key, which tells the keypad's Enter from the main one.
  if (vk == VK_RETURN) return (lparam & (1 << 24)) ? XK_KP_Enter : XK_Return;
  for (const Fixed& f : kFixedKeys) {
    if (f.vk == vk) return f.keysym;
  }
  if (vk >= '0' && vk <= '9') return static_cast<KeySym>(vk);
  if (vk >= 'A' && vk <= 'Z') {
    const bool caps = key_toggled(VK_CAPITAL);
    // Shift and Caps Lock cancel out: either one alone gives 'A' (65), both or neither give 65 -
    // 65 + 97 = 'a'.
    return static_cast<KeySym>(caps != shift ? vk : vk - 'A' + 'a');
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<KeySym>(XK_KP_0 + (vk - VK_NUMPAD0));
  if (vk >= VK_F1 && vk <= VK_F24) return static_cast<KeySym>(XK_F1 + (vk - VK_F1));
  for (const Punctuation& p : kPunctuation) {
    if (p.vk == vk) return shift ? p.shifted : p.plain;
  }
  return NoSymbol;
}

// Expects g_mu to be held. A release stores no text, so XLookupString later returns 0 for it but
// still reports the keysym, kept as decimal text because the map holds strings.
void record_key(uint32_t serial, int vk, LPARAM lparam, bool press, KeySym keysym) {
  if (press) g_key_text[serial] = key_text(vk, lparam);
  g_key_text[serial + kKeysymSlot] = std::to_string(keysym);
}

namespace {

KeySym recorded_keysym(uint32_t serial) {
  auto it = g_key_text.find(serial + kKeysymSlot);
  return it == g_key_text.end() ? NoSymbol : std::strtoul(it->second.c_str(), nullptr, 10);
}

}  // namespace

extern "C" {

int XLookupString(XKeyEvent* event, char* buffer, int bytes_buffer, KeySym* keysym_return, XComposeStatus*) {
  if (!event) return 0;
  Lock lock(g_mu);
  const uint32_t serial = static_cast<uint32_t>(event->serial);
  // Set before the early return, so a caller without a buffer, or a key without text, still gets
  // the keysym.
  if (keysym_return) *keysym_return = recorded_keysym(serial);
  auto it = g_key_text.find(serial);
  if (it == g_key_text.end() || !buffer || bytes_buffer <= 0) return 0;
  // Text that is too long is cut to the buffer's size. No NUL is appended, so the caller must go
  // by the returned count.
  const size_t n = std::min(static_cast<size_t>(bytes_buffer), it->second.size());
  std::memcpy(buffer, it->second.data(), n);
  return static_cast<int>(n);
}

// The index argument is ignored; the answer is the keysym recorded with the event, modifiers
// already applied.
KeySym XLookupKeysym(XKeyEvent* event, int) {
  if (!event) return NoSymbol;
  Lock lock(g_mu);
  return recorded_keysym(static_cast<uint32_t>(event->serial));
}

char* XKeysymToString(KeySym keysym) {
  // The result points into this per-thread buffer: the caller must not free it, and the thread's
  // next call may overwrite it.
  static thread_local char name[16];
  return bx_keysym_name(keysym, name) ? name : nullptr;
}

KeySym XStringToKeysym(const char* string) { return bx_keysym_from_name(string); }

}  // extern "C"
