// The geometry and interval readers against the C library calls they stand
// for: sscanf "%dx%d%c" (where its numbers are short enough to be defined)
// and strtod with the whole value consumed.
#include "fuzz_check.h"
#include "options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A command-line value has no NUL inside.
  const std::string value = std::string(reinterpret_cast<const char*>(data), size).c_str();

  int width = -1, height = -1;
  const bool geometry = bx_parse_geometry(value, width, height);
  if (geometry) {
    FUZZ_CHECK(width >= 200 && width <= 7680 && height >= 150 && height <= 4320);
  } else {
    FUZZ_CHECK(width == -1 && height == -1);
  }
  if (fuzz_short_numbers(value)) {
    int w = 0, h = 0;
    char extra = 0;
    const bool want =
        std::sscanf(value.c_str(), "%dx%d%c", &w, &h, &extra) == 2 && w >= 200 && w <= 7680 && h >= 150 && h <= 4320;
    FUZZ_CHECK(geometry == want);
    if (want) FUZZ_CHECK(width == w && height == h);
  }

  double seconds = -1.0;
  const bool interval = bx_parse_interval(value, seconds);
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  const bool want = *end == '\0' && v > 0.0;
  FUZZ_CHECK(interval == want);
  FUZZ_CHECK(interval ? seconds == v : seconds == -1.0);
  return 0;
}
