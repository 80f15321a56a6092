#include "utf8_io.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <system_error>
#include <thread>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/locking.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

bool is_high_surrogate(char32_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool is_low_surrogate(char32_t u) { return u >= 0xdc00 && u <= 0xdfff; }

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
  const std::u16string name = bx_utf16_from_utf8(utf8);
  return std::wstring(name.begin(), name.end());
}

int open_new(const std::string& utf8) {
  return _wopen(wide(utf8).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                _S_IREAD | _S_IWRITE);
}

// Windows enforces locks on every read and write, so the lock covers one
// byte that a log reaches only beyond 2 GiB. It cannot go farther: _locking
// locks from the file position, which the CRT takes in 32 bits.
constexpr long long kLockByte = 0x7fffffff;
constexpr auto kLockRetry = std::chrono::milliseconds(5);

enum class LockTry { kTaken, kBusy, kFailed };

// One _locking call on the lock byte; the file position is left as it was.
LockTry lock_call(int fd, int mode) {
  const long long here = _lseeki64(fd, 0, SEEK_CUR);
  if (here < 0 || _lseeki64(fd, kLockByte, SEEK_SET) != kLockByte) return LockTry::kFailed;
  errno = 0;
  LockTry result = LockTry::kTaken;
  if (_locking(fd, mode, 1) != 0)
    // Another holder is EACCES; Wine sets no errno for it at all.
    result = errno == EACCES || errno == 0 ? LockTry::kBusy : LockTry::kFailed;
  _lseeki64(fd, here, SEEK_SET);
  return result;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

long long fd_write(int fd, const char* bytes, size_t n) { return _write(fd, bytes, unsigned(n)); }
long long fd_position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
void fd_cut(int fd, long long size) { (void)_chsize_s(fd, size); }
#else
int open_new(const std::string& utf8) {
  return open(utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool is_separator(char c) { return c == '/'; }

long long fd_write(int fd, const char* bytes, size_t n) { return write(fd, bytes, n); }
long long fd_position(int fd) { return lseek(fd, 0, SEEK_CUR); }
void fd_cut(int fd, long long size) { (void)!ftruncate(fd, size); }
#endif

}  // namespace

std::string bx_utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (is_high_surrogate(cp) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (utf16[++i] - 0xdc00);
    } else if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
      cp = 0xfffd;
    }
    put_utf8(out, cp);
  }
  return out;
}

#ifdef _WIN32

std::filesystem::path bx_fs_path(const std::string& utf8) { return std::filesystem::path(wide(utf8)); }

int bx_stat(const std::string& utf8, BxStat& st) { return _wstat64(wide(utf8).c_str(), &st); }
int bx_fstat(std::FILE* f, BxStat& st) { return _fstat64(_fileno(f), &st); }
std::string bx_link_target(const std::string& utf8) { return utf8; }
std::FILE* bx_fopen_append(const std::string& utf8, bool) { return bx_fopen(utf8, "ab"); }
bool bx_names_stream(const std::string&, std::FILE*) { return true; }
int bx_remove(const std::string& utf8) { return _wremove(wide(utf8).c_str()); }

// _wrename refuses an existing target; std::filesystem replaces it. Its error
// codes are not errno values there, so none is passed on.
bool bx_rename_replacing(const std::string& from, const std::string& to, int& error) {
  std::error_code ec;
  std::filesystem::rename(bx_fs_path(from), bx_fs_path(to), ec);
  error = 0;
  return !ec;
}

void bx_copy_mode(std::FILE*, const BxStat&) {}
bool bx_sync_file(std::FILE*) { return true; }

// Nothing is buffered in the stream while the lock is taken or released.
// _LK_LOCK is not used for the wait: Wine's gives up at once.
bool bx_lock_stream(std::FILE* f, bool lock, std::chrono::milliseconds patience) {
  const int fd = _fileno(f);
  if (!lock) return lock_call(fd, _LK_UNLCK) == LockTry::kTaken;
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    const LockTry got = lock_call(fd, _LK_NBLCK);
    if (got != LockTry::kBusy) return got == LockTry::kTaken;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(kLockRetry);
  }
}

