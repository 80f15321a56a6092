// Opening the log: files it may not open, folders it makes, a second open.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_log_test.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// Number of descriptors the process holds, or -1 where that cannot be seen.
int open_fds() {
#ifdef __linux__
  int n = 0;
  // The iterator's own descriptor is counted as well. Callers compare two counts taken the same
  // way, so it cancels out.
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::end(it); ++it) ++n;
  return n;
#else
  return -1;
#endif
}

// One open of a file the test user may not read (`readable` false) or not
// write (`readable` true).
struct RestrictedOpen {
  std::string skip;      // why the restriction could not be made, if so
  std::string expected;  // the open error the restriction gives
  // This and has_stream keep their defaults when the restriction could not be made, so callers
  // must look at skip first.
  bool ok = false;
  std::string err;
  bool has_stream = false;
};

// Applies the restriction, then tries it with a plain fopen in the mode that should be denied. If
// that succeeds the restriction has no effect and skip is set. If it fails, its errno gives the
// system's reason that the logger's message is compared with.
RestrictedOpen open_restricted(const std::string& path, bool readable) {
  const char* probe_mode = readable ? "ab" : "rb";
  RestrictedOpen r;
#ifdef _WIN32
  // A handle that shares only reading, or only writing, denies the other.
  HANDLE h =
      CreateFileA(path.c_str(), readable ? GENERIC_READ : GENERIC_WRITE, readable ? FILE_SHARE_READ : FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  errno = 0;
  if (FILE* probe = std::fopen(path.c_str(), probe_mode)) {
    std::fclose(probe);
    r.skip = "the restriction does not hold here";
  } else {
    // The error text is built before the logger runs, since its own calls may change errno.
    r.expected = "cannot open logging file " + path + ": " + std::strerror(errno);
    BxCsvLogger log;
    r.ok = log.open(path, "vorpane", kLogColumns, r.err);
    r.has_stream = log.file != nullptr;
  }
  // Held until the logger has been tried, then released so that the caller can read the file
  // again.
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
  // File modes do not hold root back, so a root run drops to "nobody".
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(chmod(path.c_str(), readable ? 0444 : 0200), 0);
  const bool root = geteuid() == 0;
  // With mode 0200 only the owner may write. The file must belong to the uid the child changes to,
  // or the child could neither read nor write it.
  if (root && chown(path.c_str(), kNobody, kNobody) != 0) {
    r.skip = std::string("cannot hand the file to uid 65534: ") + std::strerror(errno);
    return r;
  }
  // Done in a child because a root process that gives up its uid this way cannot take it back, and
  // the remaining tests still need it. Exit status 3 means the change of user failed, 4 that the
  // mode denied nothing.
  const ChildRun run = run_in_child([&](int report) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 3;
    errno = 0;
    if (FILE* probe = std::fopen(path.c_str(), probe_mode)) {
      std::fclose(probe);
      return 4;
    }
    const std::string expected = "cannot open logging file " + path + ": " + std::strerror(errno);
    BxCsvLogger log;
    std::string err;
    const bool ok = log.open(path, "vorpane", kLogColumns, err);
    // Three lines go back to the parent: the expected error, the logger's error, and two digits
    // for the result and the stream. A clean refusal ends in "00".
    fd_write(report, expected + "\n" + err + "\n" + (ok ? "1" : "0") + (log.file ? "1" : "0"));
    return 0;
  });
  // Gives the owner read access back, which the caller needs to compare the contents.
  EXPECT_EQ(chmod(path.c_str(), 0600), 0);
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) {
    r.skip = "running as root and cannot change to uid 65534";
  } else if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 4) {
    r.skip = "the file mode does not hold here";
  } else {
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.status);
    // If the first line end is missing, nl + 1 wraps to 0 and the second search fails too, so
    // testing nl2 covers both.
    const size_t nl = run.report.find('\n'), nl2 = run.report.find('\n', nl + 1);
    EXPECT_NE(nl2, std::string::npos) << run.report;
    if (nl2 == std::string::npos) return r;
    r.expected = run.report.substr(0, nl);
    r.err = run.report.substr(nl + 1, nl2 - nl - 1);
    r.ok = run.report.substr(nl2 + 1, 1) == "1";
    r.has_stream = run.report.substr(nl2 + 2) == "1";
  }
#endif
  return r;
}

}  // namespace

TEST(CsvLogOpen, ReportsAFileThatCannotBeOpenedForAppending) {
  ScratchDir dir("csv");
  const std::string path = dir.path("taken");
  fs::create_directory(path);  // a directory where the log should be
  errno = 0;
  FILE* probe = std::fopen(path.c_str(), "ab");
  // Saved at once, before the assertion or the logger can change errno. Taking it from a real
  // fopen avoids naming a code, as systems differ in what they report for a directory.
  const int expected_errno = errno;
  ASSERT_EQ(probe, nullptr);
  std::string err;
  BxCsvLogger log;
  EXPECT_FALSE(log.open(path, "vorpane", kLogColumns, err));
  EXPECT_EQ(err, "cannot open logging file " + path + ": " + std::strerror(expected_errno));
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
}

