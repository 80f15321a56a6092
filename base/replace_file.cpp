// rand_s is declared only on request.
#define _CRT_RAND_S
#include "replace_file.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "file_ops.h"

#ifndef _WIN32
#include <sys/random.h>
#include <sys/resource.h>
#endif

namespace {

// Each name is drawn afresh, so names planted beforehand cannot use them all.
constexpr int kTempTries = 100;

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// 64 bits from the system's random source. Without one (never seen, but the
// call can fail) the clock and a counter keep names apart; O_EXCL keeps the
// creation safe either way.
uint64_t random_bits() {
  uint64_t v = 0;
#ifdef _WIN32
  unsigned hi = 0, lo = 0;
  if (rand_s(&hi) == 0 && rand_s(&lo) == 0) return uint64_t{hi} << 32 | lo;
#else
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
#endif
  static uint64_t counter = 0;
  v = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix(v ^ mix(++counter) ^ reinterpret_cast<uintptr_t>(&v));
}

std::string hex16(uint64_t v) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s(16, '0');
  for (int i = 15; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
  return s;
}

// Where the new file of `path` goes: the file a symbolic link names, so the
// link stays. Only a regular file is replaced: opening a pipe would wait for
// a reader, and a directory or a device is no place for a file. Every check
// of the target belongs here, before anything is written beside it.
bool resolve_target(const std::string& path, bool follow_link, BxReplaceFile& out, BxStat& st, int& error) {
  error = 0;
  out.target = bx_link_target(path);
  if (!follow_link && out.target != path) {
    error = ELOOP;  // a link came where the walk found none
    return false;
  }
  out.replaces = bx_stat(path, st) == 0;
  if (out.replaces && !S_ISREG(st.st_mode)) return false;
  if (out.replaces && bx_refuses_replacing(st)) {
    error = EACCES;
    return false;
  }
  // Every name below goes through the held folder.
  std::string via;
  errno = 0;
  out.folder = bx_hold_folder(bx_folder_of(out.target), follow_link, via);
  if (out.folder < 0 && errno != 0) {
    error = errno;
    return false;
  }
  const size_t slash = bx_last_separator(out.target);
  if (out.folder >= 0)
    out.target = via + "/" + (slash == std::string::npos ? out.target : out.target.substr(slash + 1));
  return true;
}

// A random name beside `target` for its new file. It starts with "." so
// that listings do not show it while it is written.
std::string temp_name_beside(const std::string& target, uint64_t bits) {
  const size_t slash = bx_last_separator(target);
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + "." + base + "." + hex16(bits) + ".tmp";
}

// Gives `out.temp` a fresh random name beside the target and makes it with
// `make`, which returns false with errno set; names taken by others are
// drawn again. False with `error` set and no name when none can be had.
template <class Make>
bool take_temp_name(BxReplaceFile& out, int& error, Make make) {
  for (int tries = 0; tries < kTempTries; ++tries) {
    out.temp = temp_name_beside(out.target, out.draw ? out.draw() : random_bits());
    errno = 0;
    if (make(out.temp)) return true;
    error = errno;
    if (error != EEXIST) break;
  }
  out.temp.clear();
  return false;
}

// A new file beside the target, opened for writing only by us: unnamed
// where the file system offers that, else under a temporary name.
std::FILE* open_temp_beside(BxReplaceFile& out, int& error) {
  out.unnamed = false;
  if (!out.named_only) {
    errno = 0;
    if (std::FILE* f = bx_fopen_unnamed(bx_folder_of(out.target))) {
      out.unnamed = true;
      return f;
    }
    error = errno;
    if (!bx_unnamed_not_offered(error)) return nullptr;
  }
  std::FILE* f = nullptr;
  take_temp_name(out, error, [&f](const std::string& name) {
    f = bx_fopen_new(name);
    return f != nullptr;
  });
  return f;
}

// Names the complete unnamed file: as the target itself where there is
// none, else under a temporary name that the rename then puts in its place.
// `placed` tells that the target itself was made.
bool name_unnamed(BxReplaceFile& out, bool& placed, int& error) {
  placed = false;
  errno = 0;
  if (!out.replaces && bx_name_unnamed(out.file, out.target)) {
    placed = true;
    return true;
  }
  // A target that came since the start is replaced whole like any other.
  if (!out.replaces && errno != EEXIST) {
    error = errno;
    return false;
  }
  return take_temp_name(out, error, [&out](const std::string& name) { return bx_name_unnamed(out.file, name); });
}

// What the file-size limit lets a file hold.
uint64_t size_limit() {
#ifndef _WIN32
  struct rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) return lim.rlim_cur;
#endif
  return UINT64_MAX;
}

void close_and_remove(BxReplaceFile& out) {
  if (out.file) std::fclose(out.file);
  out.file = nullptr;
  if (!out.temp.empty()) bx_remove(out.temp);
  out.temp.clear();
  bx_release_folder(out.folder);
  out.folder = -1;
}

}  // namespace

BxReplaceFile::~BxReplaceFile() { close_and_remove(*this); }

bool bx_replace_begin(BxReplaceFile& out, const std::string& path, int& error, bool follow_link) {
  close_and_remove(out);
  out.error = 0;
  out.room = size_limit();
  make_parent_dirs(path);
  BxStat st;
  if (!resolve_target(path, follow_link, out, st, error) || !(out.file = open_temp_beside(out, error))) {
    close_and_remove(out);
    return false;
  }
  // A replaced file keeps its permissions.
  if (out.replaces) bx_copy_mode(out.file, st);
  return true;
}

void bx_replace_write(BxReplaceFile& out, const void* data, size_t size) {
  if (!out.file || out.error != 0 || size == 0) return;
  if (size > out.room) {
    out.error = EFBIG;
    return;
  }
  out.room -= size;
  errno = 0;
  if (std::fwrite(data, 1, size, out.file) != size) out.error = errno != 0 ? errno : -1;
}

bool bx_replace_commit(BxReplaceFile& out, int& error) {
  if (!out.file) {
    error = 0;
    return false;
  }
  errno = 0;
  bool ok = out.error == 0 && std::fflush(out.file) == 0;
  // On the disk before it replaces an old file, which a crash could
  // otherwise leave empty; a new file has nothing to lose and is not waited for.
  ok = ok && (!out.replaces || bx_sync_file(out.file));
  error = out.error != 0 ? out.error : errno;
  bool placed = false;
  if (ok && out.unnamed && !name_unnamed(out, placed, error)) ok = false;
  const int closed = std::fclose(out.file);
  out.file = nullptr;
  if (closed != 0 && ok) {
    ok = false;
    error = errno;
    if (placed) bx_remove(out.target);
  }
  if (ok && !placed && !bx_rename_replacing(out.temp, out.target, error)) ok = false;
  if (ok) {
    out.temp.clear();
    error = 0;
    bx_release_folder(out.folder);
    out.folder = -1;
  } else {
    if (error < 0) error = 0;
    close_and_remove(out);
  }
  return ok;
}

void bx_replace_abort(BxReplaceFile& out) { close_and_remove(out); }
