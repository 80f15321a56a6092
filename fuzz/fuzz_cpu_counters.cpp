// The log's CPU counters from a /proc/stat the input makes, against a model
// of the "cpu %llu %llu %llu %llu %llu" conversion written out by hand:
// "cpu" at the very start, then up to five numbers, each after any white
// space, with an optional sign (a minus wraps as strtoull does); the first
// that does not convert ends the line, and what it leaves out stays 0.
// Where every number is short enough for scanf to be defined (at most nine
// digits), the two must agree.
#include "cpu_counters.h"
#include "fuzz_check.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

CpuCounters model(const std::string& text) {
  unsigned long long values[5] = {};
  if (text.compare(0, 3, "cpu") == 0) {
    size_t i = 3;
    for (unsigned long long& v : values) {
      while (i < text.size() && white(text[i])) ++i;
      const bool minus = i < text.size() && text[i] == '-';
      if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
      if (i >= text.size() || !digit(text[i])) break;
      unsigned long long n = 0;
      while (i < text.size() && digit(text[i])) n = n * 10 + static_cast<unsigned long long>(text[i++] - '0');
      v = minus ? 0 - n : n;
    }
  }
  return {values[0], values[2], values[3], values[4]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In memory where there is /dev/shm: a file is written for every input.
  static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                  "/fuzz-cpu-counters-" + std::to_string(getpid());
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(f != nullptr);
  FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), f) == text.size());
  std::fclose(f);
  const CpuCounters got = cpu_counters_from(path.c_str());
  if (!fuzz_short_numbers(text)) return 0;
  FUZZ_CHECK(got == model(text));
  return 0;
}
