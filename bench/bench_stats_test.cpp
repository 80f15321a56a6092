// The report's arithmetic and what it reads from Google Benchmark and ctest.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "bench_stats.h"

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(BenchPairs, TakesTheMedianOfEachRoundsRatioOverTheRoundsWhereBothRan) {
  struct Case {
    std::vector<double> a, b;
    double median_a, median_b, ratio;
    int pairs;
  } cases[] = {
      // A slow round that hit one side only: the ratio of the medians would be 1.5.
      {{1, 10, 3}, {2, 1, 6}, 3, 2, 0.5, 3},
      // Failed runs leave their round out of the ratios, and themselves out of
      // their side's median; an even count takes the middle two.
      {{1, kNan, 4, 2, 8}, {2, 3, kNan, 4, 2}, 3, 2.5, 0.5, 3},
      {{2, 6}, {1, 2}, 4, 1.5, 2.5, 2},
      // A round whose floor took no time has no ratio: an infinite one would
      // pull the median up to 2.25.
      {{1, 4, 3, 8}, {2, 0, 6, 2}, 3.5, 2, 0.5, 3},
      // Rounds that only one side has are no pairs.
      {{1, 2, 3}, {2, 4}, 2, 3, 0.5, 2},
      {{2, 4}, {4, 8, 1}, 3, 4, 0.5, 2},
      {{kNan}, {1}, kNan, 1, kNan, 0},
  };
  for (const Case& c : cases) {
    const BenchPairs p = bench_pairs(c.a, c.b);
    EXPECT_EQ(p.pairs, c.pairs);
    for (auto [got, want] : {std::pair{p.a, c.median_a}, {p.b, c.median_b}, {p.ratio, c.ratio}}) {
      if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got));
      else
        EXPECT_DOUBLE_EQ(got, want);
    }
  }
  // A side cut short still holds its dropped round in memory: never read.
  std::vector<double> shorter = {2, 4, 100};
  shorter.pop_back();
  EXPECT_EQ(bench_pairs({1, 2, 3}, shorter).pairs, 2);
  EXPECT_EQ(bench_pairs(shorter, {1, 2, 3}).pairs, 2);
}

TEST(BenchReport, WordsVerdictsTargetsAndUnitsExactly) {
  const BenchTarget at_most{'<', 1.05}, at_least{'>', 1000}, none;
  EXPECT_EQ(bench_verdict(1.05, at_most), "met");
  // bench_format_ratio would print 1.0501 as 1.05×, but the verdict compares the unrounded value.
  EXPECT_EQ(bench_verdict(1.0501, at_most), "**missed**");
  EXPECT_EQ(bench_verdict(999, at_least), "**missed**");
  EXPECT_EQ(bench_verdict(1000, at_least), "met");
  EXPECT_EQ(bench_verdict(kNan, at_most), "not measured");
  EXPECT_EQ(bench_verdict(5, none), "—");
  EXPECT_EQ(bench_target_text(at_most), "<= 1.05×");
  EXPECT_EQ(bench_target_text(none), "—");
  EXPECT_EQ(bench_format_ratio(0.29134), "0.291×");
  // The size of the value picks the unit for times: 142800 ns is below 1e6 but not below 1e3, so
  // it is divided by 1e3, and 0.0081 s is under one second, so it is shown in ms.
  const std::pair<std::pair<double, BenchUnit>, const char*> formats[] = {
      {{512.345, BenchUnit::Ns}, "512.35 ns"},
      {{142800, BenchUnit::Ns}, "142.8 µs"},
      {{1.28e6, BenchUnit::Ns}, "1.28 ms"},
      {{2.3454, BenchUnit::Seconds}, "2.345 s"},
      {{0.0081, BenchUnit::Seconds}, "8.10 ms"},
      {{6963, BenchUnit::Kb}, "6.8 MB"},
      {{2005.4, BenchUnit::MBps}, "2005 MB/s"},
      {{20251, BenchUnit::Count}, "20251"},
      {{kNan, BenchUnit::Ns}, "n/a"},
  };
  for (const auto& [in, want] : formats) EXPECT_EQ(bench_format(in.first, in.second), want) << in.first;
}

TEST(BenchJson, ReadsTheFirstBenchmarksFields) {
  // The context object comes first and holds nested braces, so the reader has to find "benchmarks"
  // before it looks for an object.
  const std::string json = R"({
  "context": {"date": "2026-12-26T02:06:00+00:00", "host_name": "h", "caches": [{"type": "Data"}]},
  "benchmarks": [
    {
      "name": "BM_expose_vorpane/real_time",
      "iterations": 103,
      "real_time": 1.2390915534065376e+05,
      "cpu_time": 1.8605718446601950e+04,
      "time_unit": "ns",
      "entries": 3.12e+02
    }
  ]
})";
  std::map<std::string, std::string> f = bench_json_fields(json);
  EXPECT_EQ(f["name"], "BM_expose_vorpane/real_time");
  EXPECT_EQ(f["iterations"], "103");
  EXPECT_EQ(f["real_time"], "1.2390915534065376e+05");
  EXPECT_EQ(f["entries"], "3.12e+02");
  // count is used here because operator[] would insert the missing key.
  EXPECT_EQ(f.count("host_name"), 0u);
  // An unquoted true comes before the message, so the reader has to resume correctly after a bare
  // value.
  EXPECT_EQ(bench_json_fields(R"({"benchmarks": [{"name": "BM_x", "error_occurred": true,
      "error_message": "cannot open display"}]})")["error_message"],
            "cannot open display");
  EXPECT_TRUE(bench_json_fields("Failed to match any benchmarks").empty());
}

TEST(BenchJunit, AddsUpTheCasesOfOneExecutableAndCountsItsFailures) {
  // The first case's output repeats time and status as plain text, which must not replace the
  // tag's own attributes. The suite's time="0" plays no part, as seconds is summed from the cases.
  const std::string xml = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)"
	tests="3"
	failures="1"
	time="0"
	>
	<testcase name="KthRank.A" classname="KthRank.A" time="0.25" status="run">
		<system-out>time="9" status="fail"</system-out>
	</testcase>
	<testcase name="KthRank.B" classname="KthRank.B" time="1.5" status="fail">
	</testcase>
	<testcase name="KthRank.C" classname="KthRank.C" time="0.125" status="disabled">
	</testcase>
</testsuite>
)xml";
  const BenchJunit j = bench_junit(xml);
  EXPECT_TRUE(j.read);
  EXPECT_EQ(j.cases, 3);
  EXPECT_EQ(j.failed, 1);
  // 0.25 + 1.5 + 0.125: the disabled case adds its time though it is no failure.
  EXPECT_DOUBLE_EQ(j.seconds, 1.875);
  EXPECT_FALSE(bench_junit("").read);
}

}  // namespace
