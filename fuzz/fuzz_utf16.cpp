// The UTF-8 and UTF-16 conversions that Windows' arguments and file names
// go through, natively. Any bytes read as UTF-8 give UTF-16 without a lone
// surrogate that converts back to valid UTF-8, the same bytes when they
// were valid; any 16-bit units give valid UTF-8 that converts back to the
// same units, each lone surrogate replaced by U+FFFD. The decoder's pieces
// are checked against a validator of its own.
#include "fuzz_check.h"
#include "utf8_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

bool high(char16_t u) { return u >= 0xd800 && u <= 0xdbff; }
bool low(char16_t u) { return u >= 0xdc00 && u <= 0xdfff; }

// The units with each surrogate that has no partner replaced.
std::u16string paired(const std::u16string& units) {
  std::u16string out;
  for (size_t i = 0; i < units.size(); ++i) {
    if (high(units[i]) && i + 1 < units.size() && low(units[i + 1])) {
      out += units[i];
      out += units[++i];
    } else {
      out += (high(units[i]) || low(units[i])) ? u'\xfffd' : units[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::u16string units = bx_utf16_from_utf8(bytes);
  FUZZ_CHECK(units.size() <= bytes.size());
  FUZZ_CHECK(paired(units) == units);
  const std::string back = bx_utf8_from_utf16(units);
  FUZZ_CHECK(fuzz_utf8_code_points(back));
  FUZZ_CHECK(bx_utf16_from_utf8(back) == units);
  if (fuzz_utf8_code_points(bytes)) FUZZ_CHECK(back == bytes);
  // Piece by piece: a character the decoder takes is one valid code point
  // of those bytes; where it replaces, no valid character starts.
  for (size_t i = 0; i < bytes.size();) {
    const BxUtf8Char c = bx_utf8_char(bytes, i);
    FUZZ_CHECK(c.length >= 1 && c.length <= 4 && c.length <= bytes.size() - i);
    std::vector<uint32_t> cps;
    if (c.valid) {
      FUZZ_CHECK(fuzz_utf8_code_points(bytes.substr(i, c.length), &cps) && cps.size() == 1 && cps[0] == c.cp);
    } else {
      FUZZ_CHECK(c.cp == 0xfffd);
      for (size_t n = 1; n <= 4 && n <= bytes.size() - i; ++n) {
        cps.clear();
        FUZZ_CHECK(!fuzz_utf8_code_points(bytes.substr(i, n), &cps) || cps.size() != 1);
      }
    }
    i += c.length;
  }

  // The same input as little-endian 16-bit units, as wmain gets them.
  std::u16string wide;
  for (size_t i = 0; i + 1 < size; i += 2) wide += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  const std::string narrow = bx_utf8_from_utf16(wide);
  std::vector<uint32_t> cps;
  FUZZ_CHECK(fuzz_utf8_code_points(narrow, &cps));
  FUZZ_CHECK(narrow.size() <= 3 * wide.size());
  const std::u16string model = paired(wide);
  FUZZ_CHECK(bx_utf16_from_utf8(narrow) == model);
  size_t pairs = 0;
  for (size_t i = 0; i + 1 < model.size(); ++i) pairs += high(model[i]) && low(model[i + 1]);
  FUZZ_CHECK(cps.size() == model.size() - pairs);
  return 0;
}
