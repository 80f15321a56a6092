/*
 * Turns sampler records and their percentages into text. The two come as parallel arrays, entry i
 * of one belonging to entry i of the other, and nothing here sorts them, so the caller's order is
 * the order shown. The console table is built whole as one string, with each name cleaned on the
 * way, before it is written.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "utf8_io.h"

namespace {

struct MockThread {
  int pid;
  const char* comm;
  double percent;
};

// Highest percentage first, as in a real ranking; kMockSummary in report.h repeats the first row's
// name and figure, so change them together.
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
  // With no matches, result and percent are not read, so they may be empty; otherwise entry 0 must
  // be the busiest thread.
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

// Both arrays need room for kMockCount entries.
void report_mock(kth_t* recs, double* percent) {
  for (int i = 0; i < kMockCount; ++i) {
    recs[i] = kth_t{};
    recs[i].pid = kMockThreads[i].pid;
    std::snprintf(recs[i].comm, sizeof(recs[i].comm), "%s", kMockThreads[i].comm);
    recs[i].ticks = 0;
    percent[i] = kMockThreads[i].percent;
  }
}

namespace {

void append_format(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends printf-style text of any length by formatting twice: once to measure, once to write.
void append_format(std::string& text, const char* format, ...) {
  std::va_list args, again;
  va_start(args, format);
  // The measuring call uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    const size_t at = text.size();
    // One byte more than the text, for the NUL that vsnprintf writes; the last resize drops it.
    // For n = 5 the string grows by 6, then shrinks by 1.
    text.resize(at + static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[at], static_cast<size_t>(n) + 1, format, again);
    text.resize(at + static_cast<size_t>(n));
  }
  va_end(again);
}

}  // namespace

std::string report_table_text(const kth_t* recs, const double* percent, int n, const char* title, bool mock) {
  std::string text;
  const int width = mock ? 20 : 22;
  if (mock) {
    text += "  mock kernel threads:\n";
  } else {
    text += title;
    text += '\n';
    if (n == 0) text += "  no kernel threads visible in /proc (containerized host?)\n";
  }
  // The width is a minimum: a longer name is kept whole and pushes its percentage to the right.
  append_format(text, "  %6s %-*s %6s\n", "PID", width, "THREAD", "%CPU");
  for (int i = 0; i < n; ++i)
    append_format(text, "  %6d %-*s %6.1f\n", recs[i].pid, width, report_console_name(recs[i].comm).c_str(),
                  percent[i]);
  return text;
}

void report_write_table(std::FILE* out, const kth_t* recs, const double* percent, int n, const char* title, bool mock) {
  // One write: mingw's printf puts an unbuffered stream (a console) out
  // one character per call.
  bx_write_text(out, report_table_text(recs, percent, n, title, mock));
}
