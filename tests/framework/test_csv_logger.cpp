/*
 * Runs BxCsvLogger and make_parent_dirs against real files, pipes and devices and compares what
 * they leave there. Row times differ from run to run, so lines_of swaps every well-formed time for
 * "T" and the expected lines can be plain text. Failures are provoked through the system itself (a
 * swapped descriptor, a size limit, file modes, a held lock), and several tests take the expected
 * message from the errno that a direct probe gets under the same condition. Closing a log adds its
 * shutdown row, so files are compared in full after the log is closed or destroyed. Opens that
 * might block or need another user run in a forked child that reports back over a pipe.
 */
#include <gtest/gtest.h>

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "csv_logger.h"
#include "file_ops.h"
#include "scratch_dir.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>
#else
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace fs = std::filesystem;

namespace {

// Names and order must match the tail of kCpuHeader. Four columns also explain the "shutdown,,,,"
// in the expected lines: one comma in front of each of four empty fields.
const std::vector<std::string> kCpuColumns = {"cpu_user_jiffies", "cpu_system_jiffies", "cpu_idle_jiffies",
                                              "cpu_iowait_jiffies"};
// Spelled out instead of joined from kCpuColumns, so header() is checked against a text it had no
// part in making. A change to the columns has to be repeated here.
const char* const kCpuHeader =
    "timestamp,app,event,cpu_user_jiffies,cpu_system_jiffies,cpu_idle_jiffies,"
    "cpu_iowait_jiffies";

// Compares character by character with a pattern in which 'd' accepts a digit and anything else
// must match exactly. "2024-05-01T13:45:07Z" passes; with a space in place of the 'T' it fails at
// index 10. Ranges are not checked, so month 99 would pass too.
bool is_stamp(const std::string& s) {
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  // sizeof counts the closing NUL, hence the - 1: the pattern is 20 characters. Equal lengths also
  // keep kShape[i] within bounds in the loop.
  if (s.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  return true;
}

// A row with its leading time replaced by "T"; any other line unchanged.
std::string unstamped(const std::string& line) {
  // The size test has to come first, since line[20] is read right after it. The comma at index 20
  // stays in the result: "2024-05-01T13:45:07Z,vorpane,sample" becomes "T,vorpane,sample".
  if (line.size() > 20 && line[20] == ',' && is_stamp(line.substr(0, 20))) return "T" + line.substr(20);
  return line;
}

// The text's lines with each row's time replaced by "T". A malformed time or
// a line end other than a bare "\n" is kept visible so the comparison fails.
std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last piece without "\n" is marked instead of passed on as a line: "a\nb" gives "a" and
    // "<no line end>b", while "a\n" gives just "a". Empty text gives no lines at all.
    if (end == std::string::npos) {
      out.push_back("<no line end>" + text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    // The first line is the header and is taken as it stands, so a row that lands in its place
    // keeps its time and fails the comparison.
    out.push_back(out.empty() ? line : unstamped(line));
    start = end + 1;
  }
  return out;
}

std::vector<std::string> lines_of(const std::string& path) { return lines_in(slurp(path)); }

// Opens a log over a file holding `before`, writes one row and closes. The
// file must then hold `before`, what open put first (`added`), and the rows.
void expect_one_row_appended(const std::string& before, const std::string& added) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  spit(path, before);
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  // Read while the log is still open and before any row: what open adds must already have reached
  // the file, not wait in a buffer for the first row.
  EXPECT_EQ(slurp(path), before + added);
  log.log({"9", "8", "7", "6"}, "sample");
  log.close();
  // The fixed year 2000 times do not matter, because both sides go through lines_in and end up as
  // "T". The three parts are joined before splitting, so an `added` of "\n" finishes the last line
  // of a `before` that was cut short.
  EXPECT_EQ(lines_of(path), lines_in(before + added +
                                     "2000-01-01T00:00:00Z,vorpane,sample,9,8,7,6\n"
                                     "2000-01-01T00:00:00Z,vorpane,shutdown,,,,\n"));
}

std::string utc_now() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  // The same 20-character layout as a row's time. gmtime takes no notice of TZ, so this stays UTC
  // while set_tz has another zone in force.
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return buf;
}

// An empty value removes the variable on both systems: _putenv_s does so itself, the POSIX branch
// calls unsetenv. The C library keeps its own copy of the zone, so tzset has to follow each
// change.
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
  // header() works from the public columns field alone, with no file open. Without columns the
  // line ends after "event", with no trailing comma.
  log.columns = kCpuColumns;
  EXPECT_EQ(log.header(), kCpuHeader);
}

TEST(CsvLogger, NewFileGetsHeaderAndReopeningAppendsWithoutSecondHeader) {
  ScratchDir dir("csv");
  // Neither "logs" nor "logs/2024" exists yet, so open has to make both before it can create the
  // file.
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
    // This log is not closed by hand. Its destructor, at the end of the block, writes the second
    // shutdown row, and the file is read after that.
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
    std::string added;
  };
  // `added` is what open must write ahead of the first row. The empty file needs the header. The
  // other file's header matches once its "\r" is left out of the comparison, and as the file ends
  // in "\n" nothing is added; the new rows still end in a bare "\n".
  const Case cases[] = {
      {"empty", "", std::string(kCpuHeader) + "\n"},
      {"crlf", std::string(kCpuHeader) + "\r\nold row\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_one_row_appended(c.before, c.added);
  }
}

