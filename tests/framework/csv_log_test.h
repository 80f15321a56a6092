// What the CSV log's tests share: the log's lines with the times masked,
// descriptor calls that read the same on both systems, and a child process
// that a blocked call cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app_supply.h"
#include "csv_logger.h"
#include "log_text.h"
#include "scratch_dir.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <io.h>
#else
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

inline const std::vector<std::string> kLogColumns(std::begin(kSupplyLogColumns), std::end(kSupplyLogColumns));
inline const std::string kLogHeader = log_header(kLogColumns);

// A shutdown row as lines_in shows it: the time masked, no values.
inline const std::string kShutdownLine = "T,vorpane,shutdown" + std::string(kLogColumns.size(), ',');

// A row with its leading time replaced by "T"; any other line unchanged.
inline std::string unstamped(const std::string& line) {
  if (line.size() > 20 && line[20] == ',' && is_log_stamp(line.substr(0, 20))) return "T" + line.substr(20);
  return line;
}

// The text's lines with each row's time replaced by "T". A malformed time or
// a line end other than a bare "\n" is kept visible so the comparison fails.
inline std::vector<std::string> lines_in(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      out.push_back("<no line end>" + text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    out.push_back(out.empty() ? line : unstamped(line));
    start = end + 1;
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& path) { return lines_in(slurp(path)); }

inline std::string header_message(const std::string& path, const std::string& first) {
  return "logging file " + path + " exists with different header '" + first + "', expected '" + kLogHeader +
         "'; refusing to append/truncate";
}

#ifdef _WIN32
inline int fd_open_read(const std::string& p) { return _open(p.c_str(), _O_RDONLY | _O_BINARY); }
inline int fd_dup(int fd) { return _dup(fd); }
inline bool fd_dup2(int from, int to) { return _dup2(from, to) == 0; }
inline void fd_close(int fd) { _close(fd); }
inline int fd_write(int fd, const std::string& s) { return _write(fd, s.data(), unsigned(s.size())); }
inline int stream_fd(FILE* f) { return _fileno(f); }
inline int fd_open_append(const std::string& p) { return _open(p.c_str(), _O_WRONLY | _O_APPEND | _O_BINARY); }
// The lock vorpane processes take on a log: the byte at 2 GiB - 1.
inline bool fd_lock(int fd, bool lock) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at{};
  at.Offset = 0x7fffffff;
  return lock ? LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0 : UnlockFileEx(h, 0, 1, 0, &at) != 0;
}
#else
inline int fd_open_read(const std::string& p) { return ::open(p.c_str(), O_RDONLY); }
inline int fd_dup(int fd) { return ::dup(fd); }
inline bool fd_dup2(int from, int to) { return ::dup2(from, to) == to; }
inline void fd_close(int fd) { ::close(fd); }
inline int fd_write(int fd, const std::string& s) { return int(::write(fd, s.data(), s.size())); }
inline int stream_fd(FILE* f) { return fileno(f); }
inline int fd_open_append(const std::string& p) { return ::open(p.c_str(), O_WRONLY | O_APPEND); }
// The lock vorpane processes take on a log.
inline bool fd_lock(int fd, bool lock) { return flock(fd, lock ? LOCK_EX : LOCK_UN) == 0; }

inline constexpr unsigned kChildSeconds = 20;  // an open that blocks is killed, not waited for

struct ChildRun {
  int status = 0;
  std::string report;  // what the child wrote to its report descriptor
};

// Runs `body` in a child process that a timer kills after kChildSeconds.
// `body` gets the report descriptor and returns the exit status.
inline ChildRun run_in_child(const std::function<int(int)>& body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    alarm(kChildSeconds);
    _exit(body(fds[1]));
  }
  ::close(fds[1]);
  ChildRun run;
  char buf[4096];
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

inline std::string describe(int status) {
  if (WIFSIGNALED(status))
    return "child killed by signal " + std::to_string(WTERMSIG(status)) +
           (WTERMSIG(status) == SIGALRM ? " (blocked)" : "");
  return "child exit status " + std::to_string(WEXITSTATUS(status));
}
#endif