std::vector<std::string> bx_utf8_args(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && wargv; ++i) {
    const wchar_t* w = wargv[i] ? wargv[i] : L"";
    args.push_back(bx_utf8_from_utf16(std::u16string(w, w + std::wcslen(w))));
  }
  return args;
}

int bx_run_with_utf8_args(int argc, wchar_t** wargv, int (*body)(int argc, char** argv)) {
  std::vector<std::string> args = bx_utf8_args(argc, wargv);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return body(static_cast<int>(args.size()), argv.data());
}

#else

std::filesystem::path bx_fs_path(const std::string& utf8) { return std::filesystem::path(utf8); }

int bx_stat(const std::string& utf8, BxStat& st) { return stat(utf8.c_str(), &st); }
int bx_fstat(std::FILE* f, BxStat& st) { return fstat(fileno(f), &st); }

std::string bx_link_target(const std::string& utf8) {
  struct stat st;
  if (lstat(utf8.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return utf8;
  char* real = realpath(utf8.c_str(), nullptr);
  if (!real) return utf8;
  std::string resolved = real;
  std::free(real);
  return resolved;
}

std::FILE* bx_fopen_append(const std::string& utf8, bool follow_link) {
  struct stat st;
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW);
  // Opening a FIFO for writing alone waits for a reader, or fails at once
  // without blocking; for reading and writing Linux opens it at once.
  if (stat(utf8.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) flags = (flags & ~O_WRONLY) | O_RDWR;
  const int fd = open(utf8.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  // Only a pipe keeps the writes from waiting; a terminal or a file waits
  // as it always did.
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, "ab");
  if (!f) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

bool bx_names_stream(const std::string& utf8, std::FILE* f) {
  struct stat named, held;
  return stat(utf8.c_str(), &named) == 0 && fstat(fileno(f), &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int bx_remove(const std::string& utf8) { return std::remove(utf8.c_str()); }

bool bx_rename_replacing(const std::string& from, const std::string& to, int& error) {
  const bool ok = std::rename(from.c_str(), to.c_str()) == 0;
  error = ok ? 0 : errno;
  return ok;
}

void bx_copy_mode(std::FILE* f, const BxStat& from) { fchmod(fileno(f), from.st_mode & 07777); }
bool bx_sync_file(std::FILE* f) { return fsync(fileno(f)) == 0; }

bool bx_lock_stream(std::FILE* f, bool lock, std::chrono::milliseconds) {
  while (flock(fileno(f), lock ? LOCK_EX : LOCK_UN) != 0)
    if (errno != EINTR) return false;
  return true;
}

#endif

std::FILE* bx_fopen_new(const std::string& utf8) {
  const int fd = open_new(utf8);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    bx_remove(utf8);
  }
  return f;
}

bool bx_append_whole(std::FILE* f, std::string_view bytes) {
  const int fd = fileno(f);
  size_t done = 0;
  while (done < bytes.size()) {
    const long long n = fd_write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) errno = ENOSPC;
      break;
    }
  }
  if (done == bytes.size()) return true;
  const int error = errno;
  // Appending leaves the position at the end of what landed. Cut only while
  // that is still the end: nothing another writer added goes with it.
  BxStat st;
  const long long end = fd_position(fd);
  if (done > 0 && end >= static_cast<long long>(done) && bx_fstat(f, st) == 0 &&
      S_ISREG(st.st_mode) && st.st_size == end)
    fd_cut(fd, end - static_cast<long long>(done));
  errno = error;
  return false;
}

void make_parent_dirs(const std::string& path) {
  size_t slash = std::string::npos;
  for (size_t i = 0; i < path.size(); ++i)
    if (is_separator(path[i])) slash = i;
  if (slash == std::string::npos || slash == 0) return;
  std::string prefix;
  auto step = [&prefix] {
    std::error_code ec;  // an existing directory is the normal case
    if (!prefix.empty() && prefix != ".") std::filesystem::create_directory(bx_fs_path(prefix), ec);
    prefix += '/';
  };
  for (size_t i = 0; i < slash; ++i) {
    if (is_separator(path[i]))
      step();
    else
      prefix += path[i];
  }
  step();
}
