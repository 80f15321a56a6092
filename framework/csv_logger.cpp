#include "csv_logger.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace {

constexpr size_t kHeaderLineMax = 4096;  // buffer for the first line, NUL included

void make_dir(const std::string& dir) {
  std::error_code ec;  // an existing directory is the normal case
  std::filesystem::create_directory(dir, ec);
}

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

// Reads the first line of an existing file. Returns false when the file
// cannot be read; `line` is empty for an empty file.
bool read_first_line(const std::string& path, std::string& line, bool& got_line) {
  FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  char buf[kHeaderLineMax];
  got_line = std::fgets(buf, sizeof buf, in) != nullptr;
  std::fclose(in);
  line.clear();
  if (got_line) {
    line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  }
  return true;
}

}  // namespace

void make_parent_dirs(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return;
  std::string prefix;
  auto step = [&prefix] {
    if (!prefix.empty() && prefix != ".") make_dir(prefix);
    prefix += '/';
  };
  for (size_t i = 0; i < slash; ++i) {
    if (path[i] == '/')
      step();
    else
      prefix += path[i];
  }
  step();
}

BxCsvLogger::~BxCsvLogger() { close(); }

std::string BxCsvLogger::header() const {
  std::string h = "timestamp,app,event";
  for (const std::string& c : columns) h += "," + c;
  return h;
}

bool BxCsvLogger::open(const std::string& path, const std::string& app_name,
                       const std::vector<std::string>& column_names, std::string& err) {
  app = app_name;
  columns = column_names;
  make_parent_dirs(path);

  bool has_header = false;
  std::string first;
  bool got_line = false;
  if (read_first_line(path, first, got_line) && got_line) {
    const std::string expected = header();
    if (first != expected) {
      err = "logging file " + path + " exists with different header '" + first +
            "', expected '" + expected + "'; refusing to append/truncate";
      return false;
    }
    has_header = true;
  }

  // Binary mode: every line ends with a bare "\n" on Windows too.
  FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    err = "cannot open logging file " + path + ": " + std::strerror(errno);
    return false;
  }
  file = f;
  closed = false;
  if (!has_header) {
    std::fprintf(file, "%s\n", header().c_str());
    std::fflush(file);
  }
  return true;
}

void BxCsvLogger::log(const std::vector<std::string>& values, const char* event) {
  if (!file) return;
  char stamp[32];
  utc_stamp(stamp);
  std::fprintf(file, "%s,%s,%s", stamp, app.c_str(), event);
  for (size_t i = 0; i < columns.size(); ++i)
    std::fprintf(file, ",%s", i < values.size() ? values[i].c_str() : "");
  std::fputc('\n', file);
  std::fflush(file);
}

void BxCsvLogger::close() {
  if (!file || closed) return;
  log({}, "shutdown");
  std::fclose(file);
  file = nullptr;
  closed = true;
}