TEST(CsvLogger, RefusesAFileOfAnotherLayoutAndLeavesItUntouched) {
  struct Case {
    const char* first_line;
  };
  // Three near misses: the last column absent, the first two columns swapped, and one comma too
  // many. The first is a prefix of the expected header, the second has the same names, and the
  // third starts with the whole expected header, so neither a prefix test nor a comparison of name
  // sets would refuse them all.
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
      // The file's first line ends in "\r\n", but the message quotes it without the "\r".
      EXPECT_EQ(err, "logging file " + path + " exists with different header '" + c.first_line + "', expected '" +
                         kCpuHeader + "'; refusing to append/truncate");
      EXPECT_EQ(log.file, nullptr);
      EXPECT_TRUE(log.closed);
      // A refused log has no stream, so these two calls and the destructor must all leave the file
      // alone. It is read again after the block for that reason.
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
  // A plain fopen in append mode shows which error this system gives for a directory, so the
  // expected text holds on each platform. errno is copied at once, before a later call can change
  // it.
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
  // A row has one field for each column whatever the list's length. With three columns an empty
  // list gives ",,,", {"1"} gives ",1,,", and of five values the "4" and "5" are dropped.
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
  }                                           // the destructor closes again
  // Two close calls and the destructor make three closes, yet the file must hold one shutdown row,
  // and the sample logged after the first close must be absent.
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
}

TEST(CsvLogger, LogBeforeOpenWritesNothing) {
  ScratchDir dir("csv");
  // The working directory belongs to the whole process, so it is put back as soon as the calls
  // under test are done.
  const fs::path old_cwd = fs::current_path();
  fs::current_path(dir.root);  // a stray relative file would land here
  BxCsvLogger log;
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  fs::current_path(old_cwd);
  EXPECT_EQ(log.file, nullptr);
  EXPECT_TRUE(log.closed);
  // Having no file to write to does not count as a write failure.
  EXPECT_FALSE(log.failed()) << log.write_error;

  const std::string path = dir.path("run.csv");
  std::string err;
  // The same object can still be opened: the log and close calls before it have not used it up,
  // and they leave no row behind in the new file.
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  EXPECT_EQ(slurp(path), std::string(kCpuHeader) + "\n");
  log.close();
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
  std::vector<fs::path> entries;
  // A file of any other name in here would come from the calls made before open.
  for (const auto& e : fs::directory_iterator(dir.root)) entries.push_back(e.path().filename());
  EXPECT_EQ(entries, std::vector<fs::path>{"run.csv"});
  EXPECT_FALSE(log.failed()) << log.write_error;
}

TEST(CsvLogger, RowsCarryTheUtcTime) {
  // A zone far from UTC, so a local time could not pass for it.
  const char* old = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer hold once set_tz changes the
  // environment.
  const std::string saved = old ? old : "";
  // POSIX zone strings count westward, so "XYZ-11" is eleven hours ahead of UTC.
  set_tz("XYZ-11");
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  // The clock is read on both sides of the row, since a second may turn in between: with 13:45:07
  // before and 13:45:08 after, either time is right for the row.
  const std::string before = utc_now();
  log.log({"1", "2", "3", "4"}, "sample");
  const std::string after = utc_now();
  log.close();
  set_tz(saved.c_str());

  const std::string text = slurp(path);
  // The first byte after the header line is where the row starts. Its time fills 20 characters,
  // and the rest, from the comma through "\n", is the 24 compared below.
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
  // What follows the last slash is taken as the file's name and not created: "plain.csv" makes
  // nothing, while "deep/er/" has no name after its slash and so makes both folders. The cases
  // share one scratch directory without clean-up, which is why the total at the end counts them
  // together.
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

namespace {

#ifdef _WIN32
// Files are opened in binary mode throughout these helpers, as text mode on Windows would turn
// each "\n" written into "\r\n".
int fd_open_read(const std::string& p) { return _open(p.c_str(), _O_RDONLY | _O_BINARY); }
int fd_dup(int fd) { return _dup(fd); }
// _dup2 returns 0 on success, where the POSIX dup2 returns the new descriptor. Both versions of
// this helper turn that into true.
bool fd_dup2(int from, int to) { return _dup2(from, to) == 0; }
void fd_close(int fd) { _close(fd); }
int fd_write(int fd, const std::string& s) { return _write(fd, s.data(), unsigned(s.size())); }
int stream_fd(FILE* f) { return _fileno(f); }
int fd_open_append(const std::string& p) { return _open(p.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY); }
// The lock vorpane processes take on a log: the byte at 2 GiB - 1.
bool fd_lock(int fd, bool lock) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at{};
  // Windows lets a lock cover bytes beyond the end of a file, so a short log stays readable and
  // writable while the lock is held. Locking and unlocking must name the same single byte.
  at.Offset = 0x7fffffff;
  // With no fail-at-once flag LockFileEx waits until the lock is free, as flock does without
  // LOCK_NB.
  return lock ? LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0 : UnlockFileEx(h, 0, 1, 0, &at) != 0;
}
#else
int fd_open_read(const std::string& p) { return ::open(p.c_str(), O_RDONLY); }
int fd_dup(int fd) { return ::dup(fd); }
bool fd_dup2(int from, int to) { return ::dup2(from, to) == to; }
void fd_close(int fd) { ::close(fd); }
int fd_write(int fd, const std::string& s) { return int(::write(fd, s.data(), s.size())); }
int stream_fd(FILE* f) { return fileno(f); }
int fd_open_append(const std::string& p) { return ::open(p.c_str(), O_WRONLY | O_APPEND); }
// The lock vorpane processes take on a log.
bool fd_lock(int fd, bool lock) { return flock(fd, lock ? LOCK_EX : LOCK_UN) == 0; }
#endif

std::string header_message(const std::string& path, const std::string& first) {
  return "logging file " + path + " exists with different header '" + first + "', expected '" + kCpuHeader +
         "'; refusing to append/truncate";
}

// What the logger must say when a write fails the way writing into a
// read-only descriptor fails on this system.
std::string read_only_write_error(const std::string& path) {
  const int fd = fd_open_read(path);
  errno = 0;
  EXPECT_LT(fd_write(fd, "x"), 0);
  // Saved before fd_close, which may set errno itself. The file at `path` must already exist,
  // since the open does not create it.
  const int e = errno;
  fd_close(fd);
  return "cannot write logging file " + path + ": " + std::strerror(e);
}

// Number of descriptors the process holds, or -1 where that cannot be seen.
int open_fds() {
#ifdef __linux__
  int n = 0;
  // The iterator holds a descriptor of its own while it counts, so the result is one too high.
  // Callers compare two counts, and the extra one cancels out.
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::end(it); ++it) ++n;
  return n;
#else
  return -1;
#endif
}

