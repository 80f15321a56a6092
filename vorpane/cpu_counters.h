// The four system-wide CPU counters vorpane logs, from the "cpu" line of
// /proc/stat: user, system, idle and iowait, in clock ticks.
#pragma once

constexpr const char* kProcStat = "/proc/stat";

struct CpuCounters {
  unsigned long long user = 0;
  unsigned long long system = 0;
  unsigned long long idle = 0;
  unsigned long long iowait = 0;
  bool operator==(const CpuCounters&) const = default;
};

// A missing file, or one that is not a regular file (a pipe, a device),
// gives zeros without blocking; what the line leaves out stays 0.
CpuCounters cpu_counters_from(const char* path);
