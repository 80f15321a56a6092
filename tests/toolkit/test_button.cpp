// Button input without a display: the shape test, arming, release,
// activation and the caption's position.
#include <gtest/gtest.h>

#include "button.h"
#include "design.h"
#include "design_state.h"

namespace {

// GoogleTest builds a new fixture for each test, so state saves the design and theme before the
// body runs and puts them back afterwards. Tests may therefore change design_ref() freely.
class ButtonPure : public ::testing::Test {
 protected:
  // The default button covers x 20 to 180 and y 520 to 554. Its display and styles are null, so
  // these tests must not draw.
  static GtkButton button(int w = 160, int h = 34) { return GtkButton(nullptr, 0, 0, nullptr, nullptr, 20, 520, w, h); }
  bx_test::DesignState state;
};

}  // namespace

TEST_F(ButtonPure, ConstructorDefaults) {
  const GtkButton b = button();
  EXPECT_EQ(b.x1, 180);
  EXPECT_EQ(b.y1, 554);
  EXPECT_EQ(b.class_name, "GtkButton");
  EXPECT_EQ(b.text, "Button");
  EXPECT_TRUE(b.visible && b.sensitive);
  EXPECT_FALSE(b.has_focus || b.pressed || b.has_default || b.responded || b.on_click);
  EXPECT_EQ(b.response_id, 0);
  EXPECT_EQ(b.response, 0);
  // DesignState has cleared the active theme, so this grey is the unthemed default.
  EXPECT_EQ(b.insensitive_fg, (Srgb{140, 140, 140}));
}

TEST_F(ButtonPure, PressArmsOnlyForButtonOneOnAVisibleSensitiveButton) {
  struct Case {
    const char* what;
    bool visible, sensitive;
    int x, y, button;
    bool taken;
  };
  // The far corner (180, 554) belongs to the button, but only in the flat look; rounding would cut
  // it off. A refused press must leave both pressed and has_focus unset.
  for (const Case& c :
       {Case{"inside", true, true, 100, 530, 1, true}, Case{"edges included", true, true, 180, 554, 1, true},
        Case{"button 3", true, true, 100, 530, 3, false}, Case{"button 2", true, true, 100, 530, 2, false},
        Case{"insensitive", true, false, 100, 530, 1, false}, Case{"invisible", false, true, 100, 530, 1, false},
        Case{"right of it", true, true, 181, 530, 1, false}, Case{"above it", true, true, 100, 519, 1, false}}) {
    GtkButton b = button();
    b.visible = c.visible;
    b.sensitive = c.sensitive;
    EXPECT_EQ(b.on_button_press(c.x, c.y, c.button), c.taken) << c.what;
    EXPECT_EQ(b.pressed, c.taken) << c.what;
    EXPECT_EQ(b.has_focus, c.taken) << c.what;
  }
}

// The expected values fit a circle of radius r centred r in from both edges. With r = 8, (2, 2) is
// outside as 36 + 36 > 64, and (3, 3) inside as 25 + 25 <= 64. With r = 17, (4, 4) gives 338 > 289
// and (5, 5) gives 288.
TEST_F(ButtonPure, ShadedLookRoundsTheCornersOfTheShape) {
  struct Case {
    int w, h, dx, dy;  // from the top-left corner
    bool shaded, flat;
  };
  // 160 x 34: r = lround(16 * 0.5) = 8. 300 wide: 16 * 1.1 = 17.6, limited to 34 / 2 = 17.
  for (const Case& c :
       {Case{160, 34, 0, 0, false, true}, Case{160, 34, 2, 2, false, true}, Case{160, 34, 3, 3, true, true},
        Case{160, 34, 8, 0, true, true}, Case{160, 34, 0, 8, true, true}, Case{300, 34, 4, 4, false, true},
        Case{300, 34, 5, 5, true, true}, Case{160, 120, 5, 5, false, true}}) {
    for (bool shaded : {true, false}) {
      xf::design_ref().enabled = shaded;
      GtkButton b = button(c.w, c.h);
      EXPECT_EQ(b.on_button_press(20 + c.dx, 520 + c.dy, 1), shaded ? c.shaded : c.flat)
          << c.w << "x" << c.h << " at +" << c.dx << ",+" << c.dy << (shaded ? " shaded" : " flat");
      // The opposite corner is symmetric.
      GtkButton o = button(c.w, c.h);
      EXPECT_EQ(o.on_button_press(o.x1 - c.dx, o.y1 - c.dy, 1), shaded ? c.shaded : c.flat);
    }
  }
  xf::design_ref().enabled = false;  // the flat look: every corner counts
  GtkButton b = button();
  EXPECT_TRUE(b.on_button_press(20, 520, 1));
  xf::design_ref().enabled = true;
  xf::design_ref().radius = 100;  // limited to 40: r = 20 in 200 x 60
  const GtkButton big = button(200, 60);
  // With r = 20, (5, 5) gives 225 + 225 > 400 and (6, 6) gives 196 + 196 <= 400.
  EXPECT_FALSE(big.contains(20 + 5, 520 + 5));
  EXPECT_TRUE(big.contains(20 + 6, 520 + 6));
  // The same button now answers differently: the radius is read at each test of the shape, not
  // kept from construction.
  xf::design_ref().radius = -5;  // no rounding at all
  EXPECT_TRUE(big.contains(20, 520));
}

