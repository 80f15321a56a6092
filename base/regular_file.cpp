#include "regular_file.h"

#include <cerrno>
#include <cstring>

#include "utf8_io.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef _WIN32
namespace {

// Non-blocking, so that a FIFO blocks neither the open nor a read.
int open_nonblocking(const char* path) { return open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }

}  // namespace
#endif

std::FILE* bx_open_regular_file(const char* path) {
#ifdef _WIN32
  return bx_fopen(path, "rb");
#else
  int fd = open_nonblocking(path);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
#endif
}

bool bx_out_of_resources(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

bool bx_read_first_line(const char* path, char* line, size_t size, int* error) {
  int ignored = 0;
  int& err = error ? *error : ignored;
  err = 0;
#ifdef _WIN32
  // Binary mode: text mode would stop at a 0x1A byte.
  errno = 0;
  std::FILE* f = bx_open_regular_file(path);
  if (!f) {
    err = errno;
    return false;
  }
  const bool got = std::fgets(line, static_cast<int>(size), f) != nullptr;
  if (!got && std::ferror(f)) err = errno;
  std::fclose(f);
  return got;
#else
  // One open, one read, one close per file: nothing else is paid per entry
  // of a scan. A FIFO reads nothing or fails, and the file counts as
  // unreadable; procfs stat files hold their whole line at the first read.
  const int fd = open_nonblocking(path);
  if (fd < 0) {
    err = errno;
    return false;
  }
  size_t have = 0;
  bool failed = false;
  while (have + 1 < size) {
    const ssize_t n = read(fd, line + have, size - 1 - have);
    if (n < 0) {
      failed = true;
      err = errno;
    }
    if (n <= 0) break;
    const void* newline = std::memchr(line + have, '\n', static_cast<size_t>(n));
    have += static_cast<size_t>(n);
    if (newline) {
      have = static_cast<size_t>(static_cast<const char*>(newline) - line) + 1;
      break;
    }
  }
  close(fd);
  if (failed || have == 0) return false;
  line[have] = '\0';
  return true;
#endif
}