TEST(CsvLogOpen, RefusesAnExistingFileItCannotRead) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  const std::string before = "timestamp,app,event,other\n2024-05-01T13:45:07Z,x,sample,1\n";
  spit(path, before);
  // The file can still be written, so an open for appending alone would succeed. The layout is
  // wrong as well, but a logger that cannot read the header must report the open error, not guess
  // at the layout.
  const RestrictedOpen r = open_restricted(path, false);
  if (!r.skip.empty()) GTEST_SKIP() << "no unreadable file: " << r.skip;
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, r.expected);
  EXPECT_FALSE(r.has_stream);
  EXPECT_EQ(slurp(path), before);
}

// Both files deny writing, but the messages differ: a wrong header is reported as such even though
// appending would fail anyway, and the open error appears only when the layout fits.
TEST(CsvLogOpen, RefusesAReadOnlyFileOfAnotherLayoutForItsLayout) {
  struct Case {
    const char* name;
    std::string before;
    bool other_layout;
  };
  const Case cases[] = {
      {"another layout", "timestamp,app,event,other\n2024-05-01T13:45:07Z,x,sample,1\n", true},
      {"our layout", std::string(kLogHeader) + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    spit(path, c.before);
    const RestrictedOpen r = open_restricted(path, true);
    if (!r.skip.empty()) GTEST_SKIP() << "no read-only file: " << r.skip;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.err, c.other_layout ? header_message(path, "timestamp,app,event,other") : r.expected);
    EXPECT_FALSE(r.has_stream);
    EXPECT_EQ(slurp(path), c.before);
  }
}

TEST(CsvLogOpen, OpeningAgainFirstClosesTheOpenLog) {
  struct Case {
    const char* name;
    bool same_path;
    bool refused;  // the second file has another layout
  };
  const Case cases[] = {
      {"same file", true, false},
      {"another file", false, false},
      {"a file that is refused", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string first = dir.path("first.csv");
    const std::string second = c.same_path ? first : dir.path("second.csv");
    if (c.refused) spit(second, "other,layout\n");
    const int fds_before = open_fds();
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(first, "vorpane", kLogColumns, err)) << err;
    log.log({"1", "2", "3", "4"}, "sample");
    EXPECT_EQ(log.open(second, "vorpane", kLogColumns, err), !c.refused) << err;
    if (fds_before >= 0) {
      // One log accounts for one descriptor. After a second open that succeeds the count is up by
      // one, not two, and after a refused one it is back where it started, so the first file was
      // closed in either case.
      EXPECT_EQ(open_fds(), fds_before + (c.refused ? 0 : 1));
    }
    // Checked before the final close, so the shutdown row in the first file can only come from the
    // second open.
    if (!c.same_path) {
      EXPECT_EQ(lines_of(first), (std::vector<std::string>{kLogHeader, "T,vorpane,sample,1,2,3,4", kShutdownLine}));
    }
    // After a refused open this row must go nowhere, neither to the refused file nor to the first
    // log.
    log.log({"5", "6", "7", "8"}, "sample");
    log.close();
    if (c.refused) {
      EXPECT_EQ(log.file, nullptr);
      EXPECT_EQ(slurp(second), "other,layout\n");
    } else if (c.same_path) {
      // Reopening the same file leaves a shutdown row between the two samples and adds no second
      // header.
      EXPECT_EQ(lines_of(first), (std::vector<std::string>{kLogHeader, "T,vorpane,sample,1,2,3,4", kShutdownLine,
                                                           "T,vorpane,sample,5,6,7,8", kShutdownLine}));
    } else {
      EXPECT_EQ(lines_of(second), (std::vector<std::string>{kLogHeader, "T,vorpane,sample,5,6,7,8", kShutdownLine}));
    }
  }
}

// Windows takes "\" as well as "/" between folders; elsewhere "\" is part
// of a name.
TEST(CsvLogOpen, CreatesTheFoldersOfAPathWithBackslashes) {
  ScratchDir dir("csv");
  // Trailing slashes are cut so that exactly one separator stands between the scratch folder and
  // the name.
  std::string root = dir.path("");
  while (!root.empty() && root.back() == '/') root.pop_back();
  const std::string path = root + "/logs\\2024\\run.csv";
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  log.close();
#ifdef _WIN32
  EXPECT_TRUE(fs::is_directory(dir.root / "logs" / "2024"));
  EXPECT_EQ(lines_of(dir.path("logs/2024/run.csv")), (std::vector<std::string>{kLogHeader, kShutdownLine}));
#else
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine}));
  // Here the whole of logs\2024\run.csv is one file name directly in the scratch folder, so a
  // folder called logs would mean that the backslash had been taken for a separator.
  EXPECT_FALSE(fs::exists(dir.root / "logs"));
#endif
}
