// The arithmetic and the texts of the benchmark report, apart from running
// anything: medians of per-round ratios, verdicts, units, and the fields read
// from Google Benchmark's JSON and ctest's JUnit files.
#pragma once

#include <map>
#include <string>
#include <vector>

// The median of the numbers in `v` (NaN entries are runs that failed and are
// left out); NaN when none is left.
double bench_median(std::vector<double> v);

// Two sides measured in the same rounds (a[i] and b[i] in round i).
struct BenchPairs {
  double a = 0;      // median of side a
  double b = 0;      // median of side b
  double ratio = 0;  // median of a[i] / b[i] over the rounds where both ran
  int pairs = 0;     // those rounds
};
BenchPairs bench_pairs(const std::vector<double>& a, const std::vector<double>& b);

enum class BenchUnit { Ns, Seconds, Kb, MBps, Count };
std::string bench_format(double v, BenchUnit unit);  // "n/a" for NaN
std::string bench_format_ratio(double r);            // "1.05×", "n/a"

// A target: `op` '<' for "at most", '>' for "at least", 0 for none.
struct BenchTarget {
  char op = 0;
  double value = 0;
};
std::string bench_target_text(const BenchTarget& t);  // "<= 1.05×", "—"
// "met", "**missed**", "not measured" (NaN), or "—" without a target.
std::string bench_verdict(double v, const BenchTarget& t);

// The flat fields of the first benchmark in a Google Benchmark JSON report,
// strings without their quotes.
std::map<std::string, std::string> bench_json_fields(const std::string& json);

// One test executable as a ctest JUnit file reports it.
struct BenchJunit {
  int cases = 0;
  int failed = 0;      // cases whose status is neither run nor disabled
  double seconds = 0;  // the cases' times added up
  bool read = false;   // the file held a test suite
};
BenchJunit bench_junit(const std::string& xml);
