/*
 * Turns UTF-16 into the program's UTF-8 and writes UTF-8 text to a stream. On Windows the wide
 * arguments become UTF-8 strings, whose pointers the program body then gets, and text bound for a
 * console is turned back into UTF-16. Elsewhere names and text pass on as the bytes they are.
 * Nothing is kept between calls.
 */
#include "utf8_io.h"

#include <cstdint>
#include <cwchar>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace {

// The first byte carries the length mark and the top bits, each later one six bits: U+20AC becomes
// e2 82 ac. Surrogates are not checked for here, so the caller replaces them first.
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

}  // namespace

std::string bx_utf8_from_utf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (is_high_surrogate(cp) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      // The pair d83d de00 gives 0x10000 + 0xf400 + 0x200 = U+1F600. `++i` consumes the low half,
      // which the next round would otherwise take for an unpaired one.
      cp = 0x10000 + ((cp - 0xd800) << 10) + (utf16[++i] - 0xdc00);
    } else if (is_high_surrogate(cp) || is_low_surrogate(cp)) {
      cp = 0xfffd;
    }
    put_utf8(out, cp);
  }
  return out;
}

#ifdef _WIN32

std::filesystem::path bx_fs_path(const std::string& utf8) { return std::filesystem::path(bx_wide_name(utf8)); }

std::vector<std::string> bx_utf8_args(int argc, wchar_t** wargv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && wargv; ++i) {
    // A null entry becomes an empty string, so the arguments after it keep their positions.
    const wchar_t* w = wargv[i] ? wargv[i] : L"";
    args.push_back(bx_utf8_from_utf16(std::u16string(w, w + std::wcslen(w))));
  }
  return args;
}

int bx_run_with_utf8_args(int argc, wchar_t** wargv, int (*body)(int argc, char** argv)) {
  std::vector<std::string> args = bx_utf8_args(argc, wargv);
  std::vector<char*> argv;
  // The pointers lead into `args`, which must not change or go away until `body` returns.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return body(static_cast<int>(args.size()), argv.data());
}

#else

std::filesystem::path bx_fs_path(const std::string& utf8) { return std::filesystem::path(utf8); }

#endif

bool bx_write_text(std::FILE* stream, std::string_view utf8) {
#ifdef _WIN32
  const intptr_t os_handle = _get_osfhandle(_fileno(stream));
  HANDLE console = reinterpret_cast<HANDLE>(os_handle);
  DWORD mode = 0;
  // GetConsoleMode fails for a file or a pipe, which sends redirected output to the byte path
  // below.
  if (os_handle != -1 && GetConsoleMode(console, &mode)) {
    // What the stream holds goes first, in its order.
    std::fflush(stream);
    const std::u16string text = bx_utf16_from_utf8(utf8);
    const std::wstring wide(text.begin(), text.end());
    DWORD written = 0;
    return WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  // The C runtime's fwrite puts an unbuffered stream (NUL, a serial port)
  // out one call per byte; _write keeps the stream's newline translation.
  if (std::fflush(stream) != 0) return false;
  const int fd = _fileno(stream);
  for (size_t done = 0; done < utf8.size();) {
    const size_t left = utf8.size() - done;
    // _write returns its count as an int, so one call is given at most 1 GiB.
    const int n = _write(fd, utf8.data() + done, static_cast<unsigned>(left < (1u << 30) ? left : (1u << 30)));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
#else
  // Out at once: an error printed by a program that runs on must be seen.
  const bool whole = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size();
  // The flush stands first so that it runs even after a short write.
  return std::fflush(stream) == 0 && whole;
#endif
}
