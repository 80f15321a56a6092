// The logger's check of an existing file, over any file contents: a refused
// file keeps every byte; an accepted one keeps its bytes and gains exactly
// what the format asks (header when empty, a line end when the last line is
// unfinished) and the shutdown row.
#include "csv_logger.h"
#include "fuzz_check.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::string first_line_trimmed(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

const std::string& scratch_path() {
  static const std::string path = "/dev/shm/bx_fuzz_csv_" + std::to_string(getpid()) + ".csv";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = scratch_path();
  const std::string before(reinterpret_cast<const char*>(data), size);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(before.data(), 1, before.size(), f);
    std::fclose(f);
  }

  std::string err;
  bool opened = false;
  std::string header;
  {
    BxCsvLogger log;
    opened = log.open(path, "fz", {"a", "b"}, err);
    header = log.header();
    if (opened) log.close();
    FUZZ_CHECK(!log.failed());
  }
  const std::string after = fuzz_read_file(path);
  std::remove(path.c_str());

  if (!opened) {
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(err.rfind("logging file " + path + " exists with different header '", 0) == 0);
    FUZZ_CHECK(!before.empty() && first_line_trimmed(before) != header);
    return 0;
  }
  FUZZ_CHECK(err.empty());
  FUZZ_CHECK(before.empty() || first_line_trimmed(before) == header);
  FUZZ_CHECK(after.compare(0, before.size(), before) == 0);
  std::string lead;
  if (before.empty()) {
    lead = header + "\n";
  } else if (before.back() != '\n') {
    lead = "\n";
  }
  // 2024-05-01T13:45:07Z,fz,shutdown,,\n
  const std::string added = after.substr(before.size());
  FUZZ_CHECK(added.size() == lead.size() + 20 + 15);
  FUZZ_CHECK(added.compare(0, lead.size(), lead) == 0);
  FUZZ_CHECK(added.compare(lead.size() + 20, std::string::npos, ",fz,shutdown,,\n") == 0);
  return 0;
}
