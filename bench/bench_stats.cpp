/*
 * Turns measured values into medians, a per-round ratio and report texts, and picks fields out of
 * JSON and XML by plain string searches rather than a parser. NaN marks a missing measurement:
 * bench_median drops it, or returns it when nothing is left, and the formatters and bench_verdict
 * put it into words. The functions share no state, so they can be called in any order.
 */
#include "bench_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::string printed(const char* format, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// The value of attribute `name` in the tag that starts at `tag`, or "".
std::string attribute(const std::string& xml, size_t tag, const char* name) {
  const size_t end = xml.find('>', tag);
  // The separator in front keeps `name` from matching the end of `classname`.
  const std::string key = std::string(" ") + name + "=\"";
  size_t at = xml.find(key, tag);
  // Attributes may be split over lines: a tab or newline before the name too.
  for (const char* sep : {"\t", "\n"}) {
    const size_t other = xml.find(sep + std::string(name) + "=\"", tag);
    // A failed search gives npos, the largest size_t, so it never wins and the earliest match is
    // kept.
    if (other < at) at = other;
  }
  // A match past the closing bracket belongs to a later tag or to text.
  if (at == std::string::npos || at > end) return "";
  const size_t from = xml.find('"', at) + 1;
  return xml.substr(from, xml.find('"', from) - from);
}

}  // namespace

double bench_median(std::vector<double> v) {
  // NaN has to go before the sort, since it breaks the ordering std::sort relies on.
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
  if (v.empty()) return kNan;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

BenchPairs bench_pairs(const std::vector<double>& a, const std::vector<double>& b) {
  BenchPairs p;
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!std::isnan(a[i]) && !std::isnan(b[i]) && b[i] != 0) ratios.push_back(a[i] / b[i]);
  // Each median covers its whole side, including rounds the other side lost, so p.ratio need not
  // equal p.a / p.b.
  p.a = bench_median(a);
  p.b = bench_median(b);
  p.ratio = bench_median(ratios);
  p.pairs = static_cast<int>(ratios.size());
  return p;
}

std::string bench_format(double v, BenchUnit unit) {
  if (std::isnan(v)) return "n/a";
  switch (unit) {
    case BenchUnit::Ns:
      if (v >= 1e6) return printed("%.2f ms", v / 1e6);
      if (v >= 1e3) return printed("%.1f µs", v / 1e3);
      return printed("%.2f ns", v);
    case BenchUnit::Seconds: return v >= 1 ? printed("%.3f s", v) : printed("%.2f ms", v * 1e3);
    case BenchUnit::Kb: return printed("%.1f MB", v / 1024);
    case BenchUnit::MBps: return printed("%.0f MB/s", v);
    case BenchUnit::Count: return printed("%.0f", v);
  }
  return "n/a";
}

std::string bench_format_ratio(double r) { return std::isnan(r) ? "n/a" : printed("%.3g×", r); }

std::string bench_target_text(const BenchTarget& t) {
  if (!t.op) return "—";
  return (t.op == '<' ? "<= " : ">= ") + printed("%g", t.value) + "×";
}

std::string bench_verdict(double v, const BenchTarget& t) {
  if (!t.op) return "—";
  if (std::isnan(v)) return "not measured";
  // The limit itself meets the target in both directions.
  return (t.op == '<' ? v <= t.value : v >= t.value) ? "met" : "**missed**";
}

std::map<std::string, std::string> bench_json_fields(const std::string& json) {
  std::map<std::string, std::string> fields;
  size_t at = json.find("\"benchmarks\"");
  if (at == std::string::npos || (at = json.find('{', at)) == std::string::npos) return fields;
  const size_t end = json.find('}', at);
  // Each pass leaves `at` on the last character of a value, so the next quote found opens the next
  // key. A search that finds nothing gives npos, which is never below `end`, and the loop stops.
  while ((at = json.find('"', at + 1)) < end) {
    const size_t key_end = json.find('"', at + 1);
    const std::string key = json.substr(at + 1, key_end - at - 1);
    size_t v = json.find_first_not_of(" \t\n:", key_end + 1);
    std::string value;
    if (v < end && json[v] == '"') {
      const size_t close = json.find('"', v + 1);
      value = json.substr(v + 1, close - v - 1);
      at = close;
    } else {
      const size_t stop = std::min(json.find_first_of(",\n}", v), end);
      value = json.substr(v, stop - v);
      at = stop - 1;
    }
    fields[key] = value;
  }
  return fields;
}

BenchJunit bench_junit(const std::string& xml) {
  BenchJunit j;
  j.read = xml.find("<testsuite") != std::string::npos;
  for (size_t at = xml.find("<testcase"); at != std::string::npos; at = xml.find("<testcase", at + 1)) {
    ++j.cases;
    j.seconds += std::strtod(attribute(xml, at, "time").c_str(), nullptr);
    const std::string status = attribute(xml, at, "status");
    // A missing status reads as "" and so counts as failed.
    j.failed += status != "run" && status != "disabled";
  }
  return j;
}
