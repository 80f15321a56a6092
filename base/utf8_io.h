// File names and arguments are UTF-8 throughout the program. Linux takes the
// bytes as they are; Windows gets UTF-16 through the CRT's wide calls, since
// its narrow calls go through the ANSI code page and mangle everything else.
// Every difference between the two systems in naming files lives here.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Pure conversions. A byte or unit that starts no valid sequence, a cut-off
// sequence and an unpaired surrogate each become one U+FFFD.
std::string bx_utf8_from_utf16(std::u16string_view utf16);

// One character read from `utf8` at `at`: its code point and the bytes it
// takes. A byte that starts no valid sequence, or a sequence cut off or
// broken (the bytes taken up to there), reads as one U+FFFD that is not
// `valid`; the next byte starts afresh. Lengths and the allowed range of
// the second byte exclude overlong forms, surrogates and values beyond
// U+10FFFF.
struct BxUtf8Char {
  char32_t cp = 0;
  size_t length = 0;
  bool valid = false;
};

// Inline, with bx_fopen: the sampler library opens its files through them
// without linking the framework.
inline BxUtf8Char bx_utf8_char(std::string_view utf8, size_t at) {
  size_t i = at;
  const unsigned char lead = static_cast<unsigned char>(utf8[i++]);
  if (lead < 0x80) return {lead, 1, true};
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
    return {0xfffd, 1, false};
  }
  for (; more > 0 && i < utf8.size(); --more, ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < lo || c > hi) break;
    cp = cp << 6 | (c & 0x3f);
    lo = 0x80;
    hi = 0xbf;
  }
  if (more > 0) return {0xfffd, i - at, false};
  return {cp, i - at, true};
}

inline std::u16string bx_utf16_from_utf8(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const BxUtf8Char c = bx_utf8_char(utf8, i);
    i += c.length;
    if (c.cp >= 0x10000) {
      out += static_cast<char16_t>(0xd800 + ((c.cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xdc00 + ((c.cp - 0x10000) & 0x3ff));
    } else {
      out += static_cast<char16_t>(c.cp);
    }
  }
  return out;
}

#ifdef _WIN32
// A UTF-8 name as the wide name the CRT's wide calls take.
inline std::wstring bx_wide_name(const std::string& utf8) {
  const std::u16string name = bx_utf16_from_utf8(utf8);
  return std::wstring(name.begin(), name.end());
}
#endif

// std::fopen by a UTF-8 name.
inline std::FILE* bx_fopen(const std::string& utf8, const char* mode) {
#ifdef _WIN32
  std::wstring wide_mode;
  for (const char* m = mode; *m; ++m) wide_mode += static_cast<wchar_t>(*m);
  return _wfopen(bx_wide_name(utf8).c_str(), wide_mode.c_str());
#else
  return std::fopen(utf8.c_str(), mode);
#endif
}

// Writes UTF-8 text to `stream` (stdout or stderr) as it is, except where it
// is a Windows console: that shows the bytes of a file in its own code page,
// so it is handed the characters instead (WriteConsoleW). A redirected
// stream receives the UTF-8 bytes on every platform. False when not all of
// it was written.
bool bx_write_text(std::FILE* stream, std::string_view utf8);

// The path std::filesystem needs for a UTF-8 name. Never throws: a name that
// is no valid UTF-8 gets U+FFFD on Windows and keeps its bytes on Linux.
std::filesystem::path bx_fs_path(const std::string& utf8);

#ifdef _WIN32
// The UTF-16 arguments of wmain as UTF-8.
std::vector<std::string> bx_utf8_args(int argc, wchar_t** wargv);
// What wmain does: runs `body` with the arguments in UTF-8, as main gets
// them on Linux (argv[argc] is null), and returns its status.
int bx_run_with_utf8_args(int argc, wchar_t** wargv, int (*body)(int argc, char** argv));
#endif
