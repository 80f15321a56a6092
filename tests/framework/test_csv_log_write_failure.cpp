// Writes that fail: the first failure is kept, and a full disk leaves whole
// lines only.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "csv_log_test.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

// What the logger must say when a write fails the way writing into a
// read-only descriptor fails on this system.
std::string read_only_write_error(const std::string& path) {
  const int fd = fd_open_read(path);
  errno = 0;
  EXPECT_LT(fd_write(fd, "x"), 0);
  const int e = errno;
  fd_close(fd);
  return "cannot write logging file " + path + ": " + std::strerror(e);
}

}  // namespace

#ifndef _WIN32
namespace {

// While it lives, writes beyond `bytes` of file size fail as on a full
// disk: the one that crosses the limit stops short, the next fails.
struct FileSizeLimit {
  rlimit saved{};
  void (*saved_handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved;
    lim.rlim_cur = bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0) << std::strerror(errno);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
  }
};

}  // namespace
#endif

TEST(CsvLogWriteFailure, KeepsTheFirstWriteFailure) {
  struct Case {
    const char* name;
    bool row_fails;  // else only the shutdown row fails
  };
  for (const Case c : {Case{"a row", true}, Case{"the shutdown row", false}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    EXPECT_EQ(log.path, path);
    log.log({"1", "2", "3", "4"}, "sample");
    EXPECT_FALSE(log.failed()) << log.write_error;
    EXPECT_EQ(log.write_error, "");

    const std::string expected = read_only_write_error(path);
    const int read_only = fd_open_read(path);
    const int saved = fd_dup(stream_fd(log.file));
    ASSERT_TRUE(fd_dup2(read_only, stream_fd(log.file)));
    if (c.row_fails) {
      log.log({"5", "6", "7", "8"}, "sample");
      EXPECT_TRUE(log.failed());
      EXPECT_EQ(log.write_error, expected);
      ASSERT_TRUE(fd_dup2(saved, stream_fd(log.file)));
      log.log({"9", "9", "9", "9"}, "sample");  // writes again; the message stays
    }
    log.close();
    EXPECT_EQ(log.write_error, expected);
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.closed);
    fd_close(read_only);
    fd_close(saved);

    const std::vector<std::string> lines = lines_of(path);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "T,vorpane,sample,1,2,3,4");
    if (c.row_fails) {
      EXPECT_EQ(lines.back(), kShutdownLine);
      EXPECT_EQ(lines[lines.size() - 2], "T,vorpane,sample,9,9,9,9");
    } else {
      EXPECT_EQ(lines.size(), 2u);
    }

    // A new log starts without the old failure.
    ASSERT_TRUE(log.open(dir.path("next.csv"), "vorpane", kLogColumns, err)) << err;
    EXPECT_EQ(log.path, dir.path("next.csv"));
    EXPECT_FALSE(log.failed()) << log.write_error;
  }
}

TEST(CsvLogWriteFailure, RecordsAFullDiskFromTheHeaderOn) {
#ifdef __linux__
  const std::string full = std::string("cannot write logging file /dev/full: ") + std::strerror(ENOSPC);
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open("/dev/full", "vorpane", kLogColumns, err)) << err;
  EXPECT_EQ(log.path, "/dev/full");
  EXPECT_TRUE(log.failed());
  EXPECT_EQ(log.write_error, full);
  log.log({"1", "2", "3", "4"}, "sample");
  EXPECT_EQ(log.write_error, full);
  // A later failure of another kind does not replace the first message.
  const int read_only = fd_open_read("/dev/null");
  ASSERT_TRUE(fd_dup2(read_only, stream_fd(log.file)));
  fd_close(read_only);
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  EXPECT_EQ(log.write_error, full);
  EXPECT_EQ(log.file, nullptr);
#else
  GTEST_SKIP() << "/dev/full exists only on Linux";
#endif
}

