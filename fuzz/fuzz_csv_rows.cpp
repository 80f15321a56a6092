// The logger's row writer over any existing file contents and any values,
// with writes that run out of room part way (a file size limit stands for a
// full disk): every write lands whole or leaves the file as it was, a log
// found empty gets the header before its row, and every row starts a line.
#include "csv_logger.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kColumns = {"a", "b"};

const std::string& scratch_path() {
  static const std::string path = "/dev/shm/bx_fuzz_rows_" + std::to_string(getpid()) + ".csv";
  return path;
}

long long size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Writes past `room` more bytes of file size fail while it lives; `room`
// below 0 means no limit.
struct Room {
  rlimit saved{};
  Room(long long size, int room) {
    getrlimit(RLIMIT_FSIZE, &saved);
    if (room < 0) return;
    rlimit lim = saved;
    lim.rlim_cur = rlim_t(size + room);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~Room() { setrlimit(RLIMIT_FSIZE, &saved); }
};

// What one write of `lead` and a row of `event` with `values` adds.
std::string expected_tail(const std::string& lead, const char* event, const std::vector<std::string>& values) {
  std::string row = lead + std::string(20, 'T') + ",fz," + event;
  for (size_t i = 0; i < kColumns.size(); ++i) row += "," + (i < values.size() ? values[i] : "");
  return row + "\n";
}

// `after` is `before` plus `tail`, the time of the row aside.
bool appended(const std::string& before, const std::string& after, const std::string& tail, size_t stamp_at) {
  if (after.size() != before.size() + tail.size() || after.compare(0, before.size(), before) != 0) return false;
  std::string got = after.substr(before.size());
  got.replace(stamp_at, 20, 20, 'T');
  return got == tail;
}

// Logs one row with `room` bytes left and checks that it landed whole, or
// not at all when it did not fit.
void checked_row(BxCsvLogger& log, const std::string& header, const char* event, const std::vector<std::string>& values,
                 int room) {
  const std::string& path = scratch_path();
  const std::string before = fuzz_read_file(path);
  // A row starts a line of its own, with the header when the file is empty.
  const std::string lead = before.empty() ? header + "\n" : before.back() != '\n' ? "\n" : "";
  const std::string tail = expected_tail(lead, event, values);
  const bool had_error = log.failed();
  {
    const Room limit(size_of(path), room);
    if (values.empty() && std::string(event) == "shutdown")
      log.close();
    else
      log.log(values, event);
  }
  const std::string after = fuzz_read_file(path);
  if (room < 0 || tail.size() <= size_t(room)) {
    FUZZ_CHECK(appended(before, after, tail, lead.size()));
    FUZZ_CHECK(log.failed() == had_error);
  } else {
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(log.failed());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
  (void)quiet;
  FuzzedDataProvider in(data, size);
  const std::string& path = scratch_path();
  const std::string before = in.ConsumeRandomLengthString(512);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(before.data(), 1, before.size(), f);
    std::fclose(f);
  }
  auto room = [&in] { return in.ConsumeBool() ? -1 : int(in.ConsumeIntegralInRange(0, 160)); };

  BxCsvLogger log;
  std::string err;
  bool opened = false;
  {
    const Room limit(size_of(path), room());
    opened = log.open(path, "fz", kColumns, err);
  }
  if (opened) {
    const std::string header = log.header();
    const std::string at_open = fuzz_read_file(path);
    // What open adds: the header for an empty file, a line end after an
    // unfinished last line; all of it or, without room, nothing.
    FUZZ_CHECK(at_open.compare(0, before.size(), before) == 0);
    const std::string added = at_open.substr(before.size());
    FUZZ_CHECK(added.empty() || added == header + "\n" || added == "\n");
    FUZZ_CHECK(!added.empty() || log.failed() || (!before.empty() && before.back() == '\n'));
    while (in.remaining_bytes() > 0) {
      std::vector<std::string> values(in.ConsumeIntegralInRange<std::size_t>(0, 3));
      for (std::string& v : values) v = in.ConsumeRandomLengthString(24);
      checked_row(log, header, "sample", values, room());
    }
    checked_row(log, header, "shutdown", {}, room());
  }
  std::remove(path.c_str());
  return 0;
}
