// What vorpane tells the framework and the window manager about itself.
// The tests pass the same values, so that they read from one place.
#pragma once

#include "app_version.h"  // kAppVersion, from the project's version

inline constexpr const char* kAppName = "vorpane";
inline constexpr const char* kAppUsage = "app options: none (GUI app; common options above)";
inline constexpr const char* kWindowTitle = "vorpane - marrowkit";
// WM_CLASS: instance and class. The class is the desktop entry's
// StartupWMClass, by which docks tie the window to vorpane.desktop.
inline constexpr const char* kWmInstance = "vorpane";
inline constexpr const char* kWmClass = "Vorpane";
// The log's value columns, in order: the four CPU counters of cpu_counters.h.
// bx_log_values (app.cpp) passes one value each through bx_log_row, which
// does not build when the two counts differ.
inline constexpr const char* kAppLogColumns[] = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                                 "cpu_iowait_jiffies"};
