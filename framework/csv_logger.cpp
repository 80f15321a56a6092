#include "csv_logger.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "utf8_io.h"

namespace {

constexpr size_t kHeaderLineMax = 4096;  // buffer for the first line, NUL included

void utc_stamp(char (&out)[32]) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &now);
#else
  gmtime_r(&now, &tm);
#endif
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
}

// Built at once after the failing call, before anything else can touch errno.
std::string open_error(const std::string& path) {
  return "cannot open logging file " + path + ": " + std::strerror(errno);
}

std::string write_error_text(const std::string& path) {
  return "cannot write logging file " + path + ": " + std::strerror(errno);
}

// Kind and size from a stat call's result; false when the call failed.
bool kind_and_size(int rc, const BxStat& st, bool& regular, long long& size) {
  if (rc != 0) return false;
  regular = S_ISREG(st.st_mode);
  size = st.st_size;
  return true;
}

bool stream_stat(FILE* f, bool& regular, long long& size) {
  BxStat st;
  return kind_and_size(bx_fstat(f, st), st, regular, size);
}

bool path_stat(const std::string& path, bool& regular, long long& size) {
  BxStat st;
  return kind_and_size(bx_stat(path, st), st, regular, size);
}

// Reads the first line as fgets with a kHeaderLineMax buffer would, but keeps
// NUL bytes, then drops the trailing "\n" and "\r". False on a read error.
bool read_first_line(FILE* in, std::string& line) {
  line.clear();
  for (int c; line.size() < kHeaderLineMax - 1 && (c = std::getc(in)) != EOF;) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (std::ferror(in)) return false;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return true;
}

enum class Check { kAccepted, kUnreadable, kOtherLayout };

// Checks an existing regular file of `size` bytes and sets `lead` to what must
// precede the first row: the header when it is absent, and "\n" when the last
// line is unfinished. Sets `err` unless the file is accepted.
Check check_existing(const std::string& path, long long size, const std::string& expected,
                     std::string& lead, std::string& err) {
  lead = expected + "\n";
  if (size == 0) return Check::kAccepted;
  FILE* in = bx_fopen(path, "rb");
  if (!in) {
    err = open_error(path);
    return Check::kUnreadable;
  }
  std::string first;
  int last = EOF;
  Check result = Check::kAccepted;
  if (!read_first_line(in, first) || std::fseek(in, -1, SEEK_END) != 0 ||
      (last = std::getc(in)) == EOF) {
    err = open_error(path);
    result = Check::kUnreadable;
  } else if (first != expected) {
    err = "logging file " + path + " exists with different header '" + first +
          "', expected '" + expected + "'; refusing to append/truncate";
    result = Check::kOtherLayout;
  } else {
    lead.assign(last == '\n' ? 0 : 1, '\n');
  }
  std::fclose(in);
  return result;
}

// Writes and flushes; the first failure of the log is kept.
void write_text(BxCsvLogger& log, const std::string& text) {
  const bool ok = std::fwrite(text.data(), 1, text.size(), log.file) == text.size() &&
                  std::fflush(log.file) == 0;
  if (!ok && log.write_error.empty()) log.write_error = write_error_text(log.path);
}

}  // namespace

BxCsvLogger::~BxCsvLogger() { close(); }

std::string BxCsvLogger::header() const {
  std::string h = "timestamp,app,event";
  for (const std::string& c : columns) h += "," + c;
  return h;
}

bool BxCsvLogger::open(const std::string& new_path, const std::string& app_name,
                       const std::vector<std::string>& column_names, std::string& err) {
  close();  // a log still open gets its shutdown row and is released first
  app = app_name;
  columns = column_names;
  path = new_path;
  write_error.clear();
  make_parent_dirs(path);

  // Opening for appending creates a missing file and changes no byte of an
  // existing one, so the check can run under a lock on the stream itself.
  // Binary mode: every line ends with a bare "\n" on Windows too.
  FILE* f = bx_fopen(path, "ab");
  if (!f) {
    // A file of another layout is refused for that first, even where it
    // could not have been appended to anyway.
    const std::string cannot = open_error(path);
    bool regular = false;
    long long size = 0;
    std::string lead;
    if (!path_stat(path, regular, size) || !regular ||
        check_existing(path, size, header(), lead, err) != Check::kOtherLayout)
      err = cannot;
    return false;
  }
  bool regular = false;
  long long size = 0;
  if (!stream_stat(f, regular, size)) {
    err = open_error(path);
    std::fclose(f);
    return false;
  }
  // Pipes and devices get the header unread: a read could wait forever.
  std::string lead = header() + "\n";
  // An exclusive lock between processes that open the same log, held from
  // the header check until the header is written. Where none can be had the
  // check still runs, unguarded.
  const bool locked = regular && bx_lock_stream(f, true, lock_patience);
  bool ok = true;
  if (regular) {
    // The size again under the lock: another process may just have written.
    if (locked && !stream_stat(f, regular, size)) {
      err = open_error(path);
      ok = false;
    } else {
      ok = check_existing(path, size, header(), lead, err) == Check::kAccepted;
    }
  }
  if (ok) {
    file = f;
    closed = false;
    if (!lead.empty()) write_text(*this, lead);
  }
  if (locked) bx_lock_stream(f, false);
  if (!ok) std::fclose(f);
  return ok;
}

void BxCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (!file) return;
  char stamp[32];
  utc_stamp(stamp);
  std::string row = std::string(stamp) + "," + app + "," + event;
  for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : "");
  row += '\n';
#ifdef _WIN32
  // The C runtime appends by seeking to the end and then writing: a row of
  // another vorpane process on the same log could land in between and be
  // overwritten. Under the file lock the two are one step.
  bool regular = false;
  long long size = 0;
  const bool locked = stream_stat(file, regular, size) && regular && bx_lock_stream(file, true, lock_patience);
  write_text(*this, row);
  if (locked) bx_lock_stream(file, false);
#else
  write_text(*this, row);  // O_APPEND: every write lands at the end at once
#endif
}

void BxCsvLogger::close() {
  if (!file || closed) return;
  log({}, "shutdown");
  if (std::fclose(file) != 0 && write_error.empty()) write_error = write_error_text(path);
  file = nullptr;
  closed = true;
}
