// Where vorpane's six widgets sit, in window pixels. The widgets are built
// from this table and the tests click and read at points derived from it, so
// moving a widget is one edit here.
#pragma once

struct WidgetPlace {
  int x, y, width, height;
};

// The middle of a place: where a click surely lands.
constexpr int place_center_x(WidgetPlace p) { return p.x + p.width / 2; }
constexpr int place_center_y(WidgetPlace p) { return p.y + p.height / 2; }

constexpr WidgetPlace kTitlePlace{20, 12, 920, 26};
constexpr WidgetPlace kStatusPlace{20, 40, 920, 26};
constexpr WidgetPlace kTablePlace{20, 70, 920, 430};
constexpr WidgetPlace kRefreshPlace{20, 520, 160, 34};
constexpr WidgetPlace kMockPlace{200, 520, 180, 34};
constexpr WidgetPlace kSummaryPlace{20, 576, 920, 28};

// The list's columns, in order.
struct ColumnPlace {
  const char* title;
  int width;
};
constexpr ColumnPlace kTableColumns[] = {{"PID", 100}, {"THREAD", 560}, {"%CPU", 200}};

// The window when the command line names no size.
constexpr int kDefaultWidth = 960;
constexpr int kDefaultHeight = 680;
constexpr int kWindowX = 20;
constexpr int kWindowY = 20;
// The smallest window the window manager may make, the least --geometry takes.
constexpr int kMinWindowWidth = 200;
constexpr int kMinWindowHeight = 150;

static_assert(kRefreshPlace.x + kRefreshPlace.width < kMockPlace.x, "the two buttons must not overlap");
static_assert(kTablePlace.y + kTablePlace.height < kRefreshPlace.y, "the buttons sit below the list");
