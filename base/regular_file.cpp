#include "regular_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "utf8_io.h"

#ifdef _WIN32
#include <windows.h>

#include "file_ops.h"
#else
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

namespace {

// A file as the platform opens it: a HANDLE on Windows, a descriptor
// elsewhere; -1 for none.
using OsFile = intptr_t;

#ifdef _WIN32
OsFile open_for_reading(const char* path, int& err) {
  const HANDLE h =
      CreateFileW(bx_wide_name(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) return reinterpret_cast<OsFile>(h);
  err = bx_open_errno(GetLastError());
  return -1;
}

void close_file(OsFile f) { CloseHandle(reinterpret_cast<HANDLE>(f)); }

// A seek and plain reads: under Wine a read at a given offset also signals
// the handle, one more call to its server.
bool rewind_file(OsFile f) {
  return SetFilePointerEx(reinterpret_cast<HANDLE>(f), LARGE_INTEGER{}, nullptr, FILE_BEGIN);
}

long long read_some(OsFile f, char* to, size_t size, int& err) {
  DWORD n = 0;
  if (ReadFile(reinterpret_cast<HANDLE>(f), to, static_cast<DWORD>(size), &n, nullptr)) return n;
  const DWORD e = GetLastError();
  err = e == ERROR_NOT_ENOUGH_MEMORY || e == ERROR_OUTOFMEMORY ? ENOMEM : EIO;
  return -1;
}
#else
OsFile open_for_reading(const char* path, int& err) {
  const int fd = open_nonblocking(path);
  if (fd < 0) err = errno;
  return fd;
}

void close_file(OsFile f) { close(static_cast<int>(f)); }

bool rewind_file(OsFile f) { return lseek(static_cast<int>(f), 0, SEEK_SET) == 0; }

long long read_some(OsFile f, char* to, size_t size, int& err) {
  const ssize_t n = read(static_cast<int>(f), to, size);
  if (n < 0) err = errno;
  return n;
}
#endif

// The first line from where `f` stands: procfs stat files hold their whole
// line at the first read, and make it anew at each read from the start.
bool read_line(OsFile f, char* line, size_t size, int& err) {
  size_t have = 0;
  while (have + 1 < size) {
    const long long n = read_some(f, line + have, size - 1 - have, err);
    if (n < 0) return false;
    if (n == 0) break;
    const void* newline = std::memchr(line + have, '\n', static_cast<size_t>(n));
    have += static_cast<size_t>(n);
    if (newline) {
      have = static_cast<size_t>(static_cast<const char*>(newline) - line) + 1;
      break;
    }
  }
  if (have == 0) return false;
  line[have] = '\0';
  return true;
}

int& error_or(int* error, int& ignored) {
  int& err = error ? *error : ignored;
  err = 0;
  return err;
}

}  // namespace

bool bx_read_first_line(const char* path, char* line, size_t size, int* error) {
  // One open, one read, one close per file: nothing else is paid per entry
  // of a scan. A FIFO reads nothing or fails, and the file counts as
  // unreadable.
  int ignored = 0;
  int& err = error_or(error, ignored);
  const OsFile f = open_for_reading(path, err);
  if (f < 0) return false;
  const bool got = read_line(f, line, size, err);
  close_file(f);
  return got;
}

BxHeldFiles::~BxHeldFiles() {
  for (auto& [name, held] : by_name) close_file(held.file);
}

bool bx_read_first_line_held(BxHeldFiles& held, const char* path, char* line, size_t size, int* error) {
  int ignored = 0;
  int& err = error_or(error, ignored);
  const auto kept = held.by_name.find(path);
  if (kept != held.by_name.end()) {
    if (rewind_file(kept->second.file) && read_line(kept->second.file, line, size, err)) {
      kept->second.read = true;
      return true;
    }
    // Its process has ended: the name may now be another's.
    close_file(kept->second.file);
    held.by_name.erase(kept);
    err = 0;
  }
  const OsFile f = open_for_reading(path, err);
  if (f < 0) return false;
  const bool got = read_line(f, line, size, err);
  if (got && held.hold && held.by_name.size() < held.most)
    held.by_name.emplace(path, BxHeldFiles::Held{f, true});
  else
    close_file(f);
  return got;
}

void bx_held_files_end_pass(BxHeldFiles& held) {
  for (auto it = held.by_name.begin(); it != held.by_name.end();) {
    if (it->second.read) {
      it->second.read = false;
      ++it;
    } else {
      close_file(it->second.file);
      it = held.by_name.erase(it);
    }
  }
}
