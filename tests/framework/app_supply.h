// The log columns of the framework tests' own application (app_supply.cpp):
// the same names as vorpane's today, but a column vorpane adds changes none
// of the framework's tests.
#pragma once

inline constexpr const char* kSupplyLogColumns[] = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                                    "cpu_iowait_jiffies"};
