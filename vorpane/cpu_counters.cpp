/*
 * Reads five counters from one line and returns four as text.
 */
#include "cpu_counters.h"

#include <cstdio>

#include "regular_file.h"

std::vector<std::string> cpu_counters_from(const char* path) {
  // nice is read only to get past it, as it stands between user and system.
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0;
  if (std::FILE* f = bx_open_regular_file(path)) {
    int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait);
    (void)got;  // what was not converted stays 0
    std::fclose(f);
  }
  return {std::to_string(user), std::to_string(system), std::to_string(idle), std::to_string(iowait)};
}
