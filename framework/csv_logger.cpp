#include "csv_logger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "file_ops.h"
#include "link_rule.h"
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
Check check_existing(const std::string& path, long long size, const std::string& expected, std::string& lead,
                     std::string& err) {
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
  if (!read_first_line(in, first) || std::fseek(in, -1, SEEK_END) != 0 || (last = std::getc(in)) == EOF) {
    err = open_error(path);
    result = Check::kUnreadable;
  } else if (first != expected) {
    err = "logging file " + path + " exists with different header '" + first + "', expected '" + expected +
          "'; refusing to append/truncate";
    result = Check::kOtherLayout;
  } else {
    lead.assign(last == '\n' ? 0 : 1, '\n');
  }
  std::fclose(in);
  return result;
}

// Appends whole or not at all; the first failure of the log is kept.
bool append_text(BxCsvLogger& log, FILE* f, const std::string& text, long long* end = nullptr) {
  if (bx_append_whole(f, text, end)) return true;
  if (log.write_error.empty()) log.write_error = write_error_text(log.path);
  return false;
}

// Opens log.path for appending once it passes the checks, and writes what
// must precede the first row there. Null with `err` set when it is refused.
FILE* open_checked(BxCsvLogger& log, std::string& err) {
  const std::string& path = log.path;
  const std::string expected = log.header();
  // Checked before the folders are made, which could be made through a
  // link. They are made, and the file opened, where the walk led: by a path
  // with no link left, opened following none, so that no link planted since
  // the check is followed in any folder.
  // Where no path says it, the path is opened as given, following a last
  // link only where the walk checked one there.
  std::string reason, resolved;
  bool names_a_link = false;
  if (!bx_link_rule_path_allows(path, reason, &names_a_link, &resolved)) {
    err = "cannot open logging file " + path + ": " + reason;
    return nullptr;
  }
  const bool led = !resolved.empty();
  const std::string& open_path = led ? resolved : path;
  make_parent_dirs(open_path);
  // Opening for appending creates a missing file and changes no byte of an
  // existing one, so the check can run under a lock on the stream itself.
  // Binary mode: every line ends with a bare "\n" on Windows too.
  FILE* f = bx_fopen_append(open_path, !led && names_a_link, reason);
  if (!f && !reason.empty()) {
    err = "cannot open logging file " + path + ": " + reason;
    return nullptr;
  }
  if (!f) {
    // A file of another layout is refused for that first, even where it
    // could not have been appended to anyway.
    const std::string cannot = open_error(path);
    bool regular = false;
    long long size = 0;
    std::string lead;
    if (!path_stat(path, regular, size) || !regular ||
        check_existing(path, size, expected, lead, err) != Check::kOtherLayout)
      err = cannot;
    return nullptr;
  }
  bool regular = false;
  long long size = 0;
  if (!stream_stat(f, regular, size)) {
    err = open_error(path);
    std::fclose(f);
    return nullptr;
  }
  // Pipes and devices get the header unread: a read could wait forever.
  std::string lead = expected + "\n";
  // An exclusive lock between processes that open the same log, held from
  // the header check until the header is written. Where none can be had the
  // check still runs, unguarded.
  const bool locked = regular && bx_lock_stream(f, true, log.lock_patience);
  bool ok = true;
  if (regular) {
    // The size again under the lock: another process may just have written.
    if (locked && !stream_stat(f, regular, size)) {
      err = open_error(path);
      ok = false;
    } else {
      ok = check_existing(path, size, expected, lead, err) == Check::kAccepted;
    }
  }
  if (ok) {
    // A header that did not fit comes back with the next row, the file being
    // empty then; a line end must be remembered.
    log.line_open = !lead.empty() && !append_text(log, f, lead) && lead == "\n";
  }
  if (locked) bx_lock_stream(f, false);
  if (ok) return f;
  std::fclose(f);
  return nullptr;
}

