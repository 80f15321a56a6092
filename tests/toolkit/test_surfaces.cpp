// The surface painters' colour and radius rules and the rounding switch.
// GoogleTest before Xlib: Xlib defines None as a macro.
#include <gtest/gtest.h>

#include "design.h"
#include "surfaces.h"

TEST(Surfaces, RoundedSwitchOnlyExactZeroOrOff) {
  EXPECT_TRUE(xf::rounded_value_off("0"));
  EXPECT_TRUE(xf::rounded_value_off("off"));
  for (const char* value : {"", "00", "OFF", "Off", "no", "1", "on", " 0", "off "})
    EXPECT_FALSE(xf::rounded_value_off(value)) << '"' << value << '"';
  EXPECT_FALSE(xf::rounded_value_off(nullptr));
}

TEST(Surfaces, NoDesignMeansNoShadedLook) {
  ASSERT_FALSE(xf::design_ref().enabled);
  EXPECT_FALSE(xf::shaded_look_on());
}

TEST(Surfaces, GradientEndsLightenAndDarkenTheBackground) {
  // lighten 0.07: 100 + 155 * 0.07 = 110.85; darken 0.05: 100 - 5 = 95
  EXPECT_EQ(xf::surface_top({100, 0, 255}), (Srgb{111, 18, 255}));
  EXPECT_EQ(xf::surface_bottom({100, 0, 255}), (Srgb{95, 0, 242}));  // 242.25
}

TEST(Surfaces, RadiusFromDesignAndFontHeight) {
  XFontStruct font{};
  font.ascent = 10;
  font.descent = 3;
  SStyle style;
  style.font = &font;
  EXPECT_EQ(xf::surface_radius(style, 300, 40), 18);  // E = 16, lround(17.6)
  EXPECT_EQ(xf::surface_radius(style, 299, 89), 8);   // small scale: 16 * 0.5
  EXPECT_EQ(xf::surface_radius(style, 100, 90), 18);  // tall enough for the large scale
  EXPECT_EQ(xf::surface_radius(style, 300, 30), 15);  // limited to half the height
  EXPECT_EQ(xf::control_radius(style, 300, 40), 8);
  EXPECT_EQ(xf::control_radius(style, 300, 9), 4);
  EXPECT_EQ(xf::control_radius(style, 300, -4), 0);  // never below 0

  font.ascent = 20;
  font.descent = 5;                                    // E = 25
  EXPECT_EQ(xf::surface_radius(style, 300, 100), 28);  // lround(27.5)
  EXPECT_EQ(xf::control_radius(style, 100, 100), 13);  // lround(12.5)
  font.ascent = 50;                                    // E capped at 40
  EXPECT_EQ(xf::surface_radius(style, 400, 400), 44);
  EXPECT_EQ(xf::surface_radius(SStyle(), 400, 400), 18);  // no font: E = design radius
}

TEST(Surfaces, LargeScaleFrom90HighOr300Wide) {
  // No font: E = design radius 16, large lround(17.6) = 18, small 8. The
  // control radius never takes the large scale.
  struct Case {
    int w, h, surface;
  };
  for (const Case& c : {Case{299, 89, 8}, Case{300, 89, 18}, Case{299, 90, 18}, Case{300, 90, 18}, Case{100, 89, 8},
                        Case{100, 90, 18}, Case{299, 40, 8}, Case{300, 40, 18}}) {
    EXPECT_EQ(xf::surface_radius(SStyle(), c.w, c.h), c.surface) << c.w << " x " << c.h;
    EXPECT_EQ(xf::control_radius(SStyle(), c.w, c.h), 8) << c.w << " x " << c.h;
  }
}
