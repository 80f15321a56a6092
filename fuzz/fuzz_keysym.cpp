// The Windows layer's keysym names: any string maps to a keysym or to 0, and
// a keysym found by a name of two or more bytes has that name (or, for
// "space", the one-byte name " ") in the other table.
#include <X11/keysym.h>

#include "fuzz_check.h"
#include "keysym_names.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string s = std::string(reinterpret_cast<const char*>(data), size).c_str();
  const unsigned long k = bx_keysym_from_name(s.c_str());
  if (s.empty()) FUZZ_CHECK(k == 0);
  if (s.size() == 1) FUZZ_CHECK(k == static_cast<unsigned char>(s[0]));
  if (s.size() > 1 && k != 0) {
    char name[16];
    FUZZ_CHECK(bx_keysym_name(k, name));
    FUZZ_CHECK(s == name || (s == "space" && std::strcmp(name, " ") == 0));
  }

  // The other direction over keysyms taken from the input bytes.
  unsigned long sym = 0;
  std::memcpy(&sym, data, size < sizeof(sym) ? size : sizeof(sym));
  char name[16];
  std::memset(name, 0x55, sizeof(name));
  if (bx_keysym_name(sym, name)) {
    FUZZ_CHECK(std::memchr(name, '\0', sizeof(name)) != nullptr && name[0] != '\0');
    const unsigned long back = bx_keysym_from_name(name);
    // F keys have a name but are not looked up by it.
    FUZZ_CHECK(back == sym || (back == 0 && name[0] == 'F' && sym >= 0xffbe && sym <= 0xffe0));
  }
  return 0;
}
