// Console front end of the sampler until the window comes: one ranking,
// printed as the report's table.
#include <cstdio>

#include "sampler.h"

int main() {
  kth_t first[kKthCapacity], second[kKthCapacity], result[kKthCapacity];
  double percent[kKthShown];
  KthRanking r;
  if (!kth_rank(first, second, result, percent, &r)) {
    std::fprintf(stderr, "vorpane: cannot read /proc\n");
    return 1;
  }
  std::printf("vorpane: %d kernel threads (children of kthreadd), interval %.1fs\n",
              r.second_count, kKthIntervalSec);
  if (r.shown == 0) std::printf("  no kernel threads visible in /proc (containerized host?)\n");
  std::printf("  %6s %-22s %6s\n", "PID", "THREAD", "%CPU");
  for (int k = 0; k < r.shown; ++k) {
    std::printf("  %6d %-22s %6.1f\n", result[k].pid, result[k].comm, percent[k]);
  }
  return 0;
}
