/*
 * Stores the built-in colour themes as one constant table and reaches it by key or by slot number.
 * Each colour is a hex literal split into bytes at compile time, so the table needs no start-up
 * code. A lookup yields a pointer to a row, valid for the whole run. The active theme is a
 * separate shared pointer that starts null and changes only when a caller assigns through the
 * reference it gets.
 */
#include "themes.h"

#include <cstring>

namespace {

// The casts keep the low eight bits of each shifted value, so 0x2f81f7 gives 0x2f, then 0x81 out
// of 0x2f81, then 0xf7: red 47, green 129, blue 247. Bits above the lowest 24 are dropped.
constexpr BxRgb h(std::uint32_t rrggbb) {
  return BxRgb{static_cast<std::uint8_t>(rrggbb >> 16), static_cast<std::uint8_t>(rrggbb >> 8),
               static_cast<std::uint8_t>(rrggbb)};
}

}  // namespace

// Colours per row: bg, fg, surface, accent, selection, border, muted, success,
// warning, danger, blue, green, yellow, red, purple, cyan, orange, pink.
const BxTheme kBxThemes[kBxThemeCount] = {
    {"github-dark", "GitHub Dark", "GitHub Primer dark; most-installed VS Code color theme family.", true,
     h(0x0d1117), h(0xe6edf3), h(0x161b22), h(0x2f81f7), h(0x1f6feb), h(0x30363d),
     h(0x8b949e), h(0x3fb950), h(0xd29922), h(0xf85149), h(0x2f81f7), h(0x3fb950),
     h(0xd29922), h(0xf85149), h(0xbc8cff), h(0x39c5cf), h(0xdb6d28), h(0xf778ba)},
    {"one-dark", "One Dark", "Atom One Dark blue-grey dark theme.", true,
     h(0x282c34), h(0xabb2bf), h(0x21252b), h(0x61afef), h(0x3e4451), h(0x4b5263),
     h(0x828997), h(0x98c379), h(0xe5c07b), h(0xe06c75), h(0x61afef), h(0x98c379),
     h(0xe5c07b), h(0xe06c75), h(0xc678dd), h(0x56b6c2), h(0xd19a66), h(0xabb2bf)},
    {"dracula", "Dracula", "Dark purple-grey with candy-bright pink, purple, green and cyan.", true,
     h(0x282a36), h(0xf8f8f2), h(0x343746), h(0xbd93f9), h(0x44475a), h(0x44475a),
     h(0x6272a4), h(0x50fa7b), h(0xf1fa8c), h(0xff5555), h(0xbd93f9), h(0x50fa7b),
     h(0xf1fa8c), h(0xff5555), h(0xff79c6), h(0x8be9fd), h(0xffb86c), h(0xf8f8f2)},
    {"monokai", "Monokai", "Sublime-era olive-black with hot pink, lime and orange.", true,
     h(0x272822), h(0xf8f8f2), h(0x3e3d31), h(0x66d9ef), h(0x49483e), h(0x75715e),
     h(0xa59f85), h(0xa6e22e), h(0xe6db74), h(0xf92672), h(0x66d9ef), h(0xa6e22e),
     h(0xe6db74), h(0xf92672), h(0xae81ff), h(0xa1efe4), h(0xfd971f), h(0xf8f8f2)},
    {"tokyo-night", "Tokyo Night", "Deep blue-black city-night palette with neon blue and violet.", true,
     h(0x1a1b26), h(0xc0caf5), h(0x24283b), h(0x7aa2f7), h(0x292e42), h(0x3b4261),
     h(0x9aa5ce), h(0x9ece6a), h(0xe0af68), h(0xf7768e), h(0x7aa2f7), h(0x9ece6a),
     h(0xe0af68), h(0xf7768e), h(0xbb9af7), h(0x7dcfff), h(0xff9e64), h(0x73daca)},
    {"catppuccin-mocha", "Catppuccin Mocha", "Soothing pastel dark flavour of Catppuccin.", true,
     h(0x1e1e2e), h(0xcdd6f4), h(0x313244), h(0xcba6f7), h(0x45475a), h(0x585b70),
     h(0xa6adc8), h(0xa6e3a1), h(0xf9e2af), h(0xf38ba8), h(0x89b4fa), h(0xa6e3a1),
     h(0xf9e2af), h(0xf38ba8), h(0xcba6f7), h(0x94e2d5), h(0xfab387), h(0xf5c2e7)},
    {"nord", "Nord", "Arctic north-bluish polar-night and frost palette.", true,
     h(0x2e3440), h(0xeceff4), h(0x3b4252), h(0x88c0d0), h(0x434c5e), h(0x4c566a),
     h(0xd8dee9), h(0xa3be8c), h(0xebcb8b), h(0xbf616a), h(0x88c0d0), h(0xa3be8c),
     h(0xebcb8b), h(0xbf616a), h(0xb48ead), h(0x8fbcbb), h(0xd08770), h(0x81a1c1)},
    {"solarized-dark", "Solarized Dark", "CIELAB-designed low-contrast teal-on-navy classic.", true,
     h(0x002b36), h(0x93a1a1), h(0x073642), h(0x268bd2), h(0x073642), h(0x586e75),
     h(0x839496), h(0x859900), h(0xb58900), h(0xdc322f), h(0x268bd2), h(0x859900),
     h(0xb58900), h(0xdc322f), h(0x6c71c4), h(0x2aa198), h(0xcb4b16), h(0xd33682)},
    {"gruvbox-dark", "Gruvbox Dark", "Warm retro-groove browns, cream, mustard and orange.", true,
     h(0x282828), h(0xebdbb2), h(0x3c3836), h(0x83a598), h(0x504945), h(0x665c54),
     h(0xbdae93), h(0xb8bb26), h(0xfabd2f), h(0xfb4934), h(0x83a598), h(0xb8bb26),
     h(0xfabd2f), h(0xfb4934), h(0xd3869b), h(0x8ec07c), h(0xfe8019), h(0xebdbb2)},
    {"github-light", "GitHub Light", "GitHub Primer light; familiar white and blue-grey.", false,
     h(0xffffff), h(0x1f2328), h(0xf6f8fa), h(0x0969da), h(0xddf4ff), h(0xd0d7de),
     h(0x59636e), h(0x1a7f37), h(0x9a6700), h(0xcf222e), h(0x0969da), h(0x1a7f37),
     h(0x9a6700), h(0xcf222e), h(0x8250df), h(0x1b7c83), h(0xbc4c00), h(0xbf3989)},
    {"catppuccin-latte", "Catppuccin Latte", "Pastel light flavour of Catppuccin.", false,
     h(0xeff1f5), h(0x4c4f69), h(0xe6e9ef), h(0x8839ef), h(0xccd0da), h(0xbcc0cc),
     h(0x5c5f77), h(0x2f8a20), h(0xdf8e1d), h(0xd20f39), h(0x1e66f5), h(0x2f8a20),
     h(0xdf8e1d), h(0xd20f39), h(0x8839ef), h(0x179299), h(0xfe640b), h(0xea76cb)},
    {"solarized-light", "Solarized Light", "Ink-on-cream Solarized counterpart sharing the accent set.", false,
     h(0xfdf6e3), h(0x586e75), h(0xeee8d5), h(0x268bd2), h(0xeee8d5), h(0x93a1a1),
     h(0x657b83), h(0x6b7f00), h(0xb58900), h(0xdc322f), h(0x268bd2), h(0x6b7f00),
     h(0xb58900), h(0xdc322f), h(0x6c71c4), h(0x2aa198), h(0xcb4b16), h(0xd33682)},
};