// The kind and identity of the log now open; a log whose stat fails counts
// as no regular file, so that nothing is followed or repaired there.
void note_held(BxCsvLogger& log) {
  if (bx_fstat(log.file, log.held) != 0) log.held = BxStat{};
}

// A log renamed away (rotation by renaming) is left for a new file under
// its path. Where that cannot be opened the rows stay in the old file, and
// the reason is kept as the log's failure. One stat call while the path
// names the log.
void follow_path(BxCsvLogger& log) {
  if (!S_ISREG(log.held.st_mode) || bx_names_file(log.path, log.held)) return;
  std::string err;
  FILE* now = open_checked(log, err);
  if (!now) {
    if (log.write_error.empty()) log.write_error = err;
    return;
  }
  std::fclose(log.file);
  log.file = now;
  note_held(log);
}

// What the log file holds, read by its path while that names it.
bool read_log(const BxCsvLogger& log, std::string& text) {
  if (!bx_names_file(log.path, log.held)) return false;
  FILE* in = bx_fopen(log.path, "rb");
  if (!in) return false;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) text.append(buf, n);
  const bool ok = !std::ferror(in);
  std::fclose(in);
  return ok;
}

// A row landed at the start of the file: the log was emptied (rotation by
// copying and truncating) after its size was looked at. The header is put
// before what the file holds, under the lock between the log's writers,
// unless one of them did so first. (A row another process appends without
// the lock between the read and the cut would be lost: two programs on one
// log, and a rotation at that very moment.)
void put_header_first(BxCsvLogger& log, bool locked) {
  const bool took = !locked && bx_lock_stream(log.file, true, log.lock_patience);
  const std::string head = log.header() + "\n";
  std::string text;
  if (read_log(log, text) && text.compare(0, head.size(), head) != 0) {
    text.erase(0, std::min(text.find_first_not_of('\n'), text.size()));
    // Where the header does not fit, the rows go back as they were.
    if (bx_cut_stream(log.file, 0) && !append_text(log, log.file, head + text)) bx_append_whole(log.file, text);
  }
  if (took) bx_lock_stream(log.file, false);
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
  FILE* f = open_checked(*this, err);
  if (!f) return false;
  file = f;
  note_held(*this);
  closed = false;
  return true;
}

void BxCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (!file) return;
  follow_path(*this);
  char stamp[32];
  utc_stamp(stamp);
  std::string row = std::string(stamp) + "," + app + "," + event;
  for (size_t i = 0; i < columns.size(); ++i) row += "," + (i < values.size() ? values[i] : "");
  row += '\n';
  bool regular = S_ISREG(held.st_mode);
  long long size = -1;
  if (regular && !stream_stat(file, regular, size)) regular = false;
#ifdef _WIN32
  // Appending is seeking to the end and then writing: a row of another
  // vorpane process on the same log could land in between and be
  // overwritten. Under the file lock the two are one step.
  const bool lock = regular;
#else
  // O_APPEND puts every write at the end at once; only a log found emptied
  // (rotation by copying and truncating, or a header the disk had no room
  // for) needs the lock, so that one of its writers puts the header back.
  const bool lock = regular && size == 0;
#endif
  const bool locked = lock && bx_lock_stream(file, true, lock_patience);
  if (locked && !stream_stat(file, regular, size)) regular = false;
  const bool header_first = regular && size == 0;
  const std::string text = (header_first ? header() + "\n" : line_open ? "\n" : "") + row;
  long long end = -1;
  if (append_text(*this, file, text, &end)) {
    line_open = false;
    // Emptied between the look at its size and the write: the row landed
    // at the start. Rare, and the header is put back then.
    if (regular && !header_first && end == static_cast<long long>(text.size())) put_header_first(*this, locked);
  }
  if (locked) bx_lock_stream(file, false);
}

void BxCsvLogger::close() {
  if (!file || closed) return;
  log({}, "shutdown");
  if (std::fclose(file) != 0 && write_error.empty()) write_error = write_error_text(path);
  file = nullptr;
  closed = true;
}
