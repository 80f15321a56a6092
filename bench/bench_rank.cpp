// One ranking as a refresh makes it (two scans of /proc one interval apart,
// the console table on standard output), as a whole process, so that its CPU
// can be set beside top's. With --scan: one scan of /proc, beside ps.
#include <cstdio>
#include <cstring>
#include <string>

#include "report.h"
#include "sampler.h"

int main(int argc, char** argv) {
  kth_t first[kKthCapacity], second[kKthCapacity], result[kKthCapacity];
  if (argc > 1 && std::strcmp(argv[1], "--scan") == 0) return scan(first, kKthCapacity) < 0 ? 1 : 0;

  double percent[kKthShown];
  KthRanking r;
  if (!kth_rank(first, second, result, percent, &r)) return 1;
  report_write_table(stdout, result, percent, r.shown, report_status(r.second_count).c_str(), false);
  return 0;
}