// The result of a release tells whether the button took the event, not whether it was activated:
// an armed button takes the release of button 1 anywhere.
TEST_F(ButtonPure, ReleaseDisarmsAndActivatesOnlyInside) {
  int clicks = 0;
  GtkButton b = button();
  b.on_click = [&] { ++clicks; };

  EXPECT_FALSE(b.on_button_release(100, 530, 1)) << "not armed";
  ASSERT_TRUE(b.on_button_press(100, 530, 1));
  // Releasing another mouse button must not disarm it, or the click in progress would be lost.
  EXPECT_FALSE(b.on_button_release(100, 530, 2)) << "another button";
  EXPECT_TRUE(b.pressed);
  EXPECT_TRUE(b.on_button_release(500, 10, 1)) << "outside";
  EXPECT_FALSE(b.pressed);
  EXPECT_EQ(clicks, 0);
  EXPECT_TRUE(b.has_focus);  // never cleared by the button

  ASSERT_TRUE(b.on_button_press(100, 530, 1));
  EXPECT_TRUE(b.on_button_release(101, 531, 1));
  EXPECT_FALSE(b.pressed);
  EXPECT_EQ(clicks, 1);

  ASSERT_TRUE(b.on_button_press(100, 530, 1));
  // Hiding doesn't disarm by itself. The release is still taken and clears pressed, but runs no
  // callback.
  b.visible = false;  // hidden while armed
  EXPECT_TRUE(b.on_button_release(100, 530, 1));
  EXPECT_FALSE(b.pressed);
  EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonPure, ActivationRecordsTheResponseAndRunsTheCallback) {
  struct Case {
    int response_id;
    bool callback;
    bool responded;
    int response;
    int clicks;
  };
  // A response_id of 0 means no response is recorded, while negative ids count like positive ones.
  // Recording and the callback are independent: either happens without the other.
  for (const Case& c : {Case{0, true, false, 0, 1}, Case{7, true, true, 7, 1}, Case{7, false, true, 7, 0},
                        Case{0, false, false, 0, 0}, Case{-3, true, true, -3, 1}}) {
    int clicks = 0;
    GtkButton b = button();
    b.response_id = c.response_id;
    if (c.callback) b.on_click = [&] { ++clicks; };
    b.activate();
    EXPECT_EQ(b.responded, c.responded) << c.response_id;
    EXPECT_EQ(b.response, c.response) << c.response_id;
    EXPECT_EQ(clicks, c.clicks) << c.response_id;
  }
}

TEST_F(ButtonPure, KeyboardActivationNeedsFocusAndSensitivity) {
  int clicks = 0;
  GtkButton b = button();
  b.on_click = [&] { ++clicks; };
  EXPECT_FALSE(b.on_key_press(XK_Return)) << "no focus";
  b.has_focus = true;
  EXPECT_TRUE(b.on_key_press(XK_Return));
  EXPECT_TRUE(b.on_key_press(XK_space));
  // The keypad's Enter is not an activation key, so only Return and space make up the two clicks
  // counted below.
  EXPECT_FALSE(b.on_key_press(XK_KP_Enter));
  EXPECT_FALSE(b.on_key_press('a'));
  // Focus stays set here, so the refusal comes from sensitivity alone.
  b.sensitive = false;
  EXPECT_FALSE(b.on_key_press(XK_space));
  EXPECT_EQ(clicks, 2);
}

// The caption is centred, moved left if it would pass the right inset, and never starts before x0
// + p. For the 70 pixel caption in 0..60 the centre is -5 and the right limit 60 - 2 - 70 = -12,
// so the left inset wins with 2.
TEST_F(ButtonPure, CaptionPosition) {
  struct Case {
    int x0, x1, p, tw, x;
  };
  for (const Case& c : {Case{20, 180, 2, 42, 20 + 59},   // centred: (160 - 42) / 2
                        Case{20, 180, 2, 43, 20 + 58},   // truncated
                        Case{20, 180, 70, 42, 20 + 70},  // centre left of the inset: x0 + p
                        Case{0, 60, 2, 54, 3},           // fitted caption, centred
                        Case{0, 60, 2, 70, 2},           // wider than the button
                        Case{0, 10, 4, 2, 4}})           // right edge x1 - p - tw = 4 is not left of 4
    EXPECT_EQ(xf::caption_x(c.x0, c.x1, c.p, c.tw), c.x) << c.x0 << ".." << c.x1 << " p " << c.p << " tw " << c.tw;
}
