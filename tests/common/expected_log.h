// The log as vorpane writes it, for the tests that read one back: the
// header from the application's columns, and the shape of a row. Rows are
// matched by hand: a std::regex costs each source that builds one seconds
// of compile time.
#pragma once

#include <iterator>
#include <string>
#include <vector>

#include "app_identity.h"
#include "log_text.h"

inline const std::vector<std::string> kLogColumns(std::begin(kAppLogColumns), std::end(kAppLogColumns));

// "timestamp,app,event" and the value columns.
inline const std::string kLogHeader = log_header(kLogColumns);

// Whether `line` (without its line end) is a row of `event` from the
// application: a UTC time, its name, the event and one field a column,
// digits in a sample, empty in any other row.
inline bool is_log_row(const std::string& line, const std::string& event) {
  const std::string lead = std::string(",") + kAppName + "," + event;
  if (line.size() < 20 || !is_log_stamp(line.substr(0, 20)) || line.compare(20, lead.size(), lead) != 0) return false;
  const bool counts = event == "sample";
  size_t at = 20 + lead.size();
  for (size_t column = 0; column < kLogColumns.size(); ++column) {
    if (at >= line.size() || line[at] != ',') return false;
    const size_t start = ++at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if ((at > start) != counts) return false;
  }
  return at == line.size();
}

inline bool is_sample_row(const std::string& line) { return is_log_row(line, "sample"); }
inline bool is_shutdown_row(const std::string& line) { return is_log_row(line, "shutdown"); }

// What is wrong with the text of a log of one run: the header, whole rows
// only, at least `samples` sample rows, and the one shutdown row last when
// `shutdown` (else none); empty when nothing.
inline std::string log_problem(const std::string& text, bool shutdown, size_t samples = 0) {
  if (text.empty() || text.back() != '\n') return "the log does not end with a whole line: " + text;
  size_t line_no = 0, sample_rows = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    const bool ok = line_no == 1                    ? line == kLogHeader
                    : shutdown && at == text.size() ? is_shutdown_row(line)
                                                    : is_sample_row(line);
    if (!ok) return "line " + std::to_string(line_no) + ": " + line;
    if (line_no > 1 && is_sample_row(line)) ++sample_rows;
  }
  if (shutdown && line_no < 2) return "no shutdown row: " + text;
  if (sample_rows < samples) return std::to_string(sample_rows) + " sample rows: " + text;
  return "";
}