// What does not fit (a full disk) is cut off again, so the file holds whole
// lines only: the next row, with room again, starts a line of its own, and
// a header that did not fit comes before it.
TEST(CsvLogWriteFailure, WritesWholeLinesOrNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "file size limits are POSIX";
#else
  const std::string cut_row = "2024-05-01T13:45:07Z,vorpane,sam";
  struct Case {
    const char* name;
    std::string before;
    bool open_fails;  // what open adds does not fit; else the first row does not
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a row", "", false, {kLogHeader, "T,vorpane,sample,9,9,9,9", kShutdownLine}},
      {"the header", "", true, {kLogHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,sample,9,9,9,9", kShutdownLine}},
      {"the line end after a row cut short",
       std::string(kLogHeader) + "\n" + cut_row,
       true,
       {kLogHeader, "T,vorpane,sam", "T,vorpane,sample,1,2,3,4", "T,vorpane,sample,9,9,9,9", kShutdownLine}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    spit(path, c.before);
    std::string err;
    BxCsvLogger log;
    constexpr rlim_t kRoomy = 1u << 30;
    {
      const FileSizeLimit limit(c.open_fails ? c.before.size() : kRoomy);
      ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    }
    const std::string before = slurp(path);
    {
      // Room for a third of the row.
      const FileSizeLimit limit(c.open_fails ? kRoomy : before.size() + 10);
      log.log({"1", "2", "3", "4"}, "sample");
    }
    if (!c.open_fails) {
      EXPECT_EQ(slurp(path), before);
    }
    EXPECT_EQ(log.write_error, "cannot write logging file " + path + ": " + std::strerror(EFBIG));
    log.log({"9", "9", "9", "9"}, "sample");
    log.close();
    EXPECT_EQ(lines_of(path), c.lines);
  }
#endif
}

#ifndef _WIN32
namespace {

// While it lives, the file-size limit stops a row after `room` more bytes,
// and the write that then fails lets another writer append `other_rows`
// (SIGXFSZ comes at that write, before it returns): the file has grown
// behind the part that landed.
struct OtherWriterAtTheLimit {
  static inline int other = -1;
  static inline const char* other_rows = nullptr;
  static inline rlimit roomy{};
  rlimit saved{};
  void (*saved_handler)(int) = nullptr;

  OtherWriterAtTheLimit(const std::string& path, size_t size, size_t room, const char* rows) {
    other = fd_open_append(path);
    EXPECT_GE(other, 0) << std::strerror(errno);
    other_rows = rows;
    getrlimit(RLIMIT_FSIZE, &saved);
    roomy = saved;
    saved_handler = std::signal(SIGXFSZ, [](int) {
      const int e = errno;
      setrlimit(RLIMIT_FSIZE, &roomy);
      if (::write(other, other_rows, std::strlen(other_rows)) < 0) {}
      errno = e;
    });
    rlimit lim = saved;
    lim.rlim_cur = size + room;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0) << std::strerror(errno);
  }
  ~OtherWriterAtTheLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, saved_handler);
    ::close(other);
  }
};

}  // namespace
#endif

// The part of a row that landed before the disk was full is taken back only
// while it ends the file: rows another writer appended since then stay.
TEST(CsvLogWriteFailure, KeepsRowsAnotherWriterAppendedAfterACutRow) {
#ifdef _WIN32
  GTEST_SKIP() << "file size limits are POSIX";
#else
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  const std::string before = slurp(path);
  const std::string other_row = "2024-05-01T13:45:07Z,vorpane,sample,5,5,5,5\n";
  {
    const OtherWriterAtTheLimit other(path, before.size(), 10, other_row.c_str());
    log.log({"1", "2", "3", "4"}, "sample");
  }
  EXPECT_EQ(log.write_error, "cannot write logging file " + path + ": " + std::strerror(EFBIG));
  const std::string after = slurp(path);
  ASSERT_EQ(after.size(), before.size() + 10 + other_row.size()) << after;
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_TRUE(is_log_stamp(after.substr(before.size(), 10) + "T00:00:00Z")) << after;
  EXPECT_EQ(after.substr(before.size() + 10), other_row);
#endif
}
