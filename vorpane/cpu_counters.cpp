/*
 * Scans the leading cpu line of a stat file into a zero-initialised CpuCounters.
 */
#include "cpu_counters.h"

#include <cstdio>

#include "regular_file.h"

CpuCounters cpu_counters_from(const char* path) {
  CpuCounters c;
  // Takes the line's second number, which is not returned.
  unsigned long long nice = 0;
  if (std::FILE* f = bx_open_regular_file(path)) {
    int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu", &c.user, &nice, &c.system, &c.idle, &c.iowait);
    (void)got;  // what was not converted stays 0
    std::fclose(f);
  }
  return c;
}
