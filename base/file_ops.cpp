#include "file_ops.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <sys/locking.h>
#else
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "link_rule.h"
#include "utf8_io.h"

#ifdef _WIN32
int bx_open_errno(unsigned long error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}
#endif

namespace {

#ifdef _WIN32
// Shared for deletion as well: a program that ends while the file is
// written (a stop in the middle of a screenshot) can still remove it.
int open_new(const std::string& utf8) {
  const HANDLE h =
      CreateFileW(bx_wide_name(utf8).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = bx_open_errno(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(bx_wide_name(utf8).c_str());
    errno = EMFILE;
  }
  return fd;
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

// The read-only attribute, as the C library gives it.
bool read_only(const BxStat& st) { return !(st.st_mode & _S_IWRITE); }

// The error number of a failed write's system error.
int write_errno(DWORD error) {
  switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_FILE_TOO_LARGE: return EFBIG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_LOCK_VIOLATION: return EACCES;
    // A handle not open for writing, as the C runtime and POSIX call it.
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

void fd_cut(int fd, long long size) { (void)_chsize_s(fd, size); }
#else
int open_new(const std::string& utf8) { return open(utf8.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

bool is_separator(char c) { return c == '/'; }

void fd_cut(int fd, long long size) { (void)!ftruncate(fd, size); }
#endif

}  // namespace

#ifdef _WIN32

int bx_stat(const std::string& utf8, BxStat& st) { return _wstat64(bx_wide_name(utf8).c_str(), &st); }
int bx_fstat(std::FILE* f, BxStat& st) { return _fstat64(_fileno(f), &st); }
std::string bx_link_target(const std::string& utf8) { return utf8; }
// A read-only file is refused as Windows refuses it, also where the
// process could write it anyway (an administrator, or Wine run by root).
std::FILE* bx_fopen_append(const std::string& utf8, bool, std::string& refused) {
  refused.clear();
  std::FILE* f = bx_fopen(utf8, "ab");
  BxStat st;
  if (f && bx_fstat(f, st) == 0 && read_only(st)) {
    std::fclose(f);
    errno = EACCES;
    return nullptr;
  }
  return f;
}
bool bx_names_stream(const std::string&, std::FILE*) { return true; }
bool bx_names_file(const std::string&, const BxStat&) { return true; }
int bx_remove(const std::string& utf8) { return _wremove(bx_wide_name(utf8).c_str()); }

// _wrename refuses an existing target; std::filesystem replaces it. Its error
// codes are not errno values there, so none is passed on.
bool bx_rename_replacing(const std::string& from, const std::string& to, int& error) {
  std::error_code ec;
  std::filesystem::rename(bx_fs_path(from), bx_fs_path(to), ec);
  error = 0;
  return !ec;
}

std::FILE* bx_fopen_unnamed(const std::string&) {
  errno = EINVAL;
  return nullptr;
}

bool bx_name_unnamed(std::FILE*, const std::string&) {
  errno = EINVAL;
  return false;
}

int bx_hold_folder(const std::string&, bool, std::string& via) {
  via.clear();
  errno = 0;
  return -1;
}
void bx_release_folder(int) {}

// The only mode Windows has, read-only, is never copied: such a file is
// not replaced (bx_refuses_replacing).
void bx_copy_mode(std::FILE*, const BxStat&) {}
bool bx_refuses_replacing(const BxStat& st) { return read_only(st); }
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

#else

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

namespace {

// Linux's rule for existing files in shared sticky folders, kept where its
// switches are off. `file` is what the open meets at `utf8`; false with
// errno set when it must not be written, and `refused` saying why where the
// rule refuses it.
bool shared_file_allows(const std::string& utf8, bool follow_link, const struct stat& file, std::string& refused) {
  if (file.st_uid == geteuid()) return true;  // our own, or just made
  struct stat dir;
  if (stat(bx_folder_of(follow_link ? bx_link_target(utf8) : utf8).c_str(), &dir) != 0) return false;
  if (bx_shared_file_rule_allows(dir.st_mode, dir.st_uid, file.st_mode, file.st_uid, geteuid(), refused)) return true;
  errno = EACCES;
  return false;
}

// open(2) that follows no symbolic link anywhere on the path where the
// kernel offers that (openat2, Linux 5.6), and none at its end elsewhere.
int open_following_no_link(const std::string& utf8, int flags) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
  struct open_how how = {};
  how.flags = static_cast<__u64>(static_cast<unsigned>(flags));
  how.mode = (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? 0666 : 0;  // openat2 wants 0 otherwise
  how.resolve = RESOLVE_NO_SYMLINKS;
  const long fd = syscall(SYS_openat2, AT_FDCWD, utf8.c_str(), &how, sizeof how);
  // Older kernels, and sandboxes that refuse the call, get the plain open.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return static_cast<int>(fd);
#endif
  return open(utf8.c_str(), flags | O_NOFOLLOW, 0666);
}

}  // namespace

std::FILE* bx_fopen_append(const std::string& utf8, bool follow_link, std::string& refused) {
  refused.clear();
  struct stat st;
  int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK;
  // Refused before the open, with the reason, where the kernel's switch
  // would refuse it without one; checked again on what was opened.
  const bool found = (follow_link ? stat(utf8.c_str(), &st) : lstat(utf8.c_str(), &st)) == 0;
  if (found && !shared_file_allows(utf8, follow_link, st, refused)) return nullptr;
  // Opening a FIFO for writing alone waits for a reader, or fails at once
  // without blocking; for reading and writing Linux opens it at once.
  if (found && S_ISFIFO(st.st_mode)) flags = (flags & ~O_WRONLY) | O_RDWR;
  const int fd = follow_link ? open(utf8.c_str(), flags, 0666) : open_following_no_link(utf8, flags);
  if (fd < 0) return nullptr;
  std::FILE* f = nullptr;
  if (fstat(fd, &st) == 0 && shared_file_allows(utf8, follow_link, st, refused)) {
    // Only a pipe keeps the writes from waiting; a terminal or a file waits
    // as it always did.
    if (!S_ISFIFO(st.st_mode)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    f = fdopen(fd, "ab");
  }
  if (!f) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

bool bx_names_stream(const std::string& utf8, std::FILE* f) {
  struct stat held;
  return fstat(fileno(f), &held) == 0 && bx_names_file(utf8, held);
}

bool bx_names_file(const std::string& utf8, const BxStat& held) {
  struct stat named;
  return stat(utf8.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int bx_remove(const std::string& utf8) { return std::remove(utf8.c_str()); }

bool bx_rename_replacing(const std::string& from, const std::string& to, int& error) {
  const bool ok = std::rename(from.c_str(), to.c_str()) == 0;
  error = ok ? 0 : errno;
  return ok;
}

std::FILE* bx_fopen_unnamed(const std::string& dir) {
  const int fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

bool bx_name_unnamed(std::FILE* f, const std::string& utf8) {
  // Through /proc, as any user may; without /proc only with
  // CAP_DAC_READ_SEARCH, which AT_EMPTY_PATH asks for.
  const std::string self = "/proc/self/fd/" + std::to_string(fileno(f));
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, utf8.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  const int e = errno;
  if (e != ENOENT || access("/proc/self/fd", X_OK) == 0) return false;
  if (linkat(fileno(f), "", AT_FDCWD, utf8.c_str(), AT_EMPTY_PATH) == 0) return true;
  errno = e;
  return false;
}

int bx_hold_folder(const std::string& dir, bool follow_links, std::string& via) {
  via.clear();
  const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  const int fd = follow_links ? open(dir.c_str(), flags) : open_following_no_link(dir, flags);
  if (fd < 0) return -1;
  via = "/proc/self/fd/" + std::to_string(fd);
  if (access(via.c_str(), F_OK) != 0) {
    close(fd);
    via.clear();
    errno = 0;
    return -1;
  }
  return fd;
}

void bx_release_folder(int held) {
  if (held >= 0) close(held);
}

void bx_copy_mode(std::FILE* f, const BxStat& from) { fchmod(fileno(f), from.st_mode & 07777); }
bool bx_refuses_replacing(const BxStat&) { return false; }
bool bx_sync_file(std::FILE* f) { return fsync(fileno(f)) == 0; }

bool bx_lock_stream(std::FILE* f, bool lock, std::chrono::milliseconds) {
  while (flock(fileno(f), lock ? LOCK_EX : LOCK_UN) != 0)
    if (errno != EINTR) return false;
  return true;
}

#endif

bool bx_unnamed_not_offered(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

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

#ifdef _WIN32

// Through the file's handle: the C runtime's _write reports a write that
// stopped short (a full disk) as a failure of all of it, with an error
// number left from an earlier call, and keeps the part that landed. The
// stream appends by seeking to the end before each write; so does this.
bool bx_append_whole(std::FILE* f, std::string_view bytes, long long* end) {
  const int fd = _fileno(f);
  const auto h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  const bool disk = GetFileType(h) == FILE_TYPE_DISK;
  LARGE_INTEGER start{};
  if (disk && !SetFilePointerEx(h, LARGE_INTEGER{}, &start, FILE_END)) {
    errno = write_errno(GetLastError());
    return false;
  }
  size_t done = 0;
  DWORD error = ERROR_SUCCESS;
  while (done < bytes.size()) {
    const size_t left = bytes.size() - done;
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), &n, nullptr)) {
      error = GetLastError();
      break;
    }
    if (n == 0) {
      error = ERROR_DISK_FULL;
      break;
    }
    done += n;
  }
  if (done == bytes.size()) {
    if (end) *end = disk ? start.QuadPart + static_cast<long long>(done) : -1;
    return true;
  }
  // Cut back to where this write began: the log's writers hold its lock
  // for a row, so nothing another writer added goes with it.
  if (disk && done > 0) fd_cut(fd, start.QuadPart);
  errno = write_errno(error);
  return false;
}

#else

bool bx_append_whole(std::FILE* f, std::string_view bytes, long long* end) {
  const int fd = fileno(f);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n == 0 || errno != EINTR) {
      if (n == 0) errno = ENOSPC;
      break;
    }
  }
  if (done == bytes.size()) {
    if (end) *end = lseek(fd, 0, SEEK_CUR);  // O_APPEND: the end of this write
    return true;
  }
  const int error = errno;
  // Appending leaves the position at the end of what landed. Cut only while
  // that is still the end: nothing another writer added goes with it.
  BxStat st;
  const long long at = lseek(fd, 0, SEEK_CUR);
  if (done > 0 && at >= static_cast<long long>(done) && bx_fstat(f, st) == 0 && S_ISREG(st.st_mode) && st.st_size == at)
    fd_cut(fd, at - static_cast<long long>(done));
  errno = error;
  return false;
}

#endif

bool bx_cut_stream(std::FILE* f, long long size) {
#ifdef _WIN32
  errno = _chsize_s(_fileno(f), size);
  return errno == 0;
#else
  return ftruncate(fileno(f), size) == 0;
#endif
}

std::string bx_folder_of(const std::string& utf8) {
  const size_t slash = bx_last_separator(utf8);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : utf8.substr(0, slash);
}

size_t bx_last_separator(const std::string& utf8) {
  for (size_t i = utf8.size(); i-- > 0;)
    if (is_separator(utf8[i])) return i;
  return std::string::npos;
}

void make_parent_dirs(const std::string& path) {
  const size_t slash = bx_last_separator(path);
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
