// The four system-wide CPU counters vorpane logs, from the "cpu" line of
// /proc/stat: user, system, idle and iowait, in clock ticks.
#pragma once

#include <string>
#include <vector>

constexpr const char* kProcStat = "/proc/stat";

// As unsigned decimal strings, in that order. A missing file, or one that
// is not a regular file (a pipe, a device), gives zeros without blocking.
std::vector<std::string> cpu_counters_from(const char* path);
