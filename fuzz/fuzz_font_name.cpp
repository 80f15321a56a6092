// The Windows layer's font-name reading: any bytes give a positive pixel
// size, and the size follows field 7 of the name.
#include "font_name.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = std::string(reinterpret_cast<const char*>(data), size).c_str();
  const BxFontRequest r = bx_font_request(name.c_str());
  FUZZ_CHECK(r.pixel_size > 0);

  // Field 7 found by position of the seventh "-", as an XLFD reader would.
  size_t at = 0;
  int dashes = 0;
  for (; at < name.size() && dashes < 7; ++at)
    if (name[at] == '-') ++dashes;
  if (dashes == 7) {
    const std::string field = name.substr(at, name.find('-', at) - at);
    const int n = std::atoi(field.c_str());
    FUZZ_CHECK(r.pixel_size == (n > 0 ? n : kBxDefaultPixelSize));
  } else {
    FUZZ_CHECK(r.pixel_size == kBxDefaultPixelSize);
  }
  // A null name reads as "fixed": the monospaced face at the default size.
  const BxFontRequest fixed = bx_font_request(nullptr);
  FUZZ_CHECK(fixed.mono && fixed.pixel_size == kBxDefaultPixelSize && !fixed.bold && !fixed.italic);
  return 0;
}
