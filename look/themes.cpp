/*
 * Holds the built-in themes as a table worked out entirely at compile time, with lookups over it
 * and one process-wide pointer to the theme in use. Each row's colour text is cut into slots, each
 * slot is decoded from hex into three bytes, and the results fill the record's fields by position.
 * Lookup by key hands out pointers into this table, so they stay valid for the whole run and are
 * not to be freed. The header must come first: its extern declaration gives the constexpr table
 * external linkage.
 */
#include "themes.h"

#include <cstring>

namespace {

constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Reaching a throw during constant evaluation is a compile error, so this text shows up in the
  // build, not at run time. Upper-case digits end here too.
  throw "a colour is six lower-case hex digits";
}

// The colour at `slot` of a list of RRGGBB values, one space apart.
constexpr BxRgb colour_at(const char* list, int slot) {
  // Six digits and a space make a stride of 7: slot 1 starts at offset 7, slot 17 at offset 119.
  const char* p = list + slot * 7;
  // Looks for an early end before any digit is decoded, so a list cut off inside a colour gets
  // this message instead of the one about hex digits.
  for (int i = 0; i < 6; ++i)
    if (p[i] == '\0') throw "fewer than eighteen colours";
  const int v = hex_digit(p[0]) << 20 | hex_digit(p[1]) << 16 | hex_digit(p[2]) << 12 | hex_digit(p[3]) << 8 |
                hex_digit(p[4]) << 4 | hex_digit(p[5]);
  // Only slot 17 may end the string; the others need a space. As slots are read in ascending
  // order, this also keeps the next slot's start inside the string.
  if (p[6] != (slot == kBxThemeColourCount - 1 ? '\0' : ' ')) throw "not eighteen colours, one space apart";
  // The casts keep the low eight bits: "e6edf3" gives 0xe6, 0xed and 0xf3, that is 230, 237 and
  // 243.
  return BxRgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

constexpr BxTheme row(const char* name, const char* display_name, bool dark, const char* colours,
                      const char* description) {
  auto c = [colours](int slot) { return colour_at(colours, slot); };
  // Filled by position, and description moves ahead of dark here. Reordering the colour fields of
  // BxTheme would still compile but put colours under the wrong names. Braces evaluate left to
  // right, so slots are decoded from 0 to 17.
  return BxTheme{name, display_name, description, dark,  c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),
                 c(7), c(8),         c(9),        c(10), c(11), c(12), c(13), c(14), c(15), c(16), c(17)};
}

}  // namespace

// One theme a row: its key, display name, whether it is dark, the eighteen
// colours in the order of the fields (bg, fg, surface, accent, selection,
// border, muted, success, warning, danger, blue, green, yellow, red, purple,
// cyan, orange, pink) as RRGGBB, and its description. A malformed colour
// list does not compile.
// clang-format off
constexpr BxTheme kBxThemes[kBxThemeCount] = {
    row("github-dark",       "GitHub Dark",       true,  "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922 f85149 2f81f7 3fb950 d29922 f85149 bc8cff 39c5cf db6d28 f778ba", "GitHub Primer dark; most-installed VS Code color theme family."),
    row("one-dark",          "One Dark",          true,  "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b e06c75 61afef 98c379 e5c07b e06c75 c678dd 56b6c2 d19a66 abb2bf", "Atom One Dark blue-grey dark theme."),
    row("dracula",           "Dracula",           true,  "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c ff5555 bd93f9 50fa7b f1fa8c ff5555 ff79c6 8be9fd ffb86c f8f8f2", "Dark purple-grey with candy-bright pink, purple, green and cyan."),
    row("monokai",           "Monokai",           true,  "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74 f92672 66d9ef a6e22e e6db74 f92672 ae81ff a1efe4 fd971f f8f8f2", "Sublime-era olive-black with hot pink, lime and orange."),
    row("tokyo-night",       "Tokyo Night",       true,  "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68 f7768e 7aa2f7 9ece6a e0af68 f7768e bb9af7 7dcfff ff9e64 73daca", "Deep blue-black city-night palette with neon blue and violet."),
    row("catppuccin-mocha",  "Catppuccin Mocha",  true,  "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af f38ba8 89b4fa a6e3a1 f9e2af f38ba8 cba6f7 94e2d5 fab387 f5c2e7", "Soothing pastel dark flavour of Catppuccin."),
    row("nord",              "Nord",              true,  "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b bf616a 88c0d0 a3be8c ebcb8b bf616a b48ead 8fbcbb d08770 81a1c1", "Arctic north-bluish polar-night and frost palette."),
    row("solarized-dark",    "Solarized Dark",    true,  "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900 dc322f 268bd2 859900 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682", "CIELAB-designed low-contrast teal-on-navy classic."),
    row("gruvbox-dark",      "Gruvbox Dark",      true,  "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f fb4934 83a598 b8bb26 fabd2f fb4934 d3869b 8ec07c fe8019 ebdbb2", "Warm retro-groove browns, cream, mustard and orange."),
    row("github-light",      "GitHub Light",      false, "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700 cf222e 0969da 1a7f37 9a6700 cf222e 8250df 1b7c83 bc4c00 bf3989", "GitHub Primer light; familiar white and blue-grey."),
    row("catppuccin-latte",  "Catppuccin Latte",  false, "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d d20f39 1e66f5 2f8a20 df8e1d d20f39 8839ef 179299 fe640b ea76cb", "Pastel light flavour of Catppuccin."),
    row("solarized-light",   "Solarized Light",   false, "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900 dc322f 268bd2 6b7f00 b58900 dc322f 6c71c4 2aa198 cb4b16 d33682", "Ink-on-cream Solarized counterpart sharing the accent set."),
};
// clang-format on
static_assert(kBxThemes[kBxThemeCount - 1].name != nullptr, "kBxThemeCount counts a row that is not there");

BxRgb bx_theme_colour(const BxTheme& theme, int slot) {
  // Must list the fields in the same order as the colour text, so that slot 3 is accent in both. A
  // new colour needs a field, a higher count, a slot in row and an entry here.
  const BxRgb* slots[kBxThemeColourCount] = {
      &theme.bg,     &theme.fg,      &theme.surface, &theme.accent, &theme.selection, &theme.border,
      &theme.muted,  &theme.success, &theme.warning, &theme.danger, &theme.blue,      &theme.green,
      &theme.yellow, &theme.red,     &theme.purple,  &theme.cyan,   &theme.orange,    &theme.pink};
  // An out-of-range slot gives black, which a caller cannot tell from a stored black.
  if (slot < 0 || slot >= kBxThemeColourCount) return BxRgb{0, 0, 0};
  return *slots[slot];
}

const BxTheme* bx_theme_find(const char* key) {
  // strcmp must not be given a null pointer.
  if (!key) return nullptr;
  // Compares the text, not the pointers, and the first match in table order wins.
  for (const BxTheme& t : kBxThemes)
    if (std::strcmp(t.name, key) == 0) return &t;
  return nullptr;
}

// Returns a reference to the pointer itself, so callers both read and set the theme through it.
// Assigning the result of a failed bx_theme_find puts it back to null.
const BxTheme*& bx_theme_active_ref() {
  static const BxTheme* active = nullptr;
  return active;
}