// Maps a slot number to a field through a table of addresses and returns the colour by value. Slot
// 3 of "github-dark" is its accent, 0x2f81f7.
BxRgb bx_theme_colour(const BxTheme& theme, int slot) {
  // This order defines the slot numbers and must stay in step with the fields of BxTheme. The
  // array has a fixed size, so an entry left out would still compile, shift the slots after it and
  // leave a null pointer at the end.
  const BxRgb* slots[kBxThemeColourCount] = {
      &theme.bg,      &theme.fg,     &theme.surface, &theme.accent, &theme.selection, &theme.border,
      &theme.muted,   &theme.success, &theme.warning, &theme.danger, &theme.blue,      &theme.green,
      &theme.yellow,  &theme.red,    &theme.purple,  &theme.cyan,   &theme.orange,    &theme.pink};
  // Runs before the array is indexed: -1 or 18 gives black instead of a read out of bounds.
  if (slot < 0 || slot >= kBxThemeColourCount) return BxRgb{0, 0, 0};
  return *slots[slot];
}

// Walks the rows in table order and returns the first match, so with a duplicated key the later
// row would never be found.
const BxTheme* bx_theme_find(const char* key) {
  // strcmp needs a real string, so null is turned away first.
  if (!key) return nullptr;
  // The loop variable must be a reference: its address is returned, and the address of a copy
  // would dangle. The whole key has to match, so "Nord" or "one" finds nothing.
  for (const BxTheme& t : kBxThemes)
    if (std::strcmp(t.name, key) == 0) return &t;
  // An unknown key, the empty string included, ends here.
  return nullptr;
}

// Returns a reference to the pointer itself, so an assignment by one caller is seen by all others.
// The rows are const; switching themes means pointing at another row.
const BxTheme*& bx_theme_active_ref() {
  static const BxTheme* active = nullptr;
  return active;
}
