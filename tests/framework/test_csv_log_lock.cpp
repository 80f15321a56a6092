// Logs of several processes or threads on one file: one header, and a lock
// that is waited for, but not for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "csv_log_test.h"

namespace fs = std::filesystem;

namespace {

// Makes an empty log whose lock another writer takes; returns that
// writer's descriptor, or -1.
int locked_by_other(const std::string& path) {
  spit(path, "");
  const int other = fd_open_append(path);
  if (other >= 0 && !fd_lock(other, true)) {
    fd_close(other);
    return -1;
  }
  return other;
}

// Runs `step(0)` and `step(1)` on two threads that start it together.
void at_once(const std::function<void(int)>& step) {
  std::atomic<int> ready{0};
  auto one = [&](int i) {
    ++ready;
    while (ready.load() < 2) {}
    step(i);
  };
  std::thread a(one, 0), b(one, 1);
  a.join();
  b.join();
}

}  // namespace

TEST(CsvLogLock, LoggersOpeningOneNewFileTogetherWriteOneHeader) {
  ScratchDir dir("csv");
  for (int round = 0; round < 200; ++round) {
    const std::string path = dir.path("run" + std::to_string(round) + ".csv");
    bool opened[2] = {false, false};
    at_once([&](int i) {
      BxCsvLogger log;
      std::string err;
      opened[i] = log.open(path, "vorpane", kLogColumns, err);
      log.close();
    });
    EXPECT_TRUE(opened[0] && opened[1]);
    const std::vector<std::string> expected = {kLogHeader, kShutdownLine, kShutdownLine};
    ASSERT_EQ(lines_of(path), expected) << "round " << round;
  }
}

// A log emptied under two running loggers (rotation by copying and
// truncating) gets its header back from the first row only.
TEST(CsvLogLock, LoggersFindingTheLogEmptiedPutOneHeaderBack) {
  ScratchDir dir("csv");
  for (int round = 0; round < 200; ++round) {
    const std::string path = dir.path("run" + std::to_string(round) + ".csv");
    BxCsvLogger logs[2];
    std::string err;
    for (BxCsvLogger& log : logs) ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    fs::resize_file(path, 0);
    at_once([&logs](int i) {
      const std::string v = std::to_string(i);
      logs[i].log({v, v, v, v}, "sample");
    });
    std::vector<std::string> lines = lines_of(path);
    std::sort(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
    const std::vector<std::string> expected = {kLogHeader, "T,vorpane,sample,0,0,0,0", "T,vorpane,sample,1,1,1,1"};
    ASSERT_EQ(lines, expected) << "round " << round;
    for (const BxCsvLogger& log : logs) EXPECT_FALSE(log.failed()) << log.write_error;
  }
}

TEST(CsvLogLock, OpenWaitsWhileTheFileIsLocked) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  // Another writer holds the lock while it puts the header in place.
  const int other = locked_by_other(path);
  ASSERT_GE(other, 0);
  BxCsvLogger log;
  std::string err;
  std::atomic<bool> returned{false};
  bool opened = false;
  std::thread opener([&] {
    opened = log.open(path, "vorpane", kLogColumns, err);
    returned = true;
  });
  // Time enough for an open that ignored the lock to be done.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned.load());
  fd_write(other, std::string(kLogHeader) + "\n");
  EXPECT_TRUE(fd_lock(other, false));
  fd_close(other);
  opener.join();
  ASSERT_TRUE(opened) << err;
  log.close();
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine}));
}

#ifdef _WIN32
// A holder that never lets go delays the open by the logger's patience (ten
// seconds unless set); then the log opens unguarded, as where the file
// system offers no lock.
TEST(CsvLogLock, OpenStopsWaitingForALockThatIsNeverReleased) {
  EXPECT_EQ(BxCsvLogger{}.lock_patience, std::chrono::seconds(10));
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  const int other = locked_by_other(path);
  ASSERT_GE(other, 0);
  std::future<bool> opened = std::async(std::launch::async, [&path] {
    BxCsvLogger log;
    log.lock_patience = std::chrono::seconds(2);
    std::string err;
    return log.open(path, "vorpane", kLogColumns, err);
  });
  EXPECT_EQ(opened.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
      << "the open did not wait for the lock";
  const bool in_time = opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(fd_lock(other, false));  // lets an open that waits for good go on
  fd_close(other);
  EXPECT_TRUE(in_time) << "the open waited for the lock beyond its patience";
  EXPECT_TRUE(opened.get());
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine}));
}
#endif

TEST(CsvLogLock, AnOpenLogDoesNotHoldOffTheNextOpen) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger running;
  ASSERT_TRUE(running.open(path, "vorpane", kLogColumns, err)) << err;
  std::future<bool> next = std::async(std::launch::async, [&path] {
    BxCsvLogger log;
    std::string next_err;
    return log.open(path, "vorpane", kLogColumns, next_err);
  });
  const bool in_time = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  running.close();  // lets a blocked open go on, so the test ends either way
  EXPECT_TRUE(in_time) << "the second open waited for the first log to close";
  EXPECT_TRUE(next.get());
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine, kShutdownLine}));
}
