#include "report.h"

#include <cstring>

#include "utf8_io.h"

namespace {

struct MockThread {
  int pid;
  const char* comm;
  double percent;
};

constexpr MockThread kMockThreads[kMockCount] = {
    {100, "ksoftirqd/0", 12.4}, {101, "kworker/0:1H", 8.1}, {102, "rcu_sched", 3.2},
    {103, "kswapd0", 1.1},      {104, "migration/0", 0.4},
};

}  // namespace

bool report_is_console_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string report_console_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const BxUtf8Char c = bx_utf8_char(name, i);
    if (c.valid && !report_is_console_control(c.cp)) {
      shown.append(name, i, c.length);
    } else {
      shown += '?';
    }
    i += c.length;
  }
  return shown;
}

std::string report_sampling_status() {
  char buf[128];
  std::snprintf(buf, sizeof(buf), "vorpane: sampling kernel threads (%.1fs interval)...", kKthIntervalSec);
  return buf;
}

std::string report_status(int second_count) {
  char buf[128];
  std::snprintf(buf, sizeof(buf), "vorpane: %d kernel threads (children of kthreadd), interval %.1fs", second_count,
                kKthIntervalSec);
  return buf;
}

std::string report_summary(const KthRanking& r, const kth_t* result, const double* percent) {
  if (r.count <= 0) return kNoThreadsSummary;
  char buf[256];
  std::snprintf(buf, sizeof(buf), "%d shown of %d sampled; top: %s (pid %d) at %.1f%% CPU", r.shown, r.count,
                result[0].comm, result[0].pid, percent[0]);
  return buf;
}

std::vector<std::string> report_row(const kth_t& rec, double percent) {
  char pid[16], pct[16];
  std::snprintf(pid, sizeof(pid), "%d", rec.pid);
  std::snprintf(pct, sizeof(pct), "%.1f", percent);
  return {pid, rec.comm, pct};
}

void report_mock(kth_t* recs, double* percent) {
  for (int i = 0; i < kMockCount; ++i) {
    recs[i] = kth_t{};
    recs[i].pid = kMockThreads[i].pid;
    std::snprintf(recs[i].comm, sizeof(recs[i].comm), "%s", kMockThreads[i].comm);
    recs[i].ticks = 0;
    percent[i] = kMockThreads[i].percent;
  }
}

void report_write_table(std::FILE* out, const kth_t* recs, const double* percent, int n, const char* title, bool mock) {
  if (mock) {
    std::fprintf(out, "  mock kernel threads:\n");
    std::fprintf(out, "  %6s %-20s %6s\n", "PID", "THREAD", "%CPU");
    for (int i = 0; i < n; ++i) {
      std::fprintf(out, "  %6d %-20s %6.1f\n", recs[i].pid, report_console_name(recs[i].comm).c_str(), percent[i]);
    }
  } else {
    std::fprintf(out, "%s\n", title);
    if (n == 0) std::fprintf(out, "  no kernel threads visible in /proc (containerized host?)\n");
    std::fprintf(out, "  %6s %-22s %6s\n", "PID", "THREAD", "%CPU");
    for (int i = 0; i < n; ++i) {
      std::fprintf(out, "  %6d %-22s %6.1f\n", recs[i].pid, report_console_name(recs[i].comm).c_str(), percent[i]);
    }
  }
  std::fflush(out);
}
