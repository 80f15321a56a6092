// Drawing as a user makes the window draw: many times over, and while
// another window covers part of it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "expected_texts.h"
#include "expected_window.h"

using namespace e2e;

// Every click on "Show example data" draws the same window again; the
// shaded cards must not pile up on their own last drawing. One case a look,
// each on a server of its own, so that the looks run side by side.
struct RedrawLook {
  const char* name;
  std::vector<std::string> args;
  Env env;
};

// The look's name stands for it in the list of cases.
void PrintTo(const RedrawLook& look, std::ostream* os) { *os << look.name; }

class AppRedraws : public App, public ::testing::WithParamInterface<RedrawLook> {};

TEST_P(AppRedraws, ManyDrawsShowWhatTheFirstShowed) {
  const RedrawLook& c = GetParam();
  Proc p;
  const Window w = start_showing_example(p, c.args, c.env);
  ASSERT_NE(w, 0u) << p.out();
  const Image first = settled(w);
  x("xdotool mousemove --window " + std::to_string(w) + " " + std::to_string(kMockX) + " " + std::to_string(kButtonY) +
    " click --repeat 29 --delay 30 1");
  ASSERT_TRUE(eventually([&] { return count_of(p.out(), kExpectedMockTable) == 30; }))
      << count_of(p.out(), kExpectedMockTable);
  EXPECT_EQ(difference(settled(w), first), "") << "after 30 draws";
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, AppRedraws,
    ::testing::Values(RedrawLook{"shaded_immediate", {"--theme", "github-light", "--render-mode", "immediate"}, {}},
                      RedrawLook{"shaded_dirty", {"--theme", "github-light", "--render-mode", "dirty"}, {}},
                      RedrawLook{"shaded_retained", {"--theme", "github-light", "--render-mode", "retained"}, {}},
                      RedrawLook{"flat", {"--theme", "github-light"}, {{"BREVIX_ROUNDED", "0"}}}),
    [](const ::testing::TestParamInfo<RedrawLook>& look) { return std::string(look.param.name); });

// Rows drawn while part of the list was covered show once it is uncovered,
// whatever answers the Expose.
TEST_F(App, UncoveredListShowsTheRowsDrawnWhileCovered) {
  const Look plain = look_of(nullptr);
  const Image example = rows_view(plain, kMockRows, 0);
  for (const char* mode : {"immediate", "dirty", "retained"}) {
    SCOPED_TRACE(mode);
    Proc p;
    start(p, {"--render-mode", mode});
    Window w = window_of(p);  // a ranking of this machine's threads
    ASSERT_NE(w, 0u);
    settled(w);
    ASSERT_FALSE(shows(w, example));
    Window cover = cover_window(w, 300, 100, 500, 300);
    ASSERT_TRUE(example_data_shown(p, w, 1)) << p.out();
    settled(w);
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_TRUE(eventually([&] { return shows(w, example); }, 3000ms)) << unlike(w, example);
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
  }
}

// Shrunk, drawn small, then enlarged by the window manager: the Expose of
// the enlargement must bring back all that the small drawing left out.
TEST_F(App, EnlargedWindowShowsEveryWidgetAgain) {
  auto size_is = [&](Window w, int width, int height) {
    return eventually([&] {
      XWindowAttributes a{};
      return XGetWindowAttributes(dpy, w, &a) && a.width == width && a.height == height;
    });
  };
  for (const char* mode : {"dirty", "retained"}) {
    SCOPED_TRACE(mode);
    Proc p;
    const Window w = start_showing_example(p, {"--render-mode", mode});
    ASSERT_NE(w, 0u) << p.out();
    const Image full = settled(w);
    x("xdotool windowsize " + std::to_string(w) + " 600 560");
    ASSERT_TRUE(size_is(w, 600, 560));
    ASSERT_TRUE(example_data_shown(p, w, 2)) << p.out();  // the button still shows
    settled(w);
    x("xdotool windowsize " + std::to_string(w) + " " + std::to_string(full.width) + " " + std::to_string(full.height));
    ASSERT_TRUE(size_is(w, full.width, full.height));
    EXPECT_EQ(difference(settled(w), full), "");
    close_window();
    EXPECT_EQ(p.wait(5000ms), 0);
  }
}
