// A log that is rotated under a running logger.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "csv_log_test.h"

namespace fs = std::filesystem;

TEST(CsvLogRotation, FollowsTheLogThroughRotation) {
  const std::vector<std::string> header_and_first = {kLogHeader, "T,vorpane,sample,1,2,3,4"};
  struct Case {
    const char* name;
    std::function<void(const std::string& log, const std::string& old)> rotate;
    std::vector<std::string> old;  // what the rotated copy holds at the end
    std::vector<std::string> log;  // what the log holds at the end
  };
  const Case cases[] = {
      {"copied, then emptied",
       [](const std::string& log, const std::string& old) {
         spit(old, slurp(log));
         fs::resize_file(log, 0);
       },
       header_and_first,
       {kLogHeader, "T,vorpane,sample,5,6,7,8", kShutdownLine}},
#ifndef _WIN32  // an open file keeps its name on Windows
      {"renamed",
       [](const std::string& log, const std::string& old) { fs::rename(log, old); },
       header_and_first,
       {kLogHeader, "T,vorpane,sample,5,6,7,8", kShutdownLine}},
      {"renamed, and a new log made in its place",
       [](const std::string& log, const std::string& old) {
         fs::rename(log, old);
         spit(log, std::string(kLogHeader) + "\n");
       },
       header_and_first,
       {kLogHeader, "T,vorpane,sample,5,6,7,8", kShutdownLine}},
      {"removed",
       [](const std::string& log, const std::string&) { fs::remove(log); },
       {},
       {kLogHeader, "T,vorpane,sample,5,6,7,8", kShutdownLine}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv"), old = dir.path("run.csv.1");
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    log.log({"1", "2", "3", "4"}, "sample");
    c.rotate(path, old);
    log.log({"5", "6", "7", "8"}, "sample");
    log.close();
    EXPECT_FALSE(log.failed()) << log.write_error;
    EXPECT_EQ(lines_of(old), c.old);
    EXPECT_EQ(lines_of(path), c.log);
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
