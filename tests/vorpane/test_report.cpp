/*
 * Checks the text made from a kernel thread ranking: the table, status lines, summary and window
 * rows. Records are built by hand and the table goes through a real file, so whole strings are
 * compared byte for byte, column padding included. The last test feeds hostile thread names
 * through both table layouts and the window's row.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "expected_texts.h"
#include "report.h"
#include "scratch_dir.h"

namespace {

kth_t rec(int pid, const char* comm) {
  kth_t r{};
  r.pid = pid;
  // A name too long for comm is cut and still ends in NUL.
  std::snprintf(r.comm, sizeof(r.comm), "%s", comm);
  return r;
}

std::string table(const kth_t* recs, const double* pct, int n, const char* title, bool mock) {
  ScratchDir dir("report");
  std::string path = dir.path("table.txt");
  // Binary mode keeps each "\n" one byte on Windows too, so the expected strings match there.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  report_write_table(f, recs, pct, n, title, mock);
  // Closing flushes the buffered text; slurp before this could read an incomplete file.
  std::fclose(f);
  return slurp(path);
}

}  // namespace

TEST(Report, RankingTableAndTexts) {
  kth_t recs[2] = {rec(42, "kworker/u8:3-events_unbound"), rec(7, "rcu_sched")};
  double pct[2] = {37.0, 0.0};
  // The name column pads to 22 but does not cut: the 27-byte kworker name pushes its percentage to
  // the right.
  EXPECT_EQ(table(recs, pct, 2, "vorpane: 25 kernel threads (children of kthreadd), interval 1.0s", false),
            "vorpane: 25 kernel threads (children of kthreadd), interval 1.0s\n"
            "     PID THREAD                   %CPU\n"
            "      42 kworker/u8:3-events_unbound   37.0\n"
            "       7 rcu_sched                 0.0\n");
  EXPECT_EQ(report_status(164), "vorpane: 164 kernel threads (children of kthreadd), interval 1.0s");
  EXPECT_EQ(report_sampling_status(), "vorpane: sampling kernel threads (1.0s interval)...");
  KthRanking r;
  // Three different counts show which are used: the summary takes shown (10) and count (25), not
  // 30.
  r.second_count = 30;
  r.count = 25;
  r.shown = 10;
  EXPECT_EQ(report_summary(r, recs, pct),
            "10 shown of 25 sampled; top: kworker/u8:3-events_unbound (pid 42) at 37.0% CPU");
  EXPECT_EQ(report_row(recs[0], 12.44), (std::vector<std::string>{"42", "kworker/u8:3-events_unbound", "12.4"}));
}

TEST(Report, EmptyRanking) {
  KthRanking r;
  EXPECT_EQ(report_summary(r, nullptr, nullptr), "(none - no kernel threads visible in /proc)");
  // With n of 0 both arrays may be null; the notice comes between title and column heads.
  EXPECT_EQ(table(nullptr, nullptr, 0, "vorpane: 0 kernel threads (children of kthreadd), interval 1.0s", false),
            "vorpane: 0 kernel threads (children of kthreadd), interval 1.0s\n"
            "  no kernel threads visible in /proc (containerized host?)\n"
            "     PID THREAD                   %CPU\n");
}

TEST(Report, ExampleData) {
  kth_t recs[kMockCount];
  double pct[kMockCount];
  report_mock(recs, pct);
  EXPECT_EQ(recs[4].ticks, 0u);
  EXPECT_EQ(table(recs, pct, kMockCount, kMockTitle, true), kExpectedMockTable);
}

// A thread name is anyone's text: on the console each control character
// (C0, DEL, C1 as a byte or as UTF-8, the bidirectional overrides and
// isolates) and each piece that is no valid UTF-8 is shown as one '?', so
// nothing reaches the terminal as a command; the window's row keeps the name.
TEST(Report, ControlsOfANameReachTheConsoleAsQuestionMarks) {
  struct Case {
    const char* what;
    std::string name, shown;
  };
  // Octal escapes stand where a digit follows, since a hex escape would swallow it: "\2332J" is
  // byte 0x9b, then "2J". Bytes that cannot belong together count singly, so the encoded surrogate
  // gives three '?', while the cut-off but well-begun "\xe2\x80" gives one.
  const Case cases[] = {
      {"retitle and clear, 7-bit", "\x1b]0;owned\x07\x1b[2J", "?]0;owned??[2J"},
      {"C0 and DEL", "\x01tab\there\x1f \x7f~", "?tab?here? ?~"},
      {"8-bit CSI byte", "a\2332Jb", "a?2Jb"},
      {"lone bytes of C1 and beyond", "\x80\x9f\xa0\xff", "????"},
      {"retitle, C1 as UTF-8", "\302\2350;owned\302\234", "?0;owned?"},
      {"first and last C1 as UTF-8", "\302\200a\302\237", "?a?"},
      {"bidirectional overrides", "\u202aa\u202bb\u202cc\u202dd\u202ee", "?a?b?c?d?e"},
      {"bidirectional isolates", "\u2066\u2067\u2068\u2069", "????"},
      {"their neighbours stay", "\u00a0\u2029\u202f\u2065\u206a", "\u00a0\u2029\u202f\u2065\u206a"},
      {"other text stays", "k\u00e9 \u65e5\u672c \U0001F600 \ufffd~", "k\u00e9 \u65e5\u672c \U0001F600 \ufffd~"},
      {"overlong NUL, encoded surrogate", "\xc0\x80|\xed\xa0\x80", "??|???"},
      {"cut off: one '?' for the bytes taken", "ab\xe2\x80", "ab?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(report_console_name(c.name), c.shown);
    kth_t recs[1] = {rec(9, c.name.c_str())};
    double pct[1] = {1.5};
    char line[128];
    // Padding counts bytes, not characters: the 20-byte "other text" name gets two spaces here and
    // none at width 20 below.
    std::snprintf(line, sizeof line, "       9 %-22s    1.5\n", c.shown.c_str());
    EXPECT_EQ(table(recs, pct, 1, "t", false), std::string("t\n     PID THREAD                   %CPU\n") + line);
    // The mock layout prints its own heading instead of the title "t" and has a narrower name
    // column.
    std::snprintf(line, sizeof line, "       9 %-20s    1.5\n", c.shown.c_str());
    EXPECT_EQ(table(recs, pct, 1, "t", true),
              std::string("  mock kernel threads:\n     PID THREAD                 %CPU\n") + line);
    EXPECT_EQ(report_row(recs[0], 1.5)[1], c.name);
  }
}
