// Console front end of the sampler until the window comes: one ranking,
// printed as the report's table.
#include <cstdio>

#include "report.h"
#include "sampler.h"

int main() {
  kth_t first[kKthCapacity], second[kKthCapacity], result[kKthCapacity];
  double percent[kKthShown];
  KthRanking r;
  if (!kth_rank(first, second, result, percent, &r)) {
    std::fprintf(stderr, "%s\n", kCannotReadProc);
    return 1;
  }
  report_write_table(stdout, result, percent, r.shown, report_status(r.second_count).c_str(), false);
  return 0;
}