#ifndef _WIN32
constexpr unsigned kChildSeconds = 20;  // an open that blocks is killed, not waited for

struct ChildRun {
  // The raw value from waitpid: WIFEXITED or WIFSIGNALED has to be asked before an exit status or
  // a signal is taken from it.
  int status = 0;
  std::string report;  // what the child wrote to its report descriptor
};

// Runs `body` in a child process that a timer kills after kChildSeconds.
// `body` gets the report descriptor and returns the exit status.
ChildRun run_in_child(const std::function<int(int)>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  // Text still waiting in stdio buffers would be copied into the child by fork and could then come
  // out twice.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    alarm(kChildSeconds);
    // _exit skips exit handlers and the destructors of the frames above, so the child does not
    // tidy away things, such as the scratch directory, that the parent still uses.
    _exit(body(fds[1]));
  }
  ::close(fds[1]);
  ChildRun run;
  char buf[4096];
  // The parent has closed its own write end by now; otherwise read would not return 0 when the
  // child ends. Reading comes before waitpid because a child whose report overfills the pipe
  // blocks until someone reads it. An interrupted read is tried again, any other error ends the
  // loop.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
    if (n > 0)
      run.report.append(buf, size_t(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fds[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

std::string describe(int status) {
  // The timer's SIGALRM gets a mark of its own, so that a hang can be told from a crash in the
  // test output.
  if (WIFSIGNALED(status))
    return "child killed by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (blocked)" : "");
  return "child exit status " + std::to_string(WEXITSTATUS(status));
}

// All a pipe's read end holds until no writer is left, then closes it.
std::string read_to_end(int fd) {
  std::string got;
  char buf[256];
  // A reader opened with O_NONBLOCK gets EAGAIN when the pipe is empty but a writer remains, and
  // the loop then stops early. Callers therefore close the log before they read. Once no writer is
  // left, read hands over the remaining bytes and then returns 0.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n > 0)
      got.append(buf, size_t(n));
    else if (errno != EINTR)
      break;
  }
  ::close(fd);
  return got;
}

// Opens `path`, writes one sample and closes; returns what went wrong, if anything.
std::string log_one_sample(const std::string& path) {
  BxCsvLogger log;
  std::string err;
  // Problems come back as whole lines, an empty string meaning success. Put in the report, such a
  // line shows up as an extra entry and breaks the comparison.
  if (!log.open(path, "vorpane", kCpuColumns, err)) return "open: " + err + "\n";
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  return log.failed() ? "write: " + log.write_error + "\n" : "";
}
#endif

}  // namespace

