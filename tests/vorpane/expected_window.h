// What the window shows, written out by hand: label texts and list rows;
// and the points the tests click, from the application's layout.
#pragma once

#include <string>
#include <vector>

#include "layout.h"

using ListRows = std::vector<std::vector<std::string>>;

inline constexpr const char* kTitleText = "vorpane -- top kernel threads by CPU (children of kthreadd)";
inline constexpr const char* kMockStatus = "vorpane: mock log -- 5 sample kernel threads";
inline constexpr const char* kMockSummary = "5 mock kernel threads; top: ksoftirqd/0 at 12.4% CPU";

inline const ListRows kMockRows = {{"100", "ksoftirqd/0", "12.4"},
                                   {"101", "kworker/0:1H", "8.1"},
                                   {"102", "rcu_sched", "3.2"},
                                   {"103", "kswapd0", "1.1"},
                                   {"104", "migration/0", "0.4"}};

// Click points in window pixels: the two buttons and the middle of row i
// (rows of 18 pixels start 22 below the list's top, under its header).
inline constexpr int kButtonY = place_center_y(kRefreshPlace), kRefreshX = place_center_x(kRefreshPlace),
                     kMockX = place_center_x(kMockPlace), kRowClickX = place_center_x(kTablePlace);
inline constexpr int kListRowsTop = kTablePlace.y + 22, kListRowHeight = 18;
inline constexpr int row_middle(int i) { return kListRowsTop + kListRowHeight * i + kListRowHeight / 2; }
static_assert(kButtonY == place_center_y(kMockPlace), "both buttons are clicked on one line");
