// A log that is rotated under a running logger.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "csv_log_test.h"

namespace fs = std::filesystem;

// Rotated twice in a row, with a row between: each rotated copy holds the
// row before it, and the log the row after the last rotation.
TEST(CsvLogRotation, FollowsTheLogThroughRotation) {
  struct Case {
    const char* name;
    std::function<void(const std::string& log, const std::string& old)> rotate;
    bool kept;  // the rotated copy holds the log as it was
  };
  const Case cases[] = {
      {"copied, then emptied",
       [](const std::string& log, const std::string& old) {
         spit(old, slurp(log));
         fs::resize_file(log, 0);
       },
       true},
#ifndef _WIN32  // an open file keeps its name on Windows
      {"renamed", [](const std::string& log, const std::string& old) { fs::rename(log, old); }, true},
      {"renamed, and a new log made in its place",
       [](const std::string& log, const std::string& old) {
         fs::rename(log, old);
         spit(log, std::string(kLogHeader) + "\n");
       },
       true},
      {"removed", [](const std::string& log, const std::string&) { fs::remove(log); }, false},
#endif
  };
  const std::vector<std::vector<std::string>> rows = {{"1", "2", "3", "4"}, {"5", "6", "7", "8"}, {"9", "8", "7", "6"}};
  const std::vector<std::string> lines = {"T,vorpane,sample,1,2,3,4", "T,vorpane,sample,5,6,7,8",
                                          "T,vorpane,sample,9,8,7,6"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    log.log(rows[0], "sample");
    for (size_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE("rotation " + std::to_string(round));
      const std::string old = path + "." + std::to_string(round);
      c.rotate(path, old);
      log.log(rows[round], "sample");
      EXPECT_EQ(lines_of(old),
                c.kept ? (std::vector<std::string>{kLogHeader, lines[round - 1]}) : std::vector<std::string>{});
      EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, lines[round]}));
    }
    log.close();
    EXPECT_FALSE(log.failed()) << log.write_error;
    EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, lines[2], kShutdownLine}));
    // The next start takes the rotated log as its own.
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  }
}

TEST(CsvLogRotation, KeepsWritingWhereARenamedLogCannotBeFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "an open file keeps its name on Windows";
#else
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv"), old = dir.path("run.csv.1");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  fs::rename(path, old);
  spit(path, "other,layout\n");
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  EXPECT_EQ(log.write_error, header_message(path, "other,layout"));
  EXPECT_EQ(slurp(path), "other,layout\n");
  EXPECT_EQ(lines_of(old), (std::vector<std::string>{kLogHeader, "T,vorpane,sample,1,2,3,4", kShutdownLine}));
#endif
}

// Emptied again and again while rows are written back to back, as by
// logrotate's copytruncate at a short interval: the truncation can come
// between any look at the file and the write. Once a row is written, the log
// is empty (emptied after it) or starts with the header, never with a row.
TEST(CsvLogRotation, AnEmptyingBetweenTheCheckAndTheWriteStillGivesTheHeaderFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows log appends by seeking to the end, then writing: an emptying in between leaves "
                  "a gap of zero bytes before the row";
#endif
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  std::atomic<bool> done{false};
  std::atomic<int> truncations{0};
  std::thread emptier([&] {
    while (!done.load()) {
      std::error_code ec;
      fs::resize_file(path, 0, ec);
      truncations.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  const std::string head = std::string(kLogHeader) + "\n";
  int rows_first = 0, rows = 0;
  std::string first_bad;
  for (; rows < 20000 && (rows < 2000 || truncations.load() < 1000); ++rows) {
    log.log({"1", "2", "3", "4"}, "sample");
    // Only the emptier changes the file now, and it only empties it.
    std::string start = slurp(path).substr(0, head.size());
    if (!start.empty() && start != head && rows_first++ == 0) first_bad = start;
  }
  done.store(true);
  emptier.join();
  log.close();
  EXPECT_EQ(rows_first, 0) << "of " << rows << " rows, " << truncations.load() << " truncations; " << first_bad;
  EXPECT_FALSE(log.failed()) << log.write_error;
  // The next start takes the log as its own.
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
}
