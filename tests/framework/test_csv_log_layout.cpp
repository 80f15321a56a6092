// The log's layout: the header from the columns, the rows under it, the
// first line of a file that is there already.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "csv_log_test.h"

namespace fs = std::filesystem;

namespace {

// Opens a log over a file holding `before`, writes one row and closes. The
// file must then hold `before`, what open put first (`added`), and the rows.
void expect_one_row_appended(const std::string& before, const std::string& added) {
  // The helper's ASSERT_TRUE leaves only this function, so a refused open ends the one case and
  // the caller's loop goes on to the next.
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  spit(path, before);
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  // Read while the log is open and before any row, so bytes that open adds must already be in the
  // file and cannot be mistaken for part of the first row.
  EXPECT_EQ(slurp(path), before + added);
  log.log({"9", "8", "7", "6"}, "sample");
  log.close();
  // Both sides go through the line helpers, so the year 2000 stamps are placeholders that only
  // match if the helpers hide the time. The shutdown row ends in four commas because its four
  // columns stay empty.
  EXPECT_EQ(lines_of(path), lines_in(before + added +
                                     "2000-01-01T00:00:00Z,vorpane,sample,9,8,7,6\n"
                                     "2000-01-01T00:00:00Z,vorpane,shutdown,,,,\n"));
}

// The format gives 20 characters, as in 2000-01-01T00:00:00Z, which RowsCarryTheUtcTime relies on
// when it cuts the stamp out of a row.
std::string utc_now() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return buf;
}

// An empty value removes TZ on both platforms: _putenv_s does so by itself, while setenv would
// leave an empty variable behind, hence the unsetenv branch. The C library is then told to read
// the variable again.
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

// The header is computed from the current columns at each call, so assigning them is enough to
// change it. Without columns only the three fixed names remain, with no trailing comma, and a
// space in a name is kept unquoted.
TEST(CsvLogLayout, HeaderIsBuiltFromTheColumns) {
  BxCsvLogger log;
  EXPECT_EQ(log.header(), "timestamp,app,event");
  log.columns = {"a", "b c"};
  EXPECT_EQ(log.header(), "timestamp,app,event,a,b c");
  log.columns = kLogColumns;
  EXPECT_EQ(log.header(), kLogHeader);
}

// The log lies two folders deep in a fresh scratch folder, so the first open has to make both
// folders as well as the file.
TEST(CsvLogLayout, NewFileGetsHeaderAndReopeningAppendsWithoutSecondHeader) {
  ScratchDir dir("csv");
  const std::string path = dir.path("logs/2024/run.csv");
  std::string err;
  {
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    EXPECT_NE(log.file, nullptr);
    EXPECT_FALSE(log.closed);
    log.log({"1", "2", "3", "4"}, "sample");
    log.close();
  }
  {
    // This logger is not closed by hand. Its destructor at the end of the block must write the
    // second shutdown row, and the block has to end before the file is read.
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    log.log({"5", "6", "7", "8"}, "sample");
  }
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{
                                kLogHeader,
                                "T,vorpane,sample,1,2,3,4",
                                kShutdownLine,
                                "T,vorpane,sample,5,6,7,8",
                                kShutdownLine,
                            }));
}

TEST(CsvLogLayout, AcceptsAnEmptyFileAndAHeaderEndedByCrLf) {
  struct Case {
    const char* name;
    std::string before;
    std::string added;
  };
  // An empty file is treated like a new one and gets the header. A header ended by CR LF counts as
  // the same layout, so nothing is added and the old row stays.
  const Case cases[] = {
      {"empty", "", std::string(kLogHeader) + "\n"},
      {"crlf", std::string(kLogHeader) + "\r\nold row\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_one_row_appended(c.before, c.added);
  }
}

TEST(CsvLogLayout, RefusesAFileOfAnotherLayoutAndLeavesItUntouched) {
  struct Case {
    const char* first_line;
  };
  // The first lines differ by number of columns, by order of names and by one trailing comma. The
  // comparison must be exact: neither a matching beginning nor the same set of names is enough.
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
    // The line ends in CR LF, yet the message below quotes it without the CR, so the line end is
    // taken off before the line is compared and reported.
    const std::string before = std::string(c.first_line) + "\r\n2024-05-01T13:45:07Z,x,sample\n";
    spit(path, before);
    std::string err;
    {
      BxCsvLogger log;
      EXPECT_FALSE(log.open(path, "vorpane", kLogColumns, err));
      EXPECT_EQ(err, "logging file " + path + " exists with different header '" + c.first_line + "', expected '" +
                         kLogHeader + "'; refusing to append/truncate");
      EXPECT_EQ(log.file, nullptr);
      EXPECT_TRUE(log.closed);
      // A refused logger must stay harmless when its owner ignores the result: neither this row
      // nor the shutdown row of close may reach the file, which is compared byte for byte
      // afterwards.
      log.log({"1", "2", "3", "4"}, "sample");
      log.close();
    }
    EXPECT_EQ(slurp(path), before);
  }
}

TEST(CsvLogLayout, ComparesTheWholeFirstLineAsRead) {
  const std::string header = kLogHeader;
  // Built from a count and a character, because a string made from the literal "\0" would end at
  // the NUL and be empty.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string before;
    std::string quoted;
  };
  // A comparison that stops at a NUL, as strcmp does, would take the first two cases for the right
  // header. The quoted text must keep the NUL too, losing only the line end. In the last case the
  // whole file is the first line, and being a mere beginning of the header does not make it match.
  const Case cases[] = {
      {"NUL inside", header + nul + "junk\n2024-05-01T13:45:07Z,vorpane,sample,1,2,3,4\n", header + nul + "junk"},
      {"NUL at the end", header + nul + "\r\n", header + nul},
      {"no line end", "timestamp,app,event", "timestamp,app,event"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    spit(path, c.before);
    std::string err;
    BxCsvLogger log;
    EXPECT_FALSE(log.open(path, "vorpane", kLogColumns, err));
    EXPECT_EQ(err, header_message(path, c.quoted));
    EXPECT_EQ(log.file, nullptr);
    EXPECT_EQ(slurp(path), c.before);
  }
}