TEST(CsvLogger, WritesPipesAndDevicesWithoutReadingThem) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/stdout are POSIX";
#else
  ScratchDir dir("csv");
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const std::vector<std::string> three_lines = {kCpuHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,shutdown,,,,"};
  struct Case {
    const char* name;
    std::function<int(int)> body;  // reports the bytes a reader got
    std::vector<std::string> report;
  };
  const Case cases[] = {
      {"/dev/stdout into a pipe",
       [](int report) {
         // The child's standard output becomes the report pipe, so rows written to /dev/stdout
         // land in the report directly. The test program's own output is untouched, as this
         // happens after the fork.
         dup2(report, 1);
         fd_write(1, log_one_sample("/dev/stdout"));
         return 0;
       },
       three_lines},
      // The reader opens first; once the log is closed it reads to the end.
      {"FIFO with a reader",
       [&fifo](int report) {
         // Without O_NONBLOCK this open would wait for a writer, and the writer is opened later by
         // this same process.
         const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         const std::string problem = log_one_sample(fifo);
         fd_write(report, problem + read_to_end(reader));
         return 0;
       },
       three_lines},
      // Nobody reads when the log opens: the open goes on at once and the
      // rows wait in the pipe for a reader that comes later.
      {"FIFO that nobody reads yet",
       [&fifo](int report) {
         BxCsvLogger log;
         std::string err;
         if (!log.open(fifo, "vorpane", kCpuColumns, err)) {
           fd_write(report, "open: " + err + "\n");
           return 0;
         }
         log.log({"1", "2", "3", "4"}, "sample");
         // The reader must be there before the log closes: a FIFO drops its unread bytes once
         // nobody holds it open.
         const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
         log.close();
         fd_write(report, log.write_error + read_to_end(reader));
         return 0;
       },
       three_lines},
      {"/dev/null",
       [](int report) {
         // The device swallows the rows, so the report stays empty unless opening or writing went
         // wrong.
         fd_write(report, log_one_sample("/dev/null"));
         return 0;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ChildRun run = run_in_child(c.body);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.status);
    EXPECT_EQ(lines_in(run.report), c.report);
  }
#endif
}

namespace {

// One open of a file the test user may not read (`readable` false) or not
// write (`readable` true).
struct RestrictedOpen {
  std::string skip;      // why the restriction could not be made, if so
  std::string expected;  // the open error the restriction gives
  bool ok = false;
  std::string err;
  bool has_stream = false;
};

// Sets up the restriction, checks with a plain fopen that it holds, and then opens the log under
// it. The probe asks for the access that is denied: "ab" on a file that can only be read, "rb" on
// one that can only be written. Its errno makes the `expected` message. If the probe succeeds,
// `skip` is filled and no log is opened.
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
    r.expected = "cannot open logging file " + path + ": " + std::strerror(errno);
    BxCsvLogger log;
    r.ok = log.open(path, "vorpane", kCpuColumns, r.err);
    r.has_stream = log.file != nullptr;
  }
  // The restriction lasts as long as this handle, so it is closed after both the probe and the log
  // have tried.
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
#else
  // File modes do not hold root back, so a root run drops to "nobody".
  constexpr uid_t kNobody = 65534;
  EXPECT_EQ(chmod(path.c_str(), readable ? 0444 : 0200), 0);
  const bool root = geteuid() == 0;
  // The child will run as this uid, and it must own the file for mode 0200, which grants writing
  // to the owner alone, to give it exactly that.
  if (root && chown(path.c_str(), kNobody, kNobody) != 0) {
    r.skip = std::string("cannot hand the file to uid 65534: ") + std::strerror(errno);
    return r;
  }
  const ChildRun run = run_in_child([&](int report) {
    // The group goes first: once the process has given up root's uid it may no longer change its
    // gid. Status 3 here and 4 below tell the parent that the restriction could not be made, which
    // leads to a skip and not a failure.
    if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 3;
    errno = 0;
    if (FILE* probe = std::fopen(path.c_str(), probe_mode)) {
      std::fclose(probe);
      return 4;
    }
    const std::string expected = "cannot open logging file " + path + ": " + std::strerror(errno);
    BxCsvLogger log;
    std::string err;
    const bool ok = log.open(path, "vorpane", kCpuColumns, err);
    // The results cross the process border as text: the expected message, the log's message, then
    // two digits for `ok` and for the stream. A clean refusal ends in "00".
    fd_write(report, expected + "\n" + err + "\n" + (ok ? "1" : "0") + (log.file ? "1" : "0"));
    return 0;
  });
  // The parent reads the file again after this returns, which mode 0200 would deny to an ordinary
  // user.
  EXPECT_EQ(chmod(path.c_str(), 0600), 0);
  if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 3) {
    r.skip = "running as root and cannot change to uid 65534";
  } else if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == 4) {
    r.skip = "the file mode does not hold here";
  } else {
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.status);
    // If the report has no line end at all, nl is npos, nl + 1 wraps round to 0 and the second
    // search fails as well, so testing nl2 covers both. For "A\nB\n10" nl is 1 and nl2 is 3,
    // giving "A", "B", true and false.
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

TEST(CsvLogger, RefusesAnExistingFileItCannotRead) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  const std::string before = "timestamp,app,event,other\n2024-05-01T13:45:07Z,x,sample,1\n";
  spit(path, before);
  const RestrictedOpen r = open_restricted(path, false);
  if (!r.skip.empty()) GTEST_SKIP() << "no unreadable file: " << r.skip;
  EXPECT_FALSE(r.ok);
  // The file also has another layout, but a first line that cannot be read cannot be compared, so
  // the open error is the one reported.
  EXPECT_EQ(r.err, r.expected);
  EXPECT_FALSE(r.has_stream);
  EXPECT_EQ(slurp(path), before);
}

TEST(CsvLogger, RefusesAReadOnlyFileOfAnotherLayoutForItsLayout) {
  struct Case {
    const char* name;
    std::string before;
    bool other_layout;
  };
  const Case cases[] = {
      {"another layout", "timestamp,app,event,other\n2024-05-01T13:45:07Z,x,sample,1\n", true},
      {"our layout", std::string(kCpuHeader) + "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    spit(path, c.before);
    const RestrictedOpen r = open_restricted(path, true);
    if (!r.skip.empty()) GTEST_SKIP() << "no read-only file: " << r.skip;
    EXPECT_FALSE(r.ok);
    // The first line is readable here, so the layout is judged before the missing right to append
    // matters. The open error appears just for the file whose header matches.
    EXPECT_EQ(r.err, c.other_layout ? header_message(path, "timestamp,app,event,other") : r.expected);
    EXPECT_FALSE(r.has_stream);
    EXPECT_EQ(slurp(path), c.before);
  }
}

TEST(CsvLogger, ComparesTheWholeFirstLineAsRead) {
  const std::string header = kCpuHeader;
  // Built by count, because a "\0" literal converted to a string would end at its first character
  // and be empty.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string before;
    std::string quoted;
  };
  // In the first case a comparison of C strings would stop at the NUL and find the header equal.
  // In the second the "\r" is dropped but the NUL before it stays part of the line. In the third
  // the whole file is the first line, though no line end follows.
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
    EXPECT_FALSE(log.open(path, "vorpane", kCpuColumns, err));
    EXPECT_EQ(err, header_message(path, c.quoted));
    EXPECT_EQ(log.file, nullptr);
    EXPECT_EQ(slurp(path), c.before);
  }
}

