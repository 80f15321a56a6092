// File names and arguments are UTF-8 throughout the program. Linux takes the
// bytes as they are; Windows gets UTF-16 through the CRT's wide calls, since
// its narrow calls go through the ANSI code page and mangle everything else.
// Every difference between the two systems in opening, naming and locking
// files lives here.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Pure conversions. A byte or unit that starts no valid sequence, a cut-off
// sequence and an unpaired surrogate each become one U+FFFD.
std::string bx_utf8_from_utf16(std::u16string_view utf16);

// Inline, with bx_fopen: the sampler library opens its files through them
// without linking the framework.
inline std::u16string bx_utf16_from_utf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i++]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      continue;
    }
    // Lengths and the allowed range of the second byte exclude overlong
    // forms, surrogates and values beyond U+10FFFF.
    int more = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      more = 1;
      cp = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      more = 2;
      cp = lead & 0x0f;
      if (lead == 0xe0) lo = 0xa0;
      if (lead == 0xed) hi = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      more = 3;
      cp = lead & 0x07;
      if (lead == 0xf0) lo = 0x90;
      if (lead == 0xf4) hi = 0x8f;
    } else {
      out += u'\xfffd';
      continue;
    }
    for (; more > 0 && i < utf8.size(); --more, ++i) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < lo || c > hi) break;
      cp = cp << 6 | (c & 0x3f);
      lo = 0x80;
      hi = 0xbf;
    }
    if (more > 0) {
      out += u'\xfffd';  // the bytes taken so far; the next one starts afresh
    } else if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

// std::fopen by a UTF-8 name.
inline std::FILE* bx_fopen(const std::string& utf8, const char* mode) {
#ifdef _WIN32
  const std::u16string name = bx_utf16_from_utf8(utf8);
  const std::wstring wide_name(name.begin(), name.end());
  std::wstring wide_mode;
  for (const char* m = mode; *m; ++m) wide_mode += static_cast<wchar_t>(*m);
  return _wfopen(wide_name.c_str(), wide_mode.c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

// The path std::filesystem needs for a UTF-8 name. Never throws: a name that
// is no valid UTF-8 gets U+FFFD on Windows and keeps its bytes on Linux.
std::filesystem::path bx_fs_path(const std::string& utf8);

// Creates the missing parent directories of a file path, splitting at "/",
// and on Windows at "\\" as well. Failures are ignored: they surface when
// the file itself is opened.
void make_parent_dirs(const std::string& path);

// Opens a file for appending bytes, creating it when missing, without ever
// waiting: a FIFO that no process reads yet is opened for reading too, so
// what is written waits in the pipe, and writes into it fail where they
// would wait. A symbolic link as the last name is followed only when
// `follow_link` (the path was checked with it there). Null with errno set
// on failure.
std::FILE* bx_fopen_append(const std::string& utf8, bool follow_link);
// Appends `bytes` through the stream's descriptor, bypassing its buffer,
// whole or not at all: where a write stops short (a full disk), the part
// that landed is cut off again. False with errno set on failure.
bool bx_append_whole(std::FILE* f, std::string_view bytes);
// Whether `utf8` still names the file open as `f`; false once the file was
// renamed or removed. Always true on Windows, where an open file keeps its
// name.
bool bx_names_stream(const std::string& utf8, std::FILE* f);

// A file that must not exist yet, created for writing bytes only. Null with
// errno set on failure (EEXIST: the name is taken).
std::FILE* bx_fopen_new(const std::string& utf8);

#ifdef _WIN32
using BxStat = struct _stat64;
#else
using BxStat = struct stat;
#endif
// stat and fstat: 0 on success, -1 with errno set.
int bx_stat(const std::string& utf8, BxStat& st);
int bx_fstat(std::FILE* f, BxStat& st);
// The file a symbolic link names, so that writing there keeps the link;
// any other path unchanged.
std::string bx_link_target(const std::string& utf8);
// std::remove: 0 on success.
int bx_remove(const std::string& utf8);
// Renames `from` to `to`, replacing a file there. On failure `error` is the
// errno value, 0 where the system reports none.
bool bx_rename_replacing(const std::string& from, const std::string& to, int& error);
// Gives a new file the permission bits of the one it replaces.
void bx_copy_mode(std::FILE* f, const BxStat& from);
// Puts the written bytes on the disk, where the system offers that.
bool bx_sync_file(std::FILE* f);

// An exclusive advisory lock between processes on an open file, taken when
// `lock`, else released. False when it cannot be had: the file system has no
// locks, or on Windows another holder kept it for `patience` (Linux waits
// as long as it takes).
inline constexpr std::chrono::milliseconds kBxLockPatience = std::chrono::seconds(10);
bool bx_lock_stream(std::FILE* f, bool lock, std::chrono::milliseconds patience = kBxLockPatience);

#ifdef _WIN32
// The UTF-16 arguments of wmain as UTF-8.
std::vector<std::string> bx_utf8_args(int argc, wchar_t** wargv);
// What wmain does: runs `body` with the arguments in UTF-8, as main gets
// them on Linux (argv[argc] is null), and returns its status.
int bx_run_with_utf8_args(int argc, wchar_t** wargv, int (*body)(int argc, char** argv));
#endif
