/*
 * Checks the built-in theme table against a second copy written out here, then how applying a
 * theme changes the global design settings. Names, texts and colours are compared row by row, so
 * the table, kExpected and kColours must stay in the same order. The later tests look themes up by
 * name, pass the result to bx_apply_design and read the outcome through xf::design_ref(). That
 * design is shared by the whole process, so those tests run in a fixture that resets it, and loops
 * reset it again for each case.
 */
#include "design.h"
#include "expected_theme_list.h"
#include "themes.h"

#include "env_guard.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// The texts and the dark flag expected of one theme; its colours stand apart in kColours.
struct ThemeRow {
  const char* name;
  const char* display_name;
  const char* description;
  bool dark;
};

// Row order is part of what is tested: other tests here expect index 0, 6 and 11 to be particular
// themes. A row added to the table needs one at the same place here and in kColours.
const ThemeRow kExpected[] = {
    {"github-dark", "GitHub Dark", "GitHub Primer dark; most-installed VS Code color theme family.", true},
    {"one-dark", "One Dark", "Atom One Dark blue-grey dark theme.", true},
    {"dracula", "Dracula", "Dark purple-grey with candy-bright pink, purple, green and cyan.", true},
    {"monokai", "Monokai", "Sublime-era olive-black with hot pink, lime and orange.", true},
    {"tokyo-night", "Tokyo Night", "Deep blue-black city-night palette with neon blue and violet.", true},
    {"catppuccin-mocha", "Catppuccin Mocha", "Soothing pastel dark flavour of Catppuccin.", true},
    {"nord", "Nord", "Arctic north-bluish polar-night and frost palette.", true},
    {"solarized-dark", "Solarized Dark", "CIELAB-designed low-contrast teal-on-navy classic.", true},
    {"gruvbox-dark", "Gruvbox Dark", "Warm retro-groove browns, cream, mustard and orange.", true},
    {"github-light", "GitHub Light", "GitHub Primer light; familiar white and blue-grey.", false},
    {"catppuccin-latte", "Catppuccin Latte", "Pastel light flavour of Catppuccin.", false},
    {"solarized-light", "Solarized Light", "Ink-on-cream Solarized counterpart sharing the accent set.", false},
};

// The name is repeated so that a row out of step with the table is reported as such, not as
// eighteen wrong colours. Each row's string is joined from two literals, and the space ending the
// first keeps cyan and orange apart.
struct ColourRow {
  const char* name;
  const char* colours;  // slots 0..17 as RRGGBB
};

// bg fg surface accent selection border muted success warning danger
// blue green yellow red purple cyan orange pink
const ColourRow kColours[] = {
    {"github-dark",
     "0d1117 e6edf3 161b22 2f81f7 1f6feb 30363d 8b949e 3fb950 d29922 f85149 2f81f7 3fb950 d29922 f85149 bc8cff 39c5cf "
     "db6d28 f778ba"},
    {"one-dark",
     "282c34 abb2bf 21252b 61afef 3e4451 4b5263 828997 98c379 e5c07b e06c75 61afef 98c379 e5c07b e06c75 c678dd 56b6c2 "
     "d19a66 abb2bf"},
    {"dracula",
     "282a36 f8f8f2 343746 bd93f9 44475a 44475a 6272a4 50fa7b f1fa8c ff5555 bd93f9 50fa7b f1fa8c ff5555 ff79c6 8be9fd "
     "ffb86c f8f8f2"},
    {"monokai",
     "272822 f8f8f2 3e3d31 66d9ef 49483e 75715e a59f85 a6e22e e6db74 f92672 66d9ef a6e22e e6db74 f92672 ae81ff a1efe4 "
     "fd971f f8f8f2"},
    {"tokyo-night",
     "1a1b26 c0caf5 24283b 7aa2f7 292e42 3b4261 9aa5ce 9ece6a e0af68 f7768e 7aa2f7 9ece6a e0af68 f7768e bb9af7 7dcfff "
     "ff9e64 73daca"},
    {"catppuccin-mocha",
     "1e1e2e cdd6f4 313244 cba6f7 45475a 585b70 a6adc8 a6e3a1 f9e2af f38ba8 89b4fa a6e3a1 f9e2af f38ba8 cba6f7 94e2d5 "
     "fab387 f5c2e7"},
    {"nord",
     "2e3440 eceff4 3b4252 88c0d0 434c5e 4c566a d8dee9 a3be8c ebcb8b bf616a 88c0d0 a3be8c ebcb8b bf616a b48ead 8fbcbb "
     "d08770 81a1c1"},
    {"solarized-dark",
     "002b36 93a1a1 073642 268bd2 073642 586e75 839496 859900 b58900 dc322f 268bd2 859900 b58900 dc322f 6c71c4 2aa198 "
     "cb4b16 d33682"},
    {"gruvbox-dark",
     "282828 ebdbb2 3c3836 83a598 504945 665c54 bdae93 b8bb26 fabd2f fb4934 83a598 b8bb26 fabd2f fb4934 d3869b 8ec07c "
     "fe8019 ebdbb2"},
    {"github-light",
     "ffffff 1f2328 f6f8fa 0969da ddf4ff d0d7de 59636e 1a7f37 9a6700 cf222e 0969da 1a7f37 9a6700 cf222e 8250df 1b7c83 "
     "bc4c00 bf3989"},
    {"catppuccin-latte",
     "eff1f5 4c4f69 e6e9ef 8839ef ccd0da bcc0cc 5c5f77 2f8a20 df8e1d d20f39 1e66f5 2f8a20 df8e1d d20f39 8839ef 179299 "
     "fe640b ea76cb"},
    {"solarized-light",
     "fdf6e3 586e75 eee8d5 268bd2 eee8d5 93a1a1 657b83 6b7f00 b58900 dc322f 268bd2 6b7f00 b58900 dc322f 6c71c4 2aa198 "
     "cb4b16 d33682"},
};

