// One ranking as a refresh makes it (two scans of /proc one interval apart,
// the console table on standard output), as a whole process, so that its CPU
// can be set beside top's. With --scan: one scan of /proc, beside ps.
#include <cstdio>
#include <cstring>
#include <string>

#include "report.h"
#include "sampler.h"

int main(int argc, char** argv) {
  KthBuffers b;
  if (argc > 1 && std::strcmp(argv[1], "--scan") == 0) return scan(&b.first) < 0 ? 1 : 0;

  KthRanking r;
  if (!kth_rank(&b, &r)) return 1;
  report_write_table(stdout, b.result.data(), b.percent, r.shown, report_status(r.second_count).c_str(), false);
  return 0;
}
