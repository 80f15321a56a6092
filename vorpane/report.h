// The report's texts: status and summary lines, list rows, the console table
// and the example data. Pure formatting, so that tests need no window.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "sampler.h"

constexpr const char* kCannotReadProc = "vorpane: cannot read /proc";
constexpr const char* kNoThreadsSummary = "(none - no kernel threads visible in /proc)";
constexpr const char* kMockTitle = "vorpane: mock log -- 5 sample kernel threads";
constexpr const char* kMockSummary = "5 mock kernel threads; top: ksoftirqd/0 at 12.4% CPU";
constexpr int kMockCount = 5;

// "vorpane: sampling kernel threads (%.1fs interval)...", with the interval.
std::string report_sampling_status();
// "vorpane: %d kernel threads (children of kthreadd), interval %.1fs"
std::string report_status(int second_count);
// The summary of a ranking: the "none" text when nothing was matched.
std::string report_summary(const KthRanking& r, const kth_t* result, const double* percent);

// A thread name as the console table shows it: anyone can name a thread, and
// a control character could retitle, clear or reorder the terminal. Read as
// UTF-8, each C0 or C1 control, DEL, bidirectional override or isolate
// (U+202A..U+202E, U+2066..U+2069) and each piece that is no valid UTF-8
// (one U+FFFD of bx_utf8_char) becomes one '?'; all else is kept.
std::string report_console_name(std::string_view name);
// Whether the terminal would take code point `cp` as such a control.
bool report_is_console_control(char32_t cp);

// One list row: pid, name, percentage.
std::vector<std::string> report_row(const kth_t& rec, double percent);

// The five example threads and their percentages.
void report_mock(kth_t* recs, double* percent);

// The console table; the mock form prints its own heading instead of `title`.
std::string report_table_text(const kth_t* recs, const double* percent, int n, const char* title, bool mock);
// The table, written to `out` at once (a console takes it as UTF-16).
void report_write_table(std::FILE* out, const kth_t* recs, const double* percent, int n, const char* title, bool mock);
