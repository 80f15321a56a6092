#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_logger.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kCpuColumns = {"cpu_user_jiffies", "cpu_system_jiffies",
                                              "cpu_idle_jiffies", "cpu_iowait_jiffies"};
const char* const kCpuHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,"
    "cpu_iowait_jiffies";

bool is_stamp(const std::string& s) {
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  return true;
}

// The file's lines with each row's time replaced by "T". A malformed time or
// a line end other than a bare "\n" is kept visible so the comparison fails.
std::vector<std::string> lines_of(const std::string& path) {
  const std::string text = slurp(path);
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back("<no line end>" + text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    if (!out.empty() && line.size() > 20 && line[20] == ',' && is_stamp(line.substr(0, 20)))
      line = "T" + line.substr(20);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return buf;
}

void set_tz(const char* value) {
#ifdef _WIN32
  _putenv_s("TZ", value);
  _tzset();
#else
  if (*value)
    setenv("TZ", value, 1);
  else
    unsetenv("TZ");
  tzset();
#endif
}

}  // namespace

TEST(CsvLogger, HeaderIsBuiltFromTheColumns) {
  BxCsvLogger log;
  EXPECT_EQ(log.header(), "timestamp,app,event");
  log.columns = kCpuColumns;
  EXPECT_EQ(log.header(), kCpuHeader);
}

TEST(CsvLogger, NewFileGetsHeaderAndReopeningAppendsWithoutSecondHeader) {
  ScratchDir dir("csv");
  const std::string path = dir.path("logs/2024/run.csv");
  std::string err;
  {
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    EXPECT_NE(log.file, nullptr);
    EXPECT_FALSE(log.closed);
    log.log({"1", "2", "3", "4"}, "sample");
    log.close();
  }
  {
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    log.log({"5", "6", "7", "8"}, "sample");
  }
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{
                                kCpuHeader,
                                "T,vorpane,sample,1,2,3,4",
                                "T,vorpane,shutdown,,,,",
                                "T,vorpane,sample,5,6,7,8",
                                "T,vorpane,shutdown,,,,",
                            }));
}

TEST(CsvLogger, AcceptsAnEmptyFileAndAHeaderEndedByCrLf) {
  struct Case {
    const char* name;
    std::string before;
  };
  const Case cases[] = {
      {"empty", ""},
      {"crlf", std::string(kCpuHeader) + "\r\nold row\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    spit(path, c.before);
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    log.log({"9", "8", "7", "6"}, "sample");
    log.close();
    const std::string after = slurp(path);
    const std::string head = c.before.empty() ? std::string(kCpuHeader) + "\n" : c.before;
    ASSERT_EQ(after.compare(0, head.size(), head), 0) << after;
    std::vector<std::string> added = lines_of(path);
    added.erase(added.begin(), added.end() - 2);
    EXPECT_EQ(added, (std::vector<std::string>{"T,vorpane,sample,9,8,7,6",
                                               "T,vorpane,shutdown,,,,"}));
  }
}

TEST(CsvLogger, RefusesAFileOfAnotherLayoutAndLeavesItUntouched) {
  struct Case {
    const char* first_line;
  };
  const Case cases[] = {
      {"timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies"},
      {"timestamp,app,event,cpu_system_jiffies,cpu_user_jiffies,cpu_idle_jiffies,"
       "cpu_iowait_jiffies"},
      {"timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,"
       "cpu_iowait_jiffies,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    const std::string before = std::string(c.first_line) + "\r\n2024-05-01T13:45:07Z,x,sample\n";
    spit(path, before);
    std::string err;
    {
      BxCsvLogger log;
      EXPECT_FALSE(log.open(path, "vorpane", kCpuColumns, err));
      EXPECT_EQ(err, "logging file " + path + " exists with different header '" +
                         c.first_line + "', expected '" + kCpuHeader +
                         "'; refusing to append/truncate");
      EXPECT_EQ(log.file, nullptr);
      EXPECT_TRUE(log.closed);
      log.log({"1", "2", "3", "4"}, "sample");
      log.close();
    }
    EXPECT_EQ(slurp(path), before);
  }
}

TEST(CsvLogger, ReportsAFileThatCannotBeOpenedForAppending) {
  ScratchDir dir("csv");
  const std::string path = dir.path("taken");
  fs::create_directory(path);  // a directory where the log should be
  errno = 0;
  FILE* probe = std::fopen(path.c_str(), "ab");
  const int expected_errno = errno;
  ASSERT_EQ(probe, nullptr);
  std::string err;
  BxCsvLogger log;
  EXPECT_FALSE(log.open(path, "vorpane", kCpuColumns, err));
  EXPECT_EQ(err, "cannot open logging file " + path + ": " + std::strerror(expected_errno));
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
}

TEST(CsvLogger, ShortValueListsLeaveFieldsEmptyAndLongOnesAreCut) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "app", {"a", "b", "c"}, err)) << err;
  log.log({}, "sample");
  log.log({"1"}, "sample");
  log.log({"1", "2", "3"}, "sample");
  log.log({"1", "2", "3", "4", "5"}, "sample");
  log.close();
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{
                                "timestamp,app,event,a,b,c",
                                "T,app,sample,,,",
                                "T,app,sample,1,,",
                                "T,app,sample,1,2,3",
                                "T,app,sample,1,2,3",
                                "T,app,shutdown,,,",
                            }));
}

TEST(CsvLogger, WritesExactlyOneShutdownRowHoweverOftenItIsClosed) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  {
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    log.close();
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.closed);
    log.close();
    log.log({"1", "2", "3", "4"}, "sample");  // after close: nothing
  }  // the destructor closes again
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
}

TEST(CsvLogger, LogBeforeOpenWritesNothing) {
  BxCsvLogger log;
  log.log({"1"}, "sample");
  log.close();
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
}

TEST(CsvLogger, RowsCarryTheUtcTime) {
  // A zone far from UTC, so a local time could not pass for it.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  set_tz("XYZ-11");
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  const std::string before = utc_now();
  log.log({"1", "2", "3", "4"}, "sample");
  const std::string after = utc_now();
  log.close();
  set_tz(saved.c_str());

  const std::string text = slurp(path);
  const size_t row = text.find('\n') + 1;
  const std::string stamp = text.substr(row, 20);
  EXPECT_TRUE(stamp == before || stamp == after) << stamp << " not " << before;
  EXPECT_EQ(text.substr(row + 20, 24), ",vorpane,sample,1,2,3,4\n");
}

TEST(MakeParentDirs, CreatesEachMissingDirectoryOfThePath) {
  ScratchDir dir("dirs");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.root);
  struct Case {
    std::string path;
    std::vector<std::string> created;  // relative to the scratch directory
  };
  const Case cases[] = {
      {"plain.csv", {}},
      {"logs/2024/run.csv", {"logs", "logs/2024"}},
      {"./out/run.csv", {"out"}},
      {"deep/er/", {"deep", "deep/er"}},
      {dir.path("abs/x/run.csv"), {"abs", "abs/x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    make_parent_dirs(c.path);
    for (const std::string& d : c.created) EXPECT_TRUE(fs::is_directory(dir.root / d)) << d;
    EXPECT_FALSE(fs::exists(dir.root / "plain.csv"));
  }
  size_t entries = 0;
  for (auto it = fs::recursive_directory_iterator(dir.root); it != fs::end(it); ++it) ++entries;
  fs::current_path(old_cwd);
  EXPECT_EQ(entries, 7u);  // the seven directories above, nothing else
}
