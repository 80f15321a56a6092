// What the window shows, written out by hand: label texts, list rows and the
// points the tests click.
#pragma once

#include <string>
#include <vector>

using ListRows = std::vector<std::vector<std::string>>;

inline constexpr const char* kTitleText = "vorpane -- top kernel threads by CPU (children of kthreadd)";
inline constexpr const char* kMockStatus = "vorpane: mock log -- 5 sample kernel threads";
inline constexpr const char* kMockSummary = "5 mock kernel threads; top: ksoftirqd/0 at 12.4% CPU";

inline const ListRows kMockRows = {{"100", "ksoftirqd/0", "12.4"},
                                   {"101", "kworker/0:1H", "8.1"},
                                   {"102", "rcu_sched", "3.2"},
                                   {"103", "kswapd0", "1.1"},
                                   {"104", "migration/0", "0.4"}};

// The list's rows as constructed, before any refresh replaced them.
inline const ListRows kConstructedRows = {{"alpha.txt", "12 KB", "Text file"}, {"beta.png", "340 KB", "PNG image"},
                                          {"gamma.cpp", "8 KB", "C++ source"}, {"delta.zip", "1.2 MB", "Archive"},
                                          {"epsilon", "-", "Folder"},          {"zeta.dat", "96 KB", "Data file"}};

// Click points in window pixels: the two buttons and the middle of row i.
inline constexpr int kButtonY = 537, kRefreshX = 100, kMockX = 290, kRowClickX = 400;
inline constexpr int row_middle(int i) { return 92 + 18 * i + 9; }