TEST(CsvLogger, FirstLineIsComparedByItsFirst4095Bytes) {
  struct Case {
    size_t header_size;
    bool accepted;
  };
  for (const Case c : {Case{4095, true}, Case{4096, false}}) {
    SCOPED_TRACE(c.header_size);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv");
    // "timestamp,app,event" and the comma after it take 20 characters, so one column of
    // header_size - 20 letters gives a header of exactly the wanted size: 4075 letters for 4095.
    const std::vector<std::string> columns = {std::string(c.header_size - 20, 'c')};
    BxCsvLogger log;
    log.columns = columns;
    const std::string header = log.header();
    ASSERT_EQ(header.size(), c.header_size);
    const std::string before = header + "\r\n";
    spit(path, before);
    std::string err;
    EXPECT_EQ(log.open(path, "vorpane", columns, err), c.accepted);
    log.close();
    if (c.accepted) {
      // lines_in splits at "\n" alone, so the header's "\r" is still there. With a single column
      // the shutdown row ends in one comma.
      EXPECT_EQ(lines_of(path), (std::vector<std::string>{header + "\r", "T,vorpane,shutdown,"}));
    } else {
      // At 4096 bytes the file's line equals the header, yet just 4095 bytes of it are compared,
      // so it counts as different. The message quotes the cut line and the full expected one.
      EXPECT_EQ(err, "logging file " + path + " exists with different header '" + header.substr(0, 4095) +
                         "', expected '" + header + "'; refusing to append/truncate");
      EXPECT_EQ(slurp(path), before);
    }
  }
}

TEST(CsvLogger, StartsEveryRowOnALineOfItsOwn) {
  const std::string header = kCpuHeader;
  struct Case {
    const char* name;
    std::string before;
    std::string added;
  };
  // What decides is the last byte: anything but "\n" gets a "\n" first, a bare "\r" included. The
  // row that ends in "sam" stays as it is, and the next row starts below it.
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

TEST(CsvLogger, KeepsTheFirstWriteFailure) {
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
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    EXPECT_EQ(log.path, path);
    log.log({"1", "2", "3", "4"}, "sample");
    EXPECT_FALSE(log.failed()) << log.write_error;
    EXPECT_EQ(log.write_error, "");

    // Worked out before the stream is tampered with, by writing through a read-only descriptor
    // just as the log is about to do.
    const std::string expected = read_only_write_error(path);
    const int read_only = fd_open_read(path);
    // A second descriptor for the log's writable file, kept so that the stream can be mended
    // later.
    const int saved = fd_dup(stream_fd(log.file));
    // Exchanges the file under the open stream: log.file keeps its descriptor number, but that
    // number now refers to a read-only opening, so the next write fails with a real system error.
    ASSERT_TRUE(fd_dup2(read_only, stream_fd(log.file)));
    if (c.row_fails) {
      log.log({"5", "6", "7", "8"}, "sample");
      EXPECT_TRUE(log.failed());
      EXPECT_EQ(log.write_error, expected);
      ASSERT_TRUE(fd_dup2(saved, stream_fd(log.file)));
      log.log({"9", "9", "9", "9"}, "sample");  // writes again; the message stays
    }
    // In the second case the stream is still read-only here, so the shutdown row is the first
    // write to fail. Closing must still release the stream and set `closed`.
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
      // Counted from the end, which leaves open whether the row that failed turns up in between.
      EXPECT_EQ(lines.back(), "T,vorpane,shutdown,,,,");
      EXPECT_EQ(lines[lines.size() - 2], "T,vorpane,sample,9,9,9,9");
    } else {
      EXPECT_EQ(lines.size(), 2u);
    }

    // A new log starts without the old failure.
    ASSERT_TRUE(log.open(dir.path("next.csv"), "vorpane", kCpuColumns, err)) << err;
    EXPECT_EQ(log.path, dir.path("next.csv"));
    EXPECT_FALSE(log.failed()) << log.write_error;
  }
}

