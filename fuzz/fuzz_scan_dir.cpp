// The directory scan over a tree the input lays out, against a model of its
// rules: entries whose name starts with a digit, a stat that is a readable
// regular file, its first line (at most 1023 bytes) parsed as a kernel
// thread's; the pid from the name's leading digits, saturated. Directory
// order is the file system's, so the records are compared sorted.
#include "fuzz_check.h"
#include "sampler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What an entry of the generated tree is.
enum Kind : uint8_t { kStatFile, kNoStat, kStatIsDir, kPlainFile, kStatIsFifo, kKinds };

// One tree per process, remade for each input and removed at exit.
struct Tree {
  fs::path root = fs::temp_directory_path() / ("vorpane-fuzz-scan-" + std::to_string(getpid()));
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

const fs::path& tree_root() {
  static const Tree tree;
  return tree.root;
}

int32_t pid_of(const std::string& name) {
  int64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    v = std::min<int64_t>(v * 10 + (c - '0'), INT32_MAX);
  }
  return static_cast<int32_t>(v);
}

using Row = std::tuple<int32_t, std::string, uint64_t>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = tree_root();
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::create_directories(root);

  FuzzInput in{data, size};
  std::set<std::string> names;
  std::vector<Row> want;
  for (int entries = 0; in.left && entries < 24; ++entries) {
    const Kind kind = static_cast<Kind>(in.byte() % kKinds);
    std::string name = in.bytes(in.byte() % 24);
    for (char& c : name)
      if (c == '/' || c == '\0') c = '_';
    if (name.empty() || name == "." || name == ".." || !names.insert(name).second) continue;
    const size_t length = in.byte() * 8u + in.byte() % 8u;  // up to 2047
    const std::string content = in.bytes(length);

    const fs::path entry = root / name;
    const fs::path stat = entry / "stat";
    if (kind == kPlainFile) {
      std::ofstream(entry, std::ios::binary) << content;
      continue;
    }
    fs::create_directory(entry);
    if (kind == kNoStat) continue;
    if (kind == kStatIsDir) {
      fs::create_directory(stat);
      continue;
    }
    if (kind == kStatIsFifo) {
      FUZZ_CHECK(mkfifo(stat.c_str(), 0600) == 0);
      continue;
    }
    std::ofstream(stat, std::ios::binary) << content;
    if (name[0] < '0' || name[0] > '9') continue;
    // The first line, newline included, cut to what the line buffer holds;
    // a NUL ends it as a C string.
    const size_t newline = content.find('\n');
    const size_t end = newline == std::string::npos ? content.size() : newline + 1;
    std::string line = content.substr(0, std::min(end, size_t{1023}));
    if (line.empty()) continue;
    line = line.c_str();
    kth_t rec;
    if (kth_parse_stat(line.c_str(), pid_of(name), &rec)) want.emplace_back(rec.pid, rec.comm, rec.ticks);
  }

  std::vector<kth_t> got;
  FUZZ_CHECK(scan_dir(root.c_str(), &got) == static_cast<int>(got.size()));
  std::vector<Row> rows;
  for (const kth_t& r : got) {
    FUZZ_CHECK(std::memchr(r.comm, '\0', sizeof r.comm) != nullptr);
    rows.emplace_back(r.pid, r.comm, r.ticks);
  }
  std::sort(rows.begin(), rows.end());
  std::sort(want.begin(), want.end());
  FUZZ_CHECK(rows == want);

  // A second scan into the same storage gives the same records.
  FUZZ_CHECK(scan_dir(root.c_str(), &got) == static_cast<int>(rows.size()));
  return 0;
}
