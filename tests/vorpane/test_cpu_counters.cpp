// The CPU counters that vorpane logs, read from forged /proc/stat files.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "cpu_counters.h"
#include "returns_within.h"
#include "scratch_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

// gtest prints the four counters when a case fails.
void PrintTo(const CpuCounters& c, std::ostream* out) {
  *out << "{" << c.user << ", " << c.system << ", " << c.idle << ", " << c.iowait << "}";
}

TEST(CpuCounters, FromTheCpuLine) {
  ScratchDir dir("stat");
  // The second number, 150, is nice time and is left out, so user stays 4705, not 4855; the cpu0
  // line must not change the result.
  spit(dir.path("stat"), "cpu  4705 150 1120 16250 520 0 12 0 0 0\ncpu0 1 2 3 4 5\n");
  EXPECT_EQ(cpu_counters_from(dir.path("stat").c_str()), (CpuCounters{4705, 1120, 16250, 520}));
  // The largest 64-bit value must come through whole; 1 is skipped, 2 is system, and the absent
  // idle and iowait are 0.
  spit(dir.path("short"), "cpu 18446744073709551615 1 2\n");
  EXPECT_EQ(cpu_counters_from(dir.path("short").c_str()), (CpuCounters{18446744073709551615ull, 2, 0, 0}));
  EXPECT_EQ(cpu_counters_from(dir.path("missing").c_str()), CpuCounters{});
  EXPECT_EQ(cpu_counters_from(dir.root.string().c_str()), CpuCounters{}) << "a directory";
}

#ifndef _WIN32
TEST(CpuCounters, AStatThatIsNotARegularFileGivesZerosWithoutBlocking) {
  ScratchDir dir("statfifo");
  const std::string fifo = dir.path("stat");
  // Nobody opens this FIFO for writing, so a plain blocking open for reading would wait forever.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Shared with the lambda, so a call still blocked after the assertion leaves the test keeps
  // valid memory to write to.
  auto values = std::make_shared<CpuCounters>();
  ASSERT_TRUE(returns_within(10, [fifo, values] { *values = cpu_counters_from(fifo.c_str()); }))
      << "reading a FIFO blocked";
  EXPECT_EQ(*values, CpuCounters{});
}
#endif
