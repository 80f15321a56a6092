// The sampler's stat-line parser against the scanf format it stands for.
// Where every number is short enough for scanf to be defined (at most nine
// digits), both must agree on acceptance, ticks and name.
#include "fuzz_check.h"
#include "sampler.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // scan_dir hands over one line of at most 1023 bytes, NUL-terminated.
  std::string line(reinterpret_cast<const char*>(data), size < 1023 ? size : 1023);
  line = line.c_str();

  kth_t got;
  std::memset(&got, 0x55, sizeof(got));
  const bool ok = kth_parse_stat(line.c_str(), 4242, &got);
  if (ok) {
    FUZZ_CHECK(got.pid == 4242);
    FUZZ_CHECK(std::memchr(got.comm, '\0', sizeof(got.comm)) != nullptr);
  }

  if (!fuzz_short_numbers(line)) return 0;
  const char* close = std::strrchr(line.c_str(), ')');
  bool want = false;
  unsigned long long utime = 0, stime = 0;
  if (close && close[1] != '\0') {
    char state = 0;
    int ppid = 0;
    want = std::sscanf(close + 2, "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &ppid, &utime,
                       &stime) == 4 &&
           ppid == 2;
  }
  FUZZ_CHECK(ok == want);
  if (!ok) return 0;
  FUZZ_CHECK(got.ticks == utime + stime);
  std::string comm;
  const char* open = std::strchr(line.c_str(), '(');
  if (open && open < close) {
    comm.assign(open + 1, close);
    if (comm.size() > 63) comm.resize(63);
  }
  FUZZ_CHECK(comm == got.comm);
  return 0;
}