TEST(CsvLogLayout, FirstLineIsComparedByItsFirst4095Bytes) {
  struct Case {
    size_t header_size;
    bool accepted;
  };
  for (const Case c : {Case{4095, true}, Case{4096, false}}) {
    SCOPED_TRACE(c.header_size);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    // The fixed part "timestamp,app,event," takes 20 bytes, so a name of 4075 letters makes a
    // header of 4095 bytes and one of 4076 letters makes 4096.
    const std::vector<std::string> columns = {std::string(c.header_size - 20, 'c')};
    BxCsvLogger log;
    log.columns = columns;
    const std::string header = log.header();
    ASSERT_EQ(header.size(), c.header_size);
    const std::string before = header + "\r\n";
    spit(path, before);
    std::string err;
    // The file holds exactly the expected header both times. At 4096 bytes it is still refused,
    // since only 4095 bytes of the line are compared with the longer header.
    EXPECT_EQ(log.open(path, "vorpane", columns, err), c.accepted);
    log.close();
    if (c.accepted) {
      // The CR sits just past the compared 4095 bytes and must not spoil the match. The single
      // column leaves one comma at the end of the shutdown row.
      EXPECT_EQ(lines_of(path), (std::vector<std::string>{header + "\r", "T,vorpane,shutdown,"}));
    } else {
      EXPECT_EQ(err, "logging file " + path + " exists with different header '" + header.substr(0, 4095) +
                         "', expected '" + header + "'; refusing to append/truncate");
      EXPECT_EQ(slurp(path), before);
    }
  }
}

TEST(CsvLogLayout, StartsEveryRowOnALineOfItsOwn) {
  const std::string header = kLogHeader;
  struct Case {
    const char* name;
    std::string before;
    std::string added;
  };
  // Only a final LF counts as a complete line. Otherwise open adds one LF, so that the next row
  // does not run on from the header or from a row that was cut short. The broken row itself is
  // left as it is.
  const Case cases[] = {
      {"complete lines", header + "\n2024-05-01T13:45:07Z,vorpane,sample,1,2,3,4\n", ""},
      {"header without line end", header, "\n"},
      {"row cut short", header + "\n2024-05-01T13:45:07Z,vorpane,sam", "\n"},
      {"last line ended by a bare CR", header + "\r\nold row\r", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_one_row_appended(c.before, c.added);
  }
}

// Each row has as many fields as there are columns. With three columns an empty list gives three
// bare commas after the event, one value leaves two fields empty, and of five values the last two
// are dropped.
TEST(CsvLogLayout, ShortValueListsLeaveFieldsEmptyAndLongOnesAreCut) {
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

// Close runs three times here, twice by hand and once from the destructor, and only the first may
// write a row.
TEST(CsvLogLayout, WritesExactlyOneShutdownRowHoweverOftenItIsClosed) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  {
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
    log.close();
    EXPECT_EQ(log.file, nullptr);
    EXPECT_TRUE(log.closed);
    log.close();
    log.log({"1", "2", "3", "4"}, "sample");  // after close: nothing
  }                                           // the destructor closes again
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine}));
}

TEST(CsvLogLayout, LogBeforeOpenWritesNothing) {
  ScratchDir dir("csv");
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.root);  // a stray relative file would land here
  BxCsvLogger log;
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  // The working directory belongs to the whole process, so it is put back before the checks and
  // before later tests run.
  fs::current_path(old_cwd);
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
  // Logging without an open file is ignored rather than recorded as a write error, so the same
  // logger can still be opened below.
  EXPECT_FALSE(log.failed()) << log.write_error;

  const std::string path = dir.path("run.csv");
  std::string err;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  // Only the header is there, so the row logged before open was dropped and not kept for later.
  EXPECT_EQ(slurp(path), std::string(kLogHeader) + "\n");
  log.close();
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kLogHeader, kShutdownLine}));
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir.root)) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<fs::path>{"run.csv"});
  EXPECT_FALSE(log.failed()) << log.write_error;
}

TEST(CsvLogLayout, RowsCarryTheUtcTime) {
  // A zone far from UTC, so a local time could not pass for it.
  const char* old = std::getenv("TZ");
  // Copied because the pointer from getenv may no longer be valid once set_tz changes the
  // variable.
  const std::string saved = old ? old : "";
  // POSIX zone strings count westward, so -11 means local time runs eleven hours ahead of UTC.
  set_tz("XYZ-11");
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kLogColumns, err)) << err;
  // The clock may move to the next second while the row is written, so the stamp may equal the
  // time taken just before or just after.
  const std::string before = utc_now();
  log.log({"1", "2", "3", "4"}, "sample");
  const std::string after = utc_now();
  log.close();
  set_tz(saved.c_str());

  const std::string text = slurp(path);
  // The first row starts after the line end of the header. Its stamp fills 20 characters and the
  // rest, from the comma to the LF, fills 24.
  const size_t row = text.find('\n') + 1;
  const std::string stamp = text.substr(row, 20);
  EXPECT_TRUE(stamp == before || stamp == after) << stamp << " not " << before;
  EXPECT_EQ(text.substr(row + 20, 24), ",vorpane,sample,1,2,3,4\n");
}