// Six digits and the terminating NUL take seven of the eight bytes. Each component is padded to
// two digits, so 0, 43, 54 gives "002b36".
std::string hex(BxRgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// The fields a theme changes are given; every other one keeps its initial value.
void expect_design(const xf::Design& d, bool enabled, double shadow_strength, Srgb card_bg) {
  // Every expectation is non-fatal, so one run shows all the fields that differ.
  EXPECT_EQ(d.enabled, enabled);
  EXPECT_DOUBLE_EQ(d.radius_large_scale, 1.1);
  EXPECT_DOUBLE_EQ(d.radius_small_scale, 0.5);
  EXPECT_DOUBLE_EQ(d.radius_text_scale, 0.9);
  EXPECT_EQ(d.radius, 16);
  EXPECT_EQ(d.card_border, 1);
  EXPECT_EQ(d.shadow_offset, 6);
  EXPECT_EQ(d.shadow_blur, 16);
  EXPECT_DOUBLE_EQ(d.shadow_strength, shadow_strength);
  EXPECT_DOUBLE_EQ(d.lighten, 0.07);
  EXPECT_DOUBLE_EQ(d.darken, 0.05);
  EXPECT_EQ(d.card_bg, card_bg);
}

// The look is off, while the shadow strength already has the 0.45 that the dark themes below
// expect. The backdrop 13, 17, 23 is 0d1117, the same colour as the background of the first theme
// row.
void expect_initial_design(const xf::Design& d) { expect_design(d, false, 0.45, Srgb{13, 17, 23}); }

// Gives each test a default design and leaves one behind, whatever order the tests run in.
class DesignTest : public ::testing::Test {
 protected:
  void SetUp() override { xf::design_ref() = xf::Design{}; }
  void TearDown() override { xf::design_ref() = xf::Design{}; }
};

}  // namespace

TEST(Themes, TableHoldsTheTwelveRowsInOrder) {
  // Fatal, because the loop below indexes kExpected by the table's own count and would read past
  // its end if the table were longer.
  ASSERT_EQ(std::size(kBxThemes), std::size(kExpected));
  for (int i = 0; i < kBxThemeCount; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    const BxTheme& t = kBxThemes[i];
    EXPECT_STREQ(t.name, kExpected[i].name);
    EXPECT_STREQ(t.display_name, kExpected[i].display_name);
    EXPECT_STREQ(t.description, kExpected[i].description);
    EXPECT_EQ(t.dark, kExpected[i].dark);

    // Stops the test before colours are compared with those of another theme.
    ASSERT_STREQ(kColours[i].name, t.name);
    std::istringstream want(kColours[i].colours);
    for (int slot = 0; slot < kBxThemeColourCount; ++slot) {
      std::string w;
      // Extraction skips the spaces between colours. If a row has too few, w stays empty and the
      // comparison fails for that slot.
      want >> w;
      EXPECT_EQ(hex(bx_theme_colour(t, slot)), w) << "slot " << slot;
    }
  }
}

