// The two keysym name tables, pure so that they are fuzzed without Win32.
// Include after the XK_ names: the layer's header, or X11/keysym.h natively
// (the values are X's own).
#pragma once

#include <cstdio>
#include <map>
#include <string>

// Writes the name of `keysym` into `name` (16 bytes); false when it has none.
inline bool bx_keysym_name(unsigned long keysym, char (&name)[16]) {
  const char* fixed = nullptr;
  switch (keysym) {
    case XK_BackSpace: fixed = "BackSpace"; break;
    case XK_Tab: fixed = "Tab"; break;
    case XK_Return: fixed = "Return"; break;
    case XK_Escape: fixed = "Escape"; break;
    case XK_Home: fixed = "Home"; break;
    case XK_Left: fixed = "Left"; break;
    case XK_Up: fixed = "Up"; break;
    case XK_Right: fixed = "Right"; break;
    case XK_Down: fixed = "Down"; break;
    case XK_Page_Up: fixed = "Page_Up"; break;
    case XK_Page_Down: fixed = "Page_Down"; break;
    case XK_End: fixed = "End"; break;
    case XK_Insert: fixed = "Insert"; break;
    case XK_Delete: fixed = "Delete"; break;
    default: break;
  }
  if (fixed) {
    std::snprintf(name, sizeof(name), "%s", fixed);
  } else if (keysym >= 0x20 && keysym <= 0x7e) {
    name[0] = static_cast<char>(keysym);
    name[1] = '\0';
  } else if (keysym >= 0xffbe && keysym <= 0xffe0) {
    std::snprintf(name, sizeof(name), "F%lu", keysym - 0xffbd);
  } else {
    return false;
  }
  return true;
}

// The keysym a name stands for, or 0 (NoSymbol).
inline unsigned long bx_keysym_from_name(const char* string) {
  if (!string || !string[0]) return 0;
  if (!string[1]) return static_cast<unsigned char>(string[0]);
  static const std::map<std::string, unsigned long> names = {
      {"BackSpace", XK_BackSpace},
      {"Tab", XK_Tab},
      {"Return", XK_Return},
      {"Escape", XK_Escape},
      {"Delete", XK_Delete},
      {"Home", XK_Home},
      {"Left", XK_Left},
      {"Up", XK_Up},
      {"Right", XK_Right},
      {"Down", XK_Down},
      {"Page_Up", XK_Page_Up},
      {"Page_Down", XK_Page_Down},
      {"End", XK_End},
      {"Insert", XK_Insert},
      {"space", XK_space},
  };
  auto it = names.find(string);
  return it == names.end() ? 0 : it->second;
}
