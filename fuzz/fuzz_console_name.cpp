// The console's thread names: whatever the bytes, what reaches the terminal
// is valid UTF-8 without a control character (C0, DEL, C1, the
// bidirectional overrides and isolates), and a name that holds none of
// those, as valid UTF-8, is printed unchanged. The table's rows keep that.
#include "fuzz_check.h"
#include "report.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What a terminal would take as a command or a reordering, here listed
// apart from the program's own list.
bool terminal_control(uint32_t cp) {
  if (cp <= 0x1f || cp == 0x7f) return true;      // C0, DEL
  if (cp >= 0x80 && cp <= 0x9f) return true;      // C1
  if (cp >= 0x202a && cp <= 0x202e) return true;  // LRE, RLE, PDF, LRO, RLO
  return cp >= 0x2066 && cp <= 0x2069;            // LRI, RLI, FSI, PDI
}

// Valid UTF-8 with no control but those in `allowed`.
bool safe(const std::string& text, const char* allowed = "") {
  std::vector<uint32_t> cps;
  if (!fuzz_utf8_code_points(text, &cps)) return false;
  for (uint32_t cp : cps) {
    if (terminal_control(cp) && !(cp != 0 && cp < 0x80 && std::strchr(allowed, static_cast<int>(cp)))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const std::string shown = report_console_name(name);
  FUZZ_CHECK(safe(shown));
  FUZZ_CHECK(shown.size() <= name.size());
  FUZZ_CHECK(report_console_name(shown) == shown);
  if (safe(name)) FUZZ_CHECK(shown == name);

  // A record's name, as the sampler stores it: at most 63 bytes up to a NUL.
  kth_t rec{};
  rec.pid = 7;
  std::snprintf(rec.comm, sizeof(rec.comm), "%s", name.c_str());
  const double percent = 1.5;
  for (bool mock : {false, true}) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* out = open_memstream(&text, &length);
    FUZZ_CHECK(out != nullptr);
    report_write_table(out, &rec, &percent, 1, "title", mock);
    std::fclose(out);
    const std::string table(text, length);
    std::free(text);
    FUZZ_CHECK(safe(table, "\n"));
    FUZZ_CHECK(table.find(report_console_name(rec.comm)) != std::string::npos);
  }
  return 0;
}
