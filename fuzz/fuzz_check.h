// What the fuzzers share. A broken property ends the run at once, with the
// input saved by libFuzzer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

// No run of more than nine digits: scanf's conversions of the text are then
// defined, so they can serve as the reference.
inline bool fuzz_short_numbers(const std::string& s) {
  int run = 0;
  for (char c : s) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 9) return false;
  }
  return true;
}

// A file's bytes; empty when it cannot be read.
inline std::string fuzz_read_file(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// The code points of `s` when it is valid UTF-8 (RFC 3629: no overlong
// form, no surrogate, nothing beyond U+10FFFF); false when it is not.
// Written apart from the program's own decoder, to check it.
inline bool fuzz_utf8_code_points(const std::string& s, std::vector<uint32_t>* out = nullptr) {
  for (size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    size_t more = 0;
    uint32_t cp = lead, least = 0;
    if (lead >= 0x80) {
      if ((lead & 0xe0) == 0xc0) {
        more = 1, cp = lead & 0x1fu, least = 0x80;
      } else if ((lead & 0xf0) == 0xe0) {
        more = 2, cp = lead & 0x0fu, least = 0x800;
      } else if ((lead & 0xf8) == 0xf0) {
        more = 3, cp = lead & 0x07u, least = 0x10000;
      } else {
        return false;
      }
    }
    if (i + more >= s.size() && more > 0) return false;
    for (size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      cp = cp << 6 | (next & 0x3fu);
    }
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    if (out) out->push_back(cp);
    i += more + 1;
  }
  return true;
}

// Reads a fuzzer's input front to back; past its end every read is 0.
struct FuzzInput {
  const uint8_t* p;
  size_t left;
  uint8_t byte() {
    if (!left) return 0;
    --left;
    return *p++;
  }
  std::string bytes(size_t n) {
    n = std::min(n, left);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
};