TEST(CsvLogger, RecordsAFullDiskFromTheHeaderOn) {
#ifdef __linux__
  const std::string full = std::string("cannot write logging file /dev/full: ") + std::strerror(ENOSPC);
  std::string err;
  BxCsvLogger log;
  // /dev/full can be opened but refuses every write with ENOSPC. open returns true all the same;
  // that the header was lost shows in failed() and write_error.
  ASSERT_TRUE(log.open("/dev/full", "vorpane", kCpuColumns, err)) << err;
  EXPECT_EQ(log.path, "/dev/full");
  EXPECT_TRUE(log.failed());
  EXPECT_EQ(log.write_error, full);
  log.log({"1", "2", "3", "4"}, "sample");
  EXPECT_EQ(log.write_error, full);
  // A later failure of another kind does not replace the first message.
  const int read_only = fd_open_read("/dev/null");
  // From here on writes fail because the descriptor is read-only, which is a different errno from
  // ENOSPC. dup2 made a copy, so the original can be closed at once.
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

TEST(CsvLogger, OpeningAgainFirstClosesTheOpenLog) {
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
    ASSERT_TRUE(log.open(first, "vorpane", kCpuColumns, err)) << err;
    log.log({"1", "2", "3", "4"}, "sample");
    EXPECT_EQ(log.open(second, "vorpane", kCpuColumns, err), !c.refused) << err;
    if (fds_before >= 0) {
      // One open log means one descriptor more than before. After a refusal the count is back
      // where it began: the first log was closed and the refused file was not kept open.
      EXPECT_EQ(open_fds(), fds_before + (c.refused ? 0 : 1));
    }
    if (!c.same_path) {
      // Checked before the final close, so the shutdown row in the first file can only come from
      // the second open.
      EXPECT_EQ(lines_of(first),
                (std::vector<std::string>{kCpuHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,shutdown,,,,"}));
    }
    // After a refused open this writes nothing, neither to the refused file nor to the first one.
    log.log({"5", "6", "7", "8"}, "sample");
    log.close();
    if (c.refused) {
      EXPECT_EQ(log.file, nullptr);
      EXPECT_EQ(slurp(second), "other,layout\n");
    } else if (c.same_path) {
      EXPECT_EQ(lines_of(first),
                (std::vector<std::string>{kCpuHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,shutdown,,,,",
                                          "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}));
    } else {
      EXPECT_EQ(lines_of(second),
                (std::vector<std::string>{kCpuHeader, "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}));
    }
  }
}

TEST(CsvLogger, LoggersOpeningOneNewFileTogetherWriteOneHeader) {
  ScratchDir dir("csv");
  // Each round takes a new name, since two logs compete to write the header just when the file has
  // none yet.
  for (int round = 0; round < 200; ++round) {
    const std::string path = dir.path("run" + std::to_string(round) + ".csv");
    std::atomic<int> ready{0};
    // Plain bools will do: each thread writes its own element, and both are read after the joins.
    bool opened[2] = {false, false};
    auto one = [&](int i) {
      BxCsvLogger log;
      std::string err;
      ++ready;
      // Both threads wait here until the other has its logger built, so that the two opens start
      // as close together as possible.
      while (ready.load() < 2) {}
      opened[i] = log.open(path, "vorpane", kCpuColumns, err);
      log.close();
    };
    std::thread a(one, 0), b(one, 1);
    a.join();
    b.join();
    EXPECT_TRUE(opened[0] && opened[1]);
    const std::vector<std::string> expected = {kCpuHeader, "T,vorpane,shutdown,,,,", "T,vorpane,shutdown,,,,"};
    ASSERT_EQ(lines_of(path), expected) << "round " << round;
  }
}

namespace {

// Makes an empty log whose lock another writer takes; returns that
// writer's descriptor, or -1.
int locked_by_other(const std::string& path) {
  spit(path, "");
  // The lock belongs to this separate opening of the file, not to the process, so it holds off a
  // logger in the same process too. The file is left empty so that an open that did not wait would
  // add a header of its own.
  const int other = fd_open_append(path);
  if (other >= 0 && !fd_lock(other, true)) {
    fd_close(other);
    return -1;
  }
  return other;
}

}  // namespace

TEST(CsvLogger, OpenWaitsWhileTheFileIsLocked) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  // Another writer holds the lock while it puts the header in place.
  const int other = locked_by_other(path);
  ASSERT_GE(other, 0);
  BxCsvLogger log;
  std::string err;
  // Atomic because it is read while the opener still runs. `opened` and `err` are plain and are
  // read after the join.
  std::atomic<bool> returned{false};
  bool opened = false;
  std::thread opener([&] {
    opened = log.open(path, "vorpane", kCpuColumns, err);
    returned = true;
  });
  // Time enough for an open that ignored the lock to be done.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned.load());
  // The header arrives while the lock is held. The waiting open must look at the file after it
  // gets the lock, find the header and add none, so one header is expected below.
  fd_write(other, std::string(kCpuHeader) + "\n");
  EXPECT_TRUE(fd_lock(other, false));
  fd_close(other);
  opener.join();
  ASSERT_TRUE(opened) << err;
  log.close();
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
}

#ifdef _WIN32
// A holder that never lets go delays the open by the logger's patience (ten
// seconds unless set); then the log opens unguarded, as where the file
// system offers no lock.
TEST(CsvLogger, OpenStopsWaitingForALockThatIsNeverReleased) {
  EXPECT_EQ(BxCsvLogger{}.lock_patience, std::chrono::seconds(10));
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  const int other = locked_by_other(path);
  ASSERT_GE(other, 0);
  std::future<bool> opened = std::async(std::launch::async, [&path] {
    BxCsvLogger log;
    log.lock_patience = std::chrono::seconds(2);
    std::string err;
    return log.open(path, "vorpane", kCpuColumns, err);
  });
  // One second is within the patience of two, so the open must still be waiting. The thirty
  // seconds allowed next leave ample time for a slow machine.
  EXPECT_EQ(opened.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
      << "the open did not wait for the lock";
  const bool in_time = opened.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(fd_lock(other, false));  // lets an open that waits for good go on
  fd_close(other);
  EXPECT_TRUE(in_time) << "the open waited for the lock beyond its patience";
  // The task's log is destroyed before the future receives its value, so the shutdown row is in
  // the file by the time it is read.
  EXPECT_TRUE(opened.get());
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
}
#endif

TEST(CsvLogger, AnOpenLogDoesNotHoldOffTheNextOpen) {
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv");
  std::string err;
  BxCsvLogger running;
  ASSERT_TRUE(running.open(path, "vorpane", kCpuColumns, err)) << err;
  // The lock guards the opening, not the life of the log: a second log must get in while the first
  // is still open.
  std::future<bool> next = std::async(std::launch::async, [&path] {
    BxCsvLogger log;
    std::string next_err;
    return log.open(path, "vorpane", kCpuColumns, next_err);
  });
  const bool in_time = next.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  running.close();  // lets a blocked open go on, so the test ends either way
  EXPECT_TRUE(in_time) << "the second open waited for the first log to close";
  EXPECT_TRUE(next.get());
  // The second log's destructor and running.close() each add a shutdown row. The second open finds
  // the header in place and adds none.
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,", "T,vorpane,shutdown,,,,"}));
}

#ifndef _WIN32
namespace {

// While it lives, writes beyond `bytes` of file size fail as on a full
// disk: the one that crosses the limit stops short, the next fails.
struct FileSizeLimit {
  rlimit saved{};
  void (*saved_handler)(int) = nullptr;
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead.
    saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved;
    // Just the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without special rights.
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

// What does not fit (a full disk) is cut off again, so the file holds whole
// lines only: the next row, with room again, starts a line of its own, and
// a header that did not fit comes before it.
TEST(CsvLogger, WritesWholeLinesOrNothing) {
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
      {"a row", "", false, {kCpuHeader, "T,vorpane,sample,9,9,9,9", "T,vorpane,shutdown,,,,"}},
      {"the header",
       "",
       true,
       {kCpuHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,sample,9,9,9,9", "T,vorpane,shutdown,,,,"}},
      {"the line end after a row cut short",
       std::string(kCpuHeader) + "\n" + cut_row,
       true,
       {kCpuHeader, "T,vorpane,sam", "T,vorpane,sample,1,2,3,4", "T,vorpane,sample,9,9,9,9", "T,vorpane,shutdown,,,,"}},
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
      // A limit equal to the file's present size leaves no room for even one byte, so what open
      // wants to add fails while open itself still succeeds.
      const FileSizeLimit limit(c.open_fails ? c.before.size() : kRoomy);
      ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    }
    const std::string before = slurp(path);
    {
      // Room for a third of the row.
      const FileSizeLimit limit(c.open_fails ? kRoomy : before.size() + 10);
      // Where open failed to add its part, there is room now, and the missing header or line end
      // must go in ahead of this row. In the first case the row itself does not fit: it is lost
      // and not written again later, so "1,2,3,4" is absent from the expected lines.
      log.log({"1", "2", "3", "4"}, "sample");
    }
    if (!c.open_fails) {
      // The part of the row that did fit has been cut off again, leaving the file exactly as it
      // was.
      EXPECT_EQ(slurp(path), before);
    }
    // The message remains even though later writes succeed: it records that something was lost.
    EXPECT_EQ(log.write_error, "cannot write logging file " + path + ": " + std::strerror(EFBIG));
    log.log({"9", "9", "9", "9"}, "sample");
    log.close();
    EXPECT_EQ(lines_of(path), c.lines);
  }
#endif
}

TEST(CsvLogger, FollowsTheLogThroughRotation) {
  const std::vector<std::string> header_and_first = {kCpuHeader, "T,vorpane,sample,1,2,3,4"};
  struct Case {
    const char* name;
    std::function<void(const std::string& log, const std::string& old)> rotate;
    std::vector<std::string> old;  // what the rotated copy holds at the end
    std::vector<std::string> log;  // what the log holds at the end
  };
  const Case cases[] = {
      {"copied, then emptied",
       [](const std::string& log, const std::string& old) {
         // The log's open file stays the same one but is suddenly empty, so the next row needs a
         // new header in front.
         spit(old, slurp(log));
         fs::resize_file(log, 0);
       },
       header_and_first,
       {kCpuHeader, "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}},
#ifndef _WIN32  // an open file keeps its name on Windows
      {"renamed",
       [](const std::string& log, const std::string& old) { fs::rename(log, old); },
       header_and_first,
       {kCpuHeader, "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}},
      {"renamed, and a new log made in its place",
       [](const std::string& log, const std::string& old) {
         fs::rename(log, old);
         // The new file already has its header, so the log must go over to it without adding a
         // second.
         spit(log, std::string(kCpuHeader) + "\n");
       },
       header_and_first,
       {kCpuHeader, "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}},
      {"removed",
       [](const std::string& log, const std::string&) { fs::remove(log); },
       {},
       {kCpuHeader, "T,vorpane,sample,5,6,7,8", "T,vorpane,shutdown,,,,"}},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string path = dir.path("run.csv"), old = dir.path("run.csv.1");
    std::string err;
    BxCsvLogger log;
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
    log.log({"1", "2", "3", "4"}, "sample");
    // Rotation happens between two rows with the log still open, so it falls to the next log call
    // to notice it.
    c.rotate(path, old);
    log.log({"5", "6", "7", "8"}, "sample");
    log.close();
    EXPECT_FALSE(log.failed()) << log.write_error;
    // The rotated copy gets no shutdown row: the log moves on without finishing the old file.
    EXPECT_EQ(lines_of(old), c.old);
    EXPECT_EQ(lines_of(path), c.log);
    // The next start takes the rotated log as its own.
    ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  }
}

TEST(CsvLogger, KeepsWritingWhereARenamedLogCannotBeFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "an open file keeps its name on Windows";
#else
  ScratchDir dir("csv");
  const std::string path = dir.path("run.csv"), old = dir.path("run.csv.1");
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  fs::rename(path, old);
  // The path now leads to a file of another layout. The log must not touch it and goes on through
  // its open descriptor, so the rows and the shutdown row end up under the new name `old`.
  spit(path, "other,layout\n");
  log.log({"1", "2", "3", "4"}, "sample");
  log.close();
  // Nothing was lost, but the refusal to follow is recorded as a write error, in the same words
  // open would use.
  EXPECT_EQ(log.write_error, header_message(path, "other,layout"));
  EXPECT_EQ(slurp(path), "other,layout\n");
  EXPECT_EQ(lines_of(old),
            (std::vector<std::string>{kCpuHeader, "T,vorpane,sample,1,2,3,4", "T,vorpane,shutdown,,,,"}));
#endif
}

TEST(CsvLogger, FollowsNoLinkAnotherUserPlantedInASharedFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "sticky folders are POSIX";
#else
  constexpr uid_t kOther = 65534;
  const std::string refused = "symbolic link of another user in a world-writable sticky directory";
  enum class Way { kFile, kChained, kFolder };  // what the planted link is, and how it is met
  struct Case {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    Way way;
    bool followed;
  };
  // In a sticky folder that everyone may write to, a link is followed if it belongs to the user
  // running the log or to the folder's owner. Folder owner 0 with link owner 65534 is refused;
  // folder and link both owned by 65534 is followed.
  const Case cases[] = {
      {"another user's link", 0, kOther, Way::kFile, false},
      {"reached through an own link", 0, kOther, Way::kChained, false},
      {"another user's link to a folder", 0, kOther, Way::kFolder, false},
      {"an own link", 0, geteuid(), Way::kFile, true},
      {"an own link to a folder", 0, geteuid(), Way::kFolder, true},
      {"the folder owner's link", kOther, kOther, Way::kFile, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("csv");
    const std::string shared = dir.path("shared"), planted = shared + "/x";
    std::string path = planted, target = dir.path("victim.csv");
    fs::create_directory(shared);
    // Set with chmod because the umask may have taken bits away when the folder was created.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    if (c.way == Way::kFolder) {
      fs::create_directory(dir.path("victims"));
      ASSERT_EQ(symlink(dir.path("victims").c_str(), planted.c_str()), 0);
      // "logs" does not exist behind the link, so open would have to create it there. The refusal
      // must come before any folder is made.
      path = planted + "/logs/run.csv";
      target = dir.path("victims/logs/run.csv");
    } else {
      ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
    }
    if (c.way == Way::kChained) {
      // The path given to the log is a harmless link outside the shared folder that points at the
      // planted one, so looking at the first link alone would not be enough.
      path = dir.path("mine.csv");
      ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
    }
    // lchown changes the link itself; chown would follow it to a target that does not exist yet.
    // Giving files to another uid normally takes root, and without that right the test is skipped.
    if (lchown(planted.c_str(), c.link_owner, c.link_owner) != 0 ||
        chown(shared.c_str(), c.folder_owner, c.folder_owner) != 0) {
      GTEST_SKIP() << "cannot give a link to uid 65534: " << std::strerror(errno);
    }
    std::string err;
    BxCsvLogger log;
    EXPECT_EQ(log.open(path, "vorpane", kCpuColumns, err), c.followed) << err;
    log.close();
    if (c.followed) {
      EXPECT_EQ(lines_of(target), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
    } else {
      EXPECT_EQ(err, "cannot open logging file " + path + ": " + refused);
      // Checks that the refusal came before anything was created at the far end of the link.
      EXPECT_FALSE(fs::exists(target));
      EXPECT_FALSE(fs::exists(dir.path("victims/logs"))) << "a folder was made through the link";
    }
  }
#endif
}

// Windows takes "\" as well as "/" between folders; elsewhere "\" is part
// of a name.
TEST(CsvLogger, CreatesTheFoldersOfAPathWithBackslashes) {
  ScratchDir dir("csv");
  std::string root = dir.path("");
  while (!root.empty() && root.back() == '/') root.pop_back();
  // On Windows this names run.csv two folders down. Elsewhere everything after the "/" is a single
  // file name that contains backslashes, and no folder may appear.
  const std::string path = root + "/logs\\2024\\run.csv";
  std::string err;
  BxCsvLogger log;
  ASSERT_TRUE(log.open(path, "vorpane", kCpuColumns, err)) << err;
  log.close();
#ifdef _WIN32
  EXPECT_TRUE(fs::is_directory(dir.root / "logs" / "2024"));
  EXPECT_EQ(lines_of(dir.path("logs/2024/run.csv")), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
#else
  EXPECT_EQ(lines_of(path), (std::vector<std::string>{kCpuHeader, "T,vorpane,shutdown,,,,"}));
  EXPECT_FALSE(fs::exists(dir.root / "logs"));
#endif
}