TEST(Themes, ColourSlotsFollowTheNamedFieldsAndAreStoredAsBytes) {
  const BxTheme& t = kBxThemes[0];
  // Written in slot order, 0 to 17, so a lookup that swaps two slots shows up unless both hold the
  // same colour.
  const BxRgb named[] = {t.bg,     t.fg,   t.surface, t.accent, t.selection, t.border, t.muted, t.success, t.warning,
                         t.danger, t.blue, t.green,   t.yellow, t.red,       t.purple, t.cyan,  t.orange,  t.pink};
  for (int slot = 0; slot < kBxThemeColourCount; ++slot) EXPECT_EQ(hex(bx_theme_colour(t, slot)), hex(named[slot]));
  // Three bytes per colour, one after another, red first.
  static_assert(sizeof(BxRgb) == 3);
  // Reads the struct as raw bytes from bg on: bytes 0 to 2 are 0d 11 17 and byte 3 is the e6 that
  // begins e6edf3. Reordering the fields or padding them breaks this.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&t.bg);
  EXPECT_EQ(bytes[0], 0x0d);
  EXPECT_EQ(bytes[3], 0xe6);  // fg follows bg
  // One past the last slot, and one before the first: both give black instead of reading outside
  // the theme.
  EXPECT_EQ(hex(bx_theme_colour(t, 18)), "000000");
  EXPECT_EQ(hex(bx_theme_colour(t, -1)), "000000");
}

TEST(Themes, LookupIsExactAndCaseSensitive) {
  // Compares addresses, so the result must point into the table itself and not to a copy.
  EXPECT_EQ(bx_theme_find("nord"), &kBxThemes[6]);
  EXPECT_EQ(bx_theme_find("solarized-light"), &kBxThemes[11]);
  // Another case, a trailing space, a prefix, an empty name and a display name all miss; nothing
  // is trimmed or folded.
  for (const char* miss : {"Nord", "nord ", "nor", "", "GitHub Dark"}) EXPECT_EQ(bx_theme_find(miss), nullptr) << miss;
  EXPECT_EQ(bx_theme_find(nullptr), nullptr);
}

// The whole text is compared, so spacing and line ends count too.
TEST(Themes, ListPrintsEveryRowInTableOrder) { EXPECT_EQ(bx_theme_list_text(), kThemeList); }

TEST_F(DesignTest, InitialValuesWithoutATheme) {
  expect_initial_design(xf::design_ref());
  EnvGuard rounded("BREVIX_ROUNDED", nullptr);
  // With no theme given, the design must stay as it was even though the variable does not ask for
  // the flat look.
  bx_apply_design(nullptr);
  expect_initial_design(xf::design_ref());
}

TEST_F(DesignTest, ThemeSwitchesTheLookOnWithItsShadowAndBackdrop) {
  EnvGuard rounded("BREVIX_ROUNDED", nullptr);
  struct {
    const char* theme;
    double shadow;
    Srgb card_bg;
  } cases[] = {{"github-light", 0.18, {255, 255, 255}},
               {"nord", 0.45, {46, 52, 64}},
               {"solarized-dark", 0.45, {0, 43, 54}},
               {"catppuccin-latte", 0.18, {239, 241, 245}}};
  // The backdrop is the theme's own background: 2e3440 for nord is 46, 52, 64. Light themes get
  // the weaker shadow of 0.18 and dark ones 0.45.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    // Without this reset, values left by the previous theme could hide a field that was not set.
    xf::design_ref() = xf::Design{};
    bx_apply_design(bx_theme_find(c.theme));
    expect_design(xf::design_ref(), true, c.shadow, c.card_bg);
  }
}

// The match is exact: "OFF", "no", an empty value and "0 " with its space all leave the rounded
// look on, as does an unset variable.
TEST_F(DesignTest, RoundedVariableKeepsTheFlatLookOnlyForZeroAndOff) {
  struct {
    const char* value;
    bool enabled;
  } cases[] = {{"0", false}, {"off", false}, {"OFF", true}, {"no", true},
               {"1", true},  {"", true},     {"0 ", true},  {nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EnvGuard rounded("BREVIX_ROUNDED", c.value);
    xf::design_ref() = xf::Design{};
    bx_apply_design(bx_theme_find("github-light"));
    // When the look is switched off, nothing of the theme may reach the design: the backdrop stays
    // 13, 17, 23 and does not turn white.
    if (c.enabled)
      expect_design(xf::design_ref(), true, 0.18, Srgb{255, 255, 255});
    else
      expect_initial_design(xf::design_ref());
  }
}
