// Runs every comparison of the benchmark report and writes the report. The
// comparisons are the table kComparisons builds below: each has its sides (a
// whole process, or one Google Benchmark of bench_host or bench_window),
// runs them in rounds of one run per side (A B A B ...), and gives rows that
// set one side beside another: the median of each, the median of the
// per-round ratios, the target and the number of rounds where both ran.
// scripts/bench builds, starts the X server and Wine, and calls this.
//
// Usage: bench_run --bin DIR --vorpane FILE [--rounds N] [--slow-rounds N]
//          [--min-time S] [--wine-run FILE --wine-prefix DIR --wine-exe FILE
//          --wine-client FILE] [--junit DIR --tests-wall S --tests-status N
//          --tests-code REV] [--code TEXT] [--command TEXT] [--out FILE]
// Exits 0 when every run worked, 1 when one broke (the report is written
// either way), 2 on a bad argument.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "screenshot.h"
#include "send_signal.h"

namespace {

// Stands for a figure that was not obtained. Arithmetic on it gives NaN again, so a failed run
// cannot turn into a plausible number further on.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
// The 2 s settle (which holds the 1 s sampling interval) and the 0.3 s
// pause before the capture: what a screenshot run must wait.
constexpr double kRequiredWaits = kBxSettleSeconds + kBxCapturePauseMs / 1000.0;

// "2.3": the waits as the least client takes them and the report names them.
std::string waits_text() {
  // %g drops trailing zeros, so the same text serves as an argument of the client and as prose in
  // the report.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", kRequiredWaits);
  return buf;
}

// parse_args fills this from the command line, except shot, which main sets afterwards. Only bin
// and vorpane are checked for presence; giving wine_run alone switches the Wine comparisons on,
// and those then use the other wine_ fields as they are.
struct Config {
  std::string bin, vorpane, wine_run, wine_prefix, wine_exe, wine_client;
  std::string junit, tests_wall, tests_status, tests_code;
  std::string code = "unknown", command = "scripts/bench", out;
  int rounds = 9, slow_rounds = 7;
  std::string min_time = "0.3";
  std::string shot;  // the screenshot file of every run
  std::string only;  // when set, only the comparisons whose title holds it
};

// The screenshot of the client that does the work a run cannot leave out.
std::string floor_shot(const Config& c) { return c.shot + ".floor.png"; }

// One run of one side.
struct Sample {
  // Stays false on each early return of run_process, and table_row then ignores the sample's
  // figures.
  bool ok = false;
  double wall_s = kNan, cpu_s = kNan, rss_kb = kNan;
  double value = kNan;  // a benchmark's nanoseconds, divided by its counter if named
  std::map<std::string, double> counters;
};

// The table below builds this by position, as in Side{argv, name, per, ""}, so a new field belongs
// at the end or every initializer has to change.
struct Side {
  std::vector<std::string> argv;  // the command; for a benchmark, its binary and options
  std::string benchmark;          // a Google Benchmark name, or "" for a whole process
  std::string per;                // the counter the benchmark's time is divided by
  std::string fresh;              // a file removed before each run
  double idle_s = 0;              // > 0: a program that stays up, measured idle after this long, then ended
  double count = 1;               // a whole process's CPU is given per this many of what it did
};

// Which figure of a Sample a row compares. A new entry needs a case in both field_of and unit_of.
enum class Field { Value, Wall, Cpu, Rss, MBps };

// Both special bases are negative, so they cannot be mistaken for an index into a comparison's
// sides.
constexpr int kNoBase = -1;
constexpr int kRequired = -2;  // the base is kRequiredWaits

// One line of the report's table. side and base are positions in the sides of the same Comparison
// and are not range-checked, so reordering the sides means renumbering the rows.
struct Row {
  std::string what;  // "{name}" stands for the median of the side's counter `name`
  int side = 0;
  int base = 1;
  Field field = Field::Value;
  std::string base_text;
  BenchTarget target;
};

// The sides run together in rounds, and the rows are then computed from those runs. Several rows
// can share one side without running it again, as the PNG rows do with side 0.
struct Comparison {
  std::string title;
  std::vector<Side> sides;
  bool slow = false;  // whole processes that wait a second or more
  std::vector<Row> rows;
};

// The resident memory of a running process, in KB; NaN when unreadable.
double resident_kb(pid_t pid) {
  // Has to be read while the process lives: one that has already ended but is not yet waited for
  // has no VmRSS line, and the result is then NaN.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // 6 is the length of "VmRSS:". atof skips the blanks after it and stops at the unit, so
    // "VmRSS:   5120 kB" gives 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6);
  }
  return kNan;
}

// Runs argv; its standard output into `out` when asked, else to the null
// device, standard error into `err`. With idle_s > 0 the program is one that
// stays up: its resident memory after idle_s seconds is the sample's, and
// SIGTERM then ends it.
Sample run_process(const std::vector<std::string>& argv, std::string* out, std::string& err, double idle_s = 0) {
  // Its defaults (not ok, figures NaN) are what the failure returns hand back.
  Sample s;
  int pipe_fd[2] = {-1, -1};
  // Close-on-exec, so that a daemon the command leaves behind (a Wine
  // server) cannot hold the pipe open.
  if (out && pipe2(pipe_fd, O_CLOEXEC) != 0) return s;
  // Standard error goes to a file and not to a second pipe: the parent drains one pipe only, and a
  // child that filled the other would block for good. A daemon left behind cannot hold up the
  // reading of a file either.
  char err_name[] = "/tmp/vorpane-bench-err.XXXXXX";
  const int err_fd = mkostemp(err_name, O_CLOEXEC);
  // Taken before the fork, so the wall time includes creating the process and loading the program.
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    // The copies dup2 makes do not inherit close-on-exec, so the three standard streams survive
    // execvp while the pipe's and the error file's own descriptors are closed by it.
    dup2(null, STDIN_FILENO);
    dup2(out ? pipe_fd[1] : null, STDOUT_FILENO);
    dup2(err_fd >= 0 ? err_fd : null, STDERR_FILENO);
    // execvp wants a null-terminated array of char pointers. They point into argv's strings, which
    // the child holds in its own copy of the memory until execvp replaces it.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Searches PATH, which is how "top" and "ps" are found by bare name. It returns only on
    // failure; _exit(127) then ends the child without flushing the stdio buffers it copied from
    // the parent, and the parent sees a failed run.
    execvp(args[0], args.data());
    _exit(127);
  }
  if (out) {
    // The parent's own write end has to go first, or read would never report the end of the
    // output.
    close(pipe_fd[1]);
    char buf[4096];
    // Drains the pipe before waiting for the child. The other way round, a child with more output
    // than the pipe holds would block in write while the parent blocked in wait4.
    for (ssize_t n; pid > 0 && (n = read(pipe_fd[0], buf, sizeof buf)) > 0;) out->append(buf, static_cast<size_t>(n));
    close(pipe_fd[0]);
  }
  double idle_kb = kNan;
  // The order is settle, read the memory, then signal, since the memory is gone once the process
  // ends. Until wait4 below collects the child its pid cannot be reused, so the signal cannot
  // reach another process even if the program ended early.
  if (idle_s > 0 && pid > 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(idle_s));
    idle_kb = resident_kb(pid);
    bx_host::send_signal(pid, SIGTERM);
  }
  int status = 0;
  rusage usage{};
  const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
  // An idle program that dies of this SIGTERM ended as planned and counts as exit status 0. One
  // that catches the signal and exits with 0 passes as well; death by another signal is still a
  // failure.
  if (idle_s > 0 && waited && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) status = 0;
  // Stops the clock before the error file is read back, which is no part of the program's cost.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (err_fd >= 0) {
    std::ifstream f(err_name);
    err.assign(std::istreambuf_iterator<char>(f), {});
    close(err_fd);
    unlink(err_name);
  }
  if (!waited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    // -1 stands for a command that did not exit by itself, for instance one killed by a signal. A
    // command that could not be started shows as "status 127: " and what it wrote to standard
    // error.
    err = "status " + std::to_string(waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ": " + err;
    return s;
  }
  const auto secs = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  s.ok = true;
  s.wall_s = wall;
  s.cpu_s = secs(usage.ru_utime) + secs(usage.ru_stime);
  // Linux gives ru_maxrss in KB, the unit of VmRSS, so both kinds of sample fit the same column.
  // For an idle program it is the memory at the moment of reading and not the peak.
  s.rss_kb = idle_s > 0 ? idle_kb : static_cast<double>(usage.ru_maxrss);
  // An idle run whose memory could not be read counts as failed, even though the program ended
  // properly.
  s.ok = !std::isnan(s.rss_kb);
  return s;
}

// Runs a side once, either as a plain process or as a Google Benchmark whose JSON is parsed. In
// the second case value holds the time and counters each numeric field, while the wall, CPU and
// memory figures are those of the whole benchmark binary.
Sample run_side(const Config& cfg, const Side& side, std::string& err) {
  // Done before run_process starts its clock, so the removal is not timed. A file that does not
  // exist yet is no error.
  if (!side.fresh.empty()) std::remove(side.fresh.c_str());
  if (side.benchmark.empty()) {
    Sample s = run_process(side.argv, nullptr, err, side.idle_s);
    // Only the CPU time is shared out, not the wall time or the memory. With count 400, a run of
    // 0.02 s gives 0.00005 s for each row; a failed run's NaN stays NaN.
    s.cpu_s /= side.count;
    return s;
  }
  std::vector<std::string> argv = side.argv;
  // Anchored at both ends, because the filter is a regular expression that matches anywhere in a
  // name: BM_png_vorpane alone would also run BM_png_vorpane_replace. The optional suffix is the
  // one Google Benchmark adds to real-time measures.
  argv.push_back("--benchmark_filter=^" + side.benchmark + "(/real_time)?$");
  argv.push_back("--benchmark_min_time=" + cfg.min_time);
  argv.push_back("--benchmark_format=json");
  std::string json;
  Sample s = run_process(argv, &json, err);
  if (!s.ok) return s;
  // Not const, because the lookups by [] below insert an empty text for a key that is absent. The
  // loop over the fields skips such empty texts.
  std::map<std::string, std::string> f = bench_json_fields(json);
  if (f.empty() || f["error_occurred"] == "true") {
    err = "benchmark " + side.benchmark + " failed: " + f["error_message"] + " " + err;
    s.ok = false;
    return s;
  }
  for (const auto& [key, text] : f) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Takes a field as a number only if strtod consumed all of it, so names and units do not
    // become counters.
    if (end && *end == '\0' && !text.empty()) s.counters[key] = v;
  }
  // The X measures use real time (their name says so), the rest CPU time.
  const bool real = f["name"].size() > 10 && f["name"].compare(f["name"].size() - 10, 10, "/real_time") == 0;
  s.value = s.counters[real ? "real_time" : "cpu_time"];
  // Turns a time into a time per unit of work: 50000 ns with 250 entries gives 200 ns. A counter
  // that is missing or zero gives NaN and not a division by zero.
  if (!side.per.empty()) s.value = s.counters[side.per] > 0 ? s.value / s.counters[side.per] : kNan;
  return s;
}

// table_row calls this for samples that are ok; a field the side does not measure is still NaN.
double field_of(const Sample& s, Field f) {
  switch (f) {
    case Field::Value: return s.value;
    case Field::Wall: return s.wall_s;
    case Field::Cpu: return s.cpu_s;
    case Field::Rss: return s.rss_kb;
    // Bytes per nanosecond times 1000 is millions of bytes per second: 6220800 bytes in 3000000 ns
    // are 2.0736 bytes per ns, or 2073.6 MB/s. at() throws when the counter is absent, so this
    // field suits only benchmarks that report pixel_bytes.
    case Field::MBps: return s.value > 0 ? s.counters.at("pixel_bytes") / s.value * 1e3 : kNan;
  }
  return kNan;
}

// Has to agree with field_of: a time divided by a counter is still given in nanoseconds, and a
// process's time in seconds.
BenchUnit unit_of(Field f) {
  switch (f) {
    case Field::Value: return BenchUnit::Ns;
    case Field::Wall:
    case Field::Cpu: return BenchUnit::Seconds;
    case Field::Rss: return BenchUnit::Kb;
    case Field::MBps: return BenchUnit::MBps;
  }
  return BenchUnit::Ns;
}

// --- the comparisons ------------------------------------------------------

struct Size {
  int width, height;
};
// The position matters: entry 0 is the size treated as vorpane's default, and entry 2 the large
// window of the idle rows.
const Size kShotSizes[] = {{960, 680}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
// How long an idle run stays up before its memory is read: past the settle
// and the second sample's redraw.
constexpr double kIdleSeconds = 4.0;

// "4 s": the idle time as the report names it.
std::string idle_text() {
  // %g again, so that 4.0 reads "4 s" and not "4.000000 s".
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g s", kIdleSeconds);
  return buf;
}
const int kExtraProcesses[] = {2000, 10000, 20000};
const int kForgedThreads[] = {1000, 5000};

// sep is "x" for command-line arguments and "×" for the report's prose.
std::string size_text(const Size& s, const char* sep) {
  return std::to_string(s.width) + sep + std::to_string(s.height);
}

// Builds the whole plan in the order of the report's table and runs nothing. Rows name their sides
// by position, so each list of sides has to be read together with its rows.
std::vector<Comparison> comparisons(const Config& c) {
  const std::string host = c.bin + "/bench_host", window = c.bin + "/bench_window", client = c.bin + "/bench_xclient";
  const auto bench = [](const std::string& bin, const char* name, const char* per = "",
                        std::vector<std::string> args = {}) {
    // The binary goes in front as argv[0] and the side's own options stay behind it; run_side
    // later appends the Google Benchmark options at the end.
    args.insert(args.begin(), bin);
    return Side{args, name, per, ""};
  };
  const auto process = [](std::vector<std::string> argv) { return Side{argv, "", "", ""}; };
  // Used for rows that are reported without a goal.
  const BenchTarget none;
  std::vector<Comparison> list;

  const std::string floor_text = "opendir + open/read/close of every stat file, twice";
  // Adds one comparison for one set of bench_host options. Both sides get the same options, so
  // they face the same /proc or generated tree, and both are divided by their own "entries"
  // counter.
  const auto rank_rows = [&](const std::string& what, std::vector<std::string> args) {
    // The title holds the option, as in "ranking --extra-processes=2000", so --only can pick a
    // single variant.
    list.push_back({"ranking " + (args.empty() ? std::string("/proc") : args[0]),
                    {bench(host, "BM_rank_vorpane", "entries", args), bench(host, "BM_rank_floor", "entries", args)},
                    false,
                    {{what, 0, 1, Field::Value, floor_text, {'<', 1.05}}}});
  };
  rank_rows(
      "`kth_rank` over /proc ({entries} entries, {ranked} kernel threads): two scans without the pause, "
      "CPU per entry",
      {});
  // The added processes make /proc larger without adding kernel threads, which shows how the cost
  // grows with entries that are read but not ranked.
  for (int n : kExtraProcesses)
    rank_rows("  the same with " + std::to_string(n) + " extra sleeping processes ({entries} entries)",
              {"--extra-processes=" + std::to_string(n)});
  for (int n : kForgedThreads)
    rank_rows("  the same over a generated tree of " + std::to_string(n) + " kernel threads ({ranked} ranked)",
              {"--forged-threads=" + std::to_string(n)});

  // Side 0 is the measured program, 1 is top and 2 the floor; the second row reuses side 0's runs
  // against base 2. top's two samples one second apart match the two scans of kth_rank. Marked
  // slow because of that pause.
  list.push_back({"one ranking, whole process",
                  {process({c.bin + "/bench_rank"}), process({"top", "-b", "-n", "2", "-d", "1"}),
                   process({c.bin + "/bench_floor_rank"})},
                  true,
                  {{"`bench_rank` (the sampler's `kth_rank`, 1 s apart, and the console table), whole-process CPU",
                    0,
                    1,
                    Field::Cpu,
                    "`top -b -n 2 -d 1`",
                    {'<', 0.2}},
                   {"  the same beside the floor of a whole process", 0, 2, Field::Cpu,
                    "libc program reading every stat file, twice 1 s apart", none}}});
  // The same three sides as above with a single scan each. There is no pause between scans, so it
  // runs the larger number of rounds.
  list.push_back({"one scan, whole process",
                  {process({c.bin + "/bench_rank", "--scan"}), process({"ps", "-e", "-o", "pid,ppid,comm,utime,stime"}),
                   process({c.bin + "/bench_floor_rank", "--scan"})},
                  false,
                  {{"`bench_rank --scan` (one `scan` of /proc), whole-process CPU",
                    0,
                    1,
                    Field::Cpu,
                    "`ps -e -o pid,ppid,comm,utime,stime`",
                    {'<', 0.25}},
                   {"  the same beside the floor of a whole process", 0, 2, Field::Cpu,
                    "libc program reading every stat file once", none}}});
  // The arguments common to the screenshot runs. shot_rows puts another executable in place of the
  // first element and keeps the rest.
  const std::vector<std::string> shot = {c.vorpane, "--quiet", "--screenshot", c.shot};
  {
    std::vector<std::string> argv = shot;
    argv.insert(argv.end(), {"--theme", "nord"});
    // The screenshot path is also the side's fresh file, so vorpane writes a new file in each run
    // and does not replace the last one.
    list.push_back({"vorpane on the X server, whole process",
                    {{argv, "", "", c.shot}, process({client, "--connect"})},
                    true,
                    {{"`vorpane --screenshot` on Xvfb, theme nord (a ranking, the window, the PNG), whole-process CPU",
                      0, 1, Field::Cpu, "a client that opens the display and exits", none}}});
  }

  {
    // The log's rows at a short interval, where a wait that ends a little
    // early makes the thread spin until its deadline.
    constexpr int kRows = 400;
    // Both sides write to the same path. Naming it as their fresh file keeps one side's rows out
    // of the other's file.
    const std::string rows = std::to_string(kRows), log = c.shot + ".csv";
    Side loop{{c.bin + "/bench_loop", rows, "0.01", log}, "", "", log};
    Side floor{{c.bin + "/bench_floor_log", rows, "0.01", log}, "", "", log};
    // Makes the CPU figure one per row. The start of the process is spread over the 400 rows too,
    // on both sides alike.
    loop.count = floor.count = kRows;
    list.push_back({"log rows",
                    {loop, floor},
                    true,
                    {{"the background thread's log rows (`bench_loop`: vorpane's counters, `--interval 0.01`), "
                      "whole-process CPU per row",
                      0,
                      1,
                      Field::Cpu,
                      "libc program reading /proc/stat and appending a row on an absolute clock",
                      {'<', 1.5}}}});
  }

  // All three sides are divided by their "pixels" counter, so the figures are per pixel. Both rows
  // use side 1, the plain fill, as their base.
  list.push_back({"cold card",
                  {bench(window, "BM_card_cold_vorpane", "pixels"), bench(window, "BM_card_cold_floor", "pixels"),
                   bench(window, "BM_card_cold_each_pixel", "pixels")},
                  false,
                  {{"cold render of the list's card, 920×430 with shadow (968×478 pixels), per pixel",
                    0,
                    1,
                    Field::Value,
                    "allocating and filling the same words",
                    {'<', 3}},
                   {"  the general per-pixel path, for reference", 2, 1, Field::Value, "the same floor", none}}});
  // No counter is named, so these are times of a whole operation. Both rows are set beside the
  // same single copy, side 2.
  list.push_back({"redraw and Expose",
                  {bench(window, "BM_redraw_warm_vorpane"), bench(window, "BM_expose_vorpane"),
                   bench(window, "BM_copy_window_floor")},
                  false,
                  {{"warm full redraw, 960×680, theme nord, every cache hit", 0, 2, Field::Value,
                    "one XCopyArea of the whole window", none},
                   {"Expose in retained mode", 1, 2, Field::Value, "one XCopyArea of the whole window", {'<', 1.2}}}});
  list.push_back(
      {"window to RGB",
       {bench(window, "BM_to_rgb_vorpane"), bench(window, "BM_to_rgb_floor")},
       false,
       {{"window to RGB for the screenshot, 960×680", 0, 1, Field::Value, "one pass over the same words", {'<', 2}}}});
  // Sides 0 to 2 write a new file, while 3 and 4 replace one and are compared only with each
  // other, because syncing costs far more than the encoding. The last row has no base: its target
  // of 1000 applies to the throughput itself.
  list.push_back(
      {"PNG writer",
       {bench(host, "BM_png_vorpane"), bench(host, "BM_png_libpng"), bench(host, "BM_png_memcpy_fwrite"),
        bench(host, "BM_png_vorpane_replace"), bench(host, "BM_png_libpng_replace")},
       false,
       {{"`bx_write_png_rgb`, 1920×1080, to a new file", 0, 1, Field::Value, "libpng level 0, no filter", {'<', 0.35}},
        {"  the same, replacing a file (synced before the rename)", 3, 4, Field::Value,
         "libpng level 0, no filter, to a synced file renamed over it", none},
        {"  the same, to a new file", 0, 2, Field::Value, "`memcpy` + `fwrite` of the pixel bytes", {'<', 1.5}},
        {"  the same, raw pixel bytes per second", 0, kNoBase, Field::MBps, "", {'>', 1000}}}});
  // The size in the text is that of a 1920×1080 picture with 3 bytes a pixel: 1920 × 1080 × 3 =
  // 6220800 bytes.
  list.push_back({"checksums",
                  {bench(host, "BM_crc32_vorpane"), bench(host, "BM_crc32_zlib"), bench(host, "BM_adler32_vorpane"),
                   bench(host, "BM_adler32_zlib")},
                  false,
                  {{"  CRC-32 of the 6.2 MB of pixels", 0, 1, Field::Value, "zlib's `crc32`", {'<', 1}},
                   {"  Adler-32 of the same", 2, 3, Field::Value, "zlib's `adler32`", {'<', 1}}}});

  // Screenshot runs: each side a whole process; vorpane writes a new file
  // each time (no replace, no sync).
  const auto shot_rows = [&](const std::string& where, const std::vector<std::string>& run_prefix,
                             const std::string& exe, const std::string& client_exe, bool themed, const Size& size) {
    // Natively run_prefix is empty and the command starts with exe. Under Wine it holds the
    // launcher and its --prefix option, so exe comes third.
    std::vector<std::string> argv = run_prefix;
    argv.push_back(exe);
    argv.insert(argv.end(), shot.begin() + 1, shot.end());
    if (themed) argv.insert(argv.end(), {"--theme", "nord"});
    std::vector<std::string> least = run_prefix;
    // The client gets the same size and the same waits as the vorpane run, which leaves the work
    // between the waits as the difference.
    least.insert(least.end(), {client_exe, "--size", size_text(size, "x"), waits_text()});
    const bool default_size = size.width == kShotSizes[0].width && size.height == kShotSizes[0].height;
    // At the first size vorpane gets no --geometry and opens at its own default, while the client
    // is told 960x680. If that default changes, kShotSizes[0] has to follow, or the two sides
    // would show windows of different sizes.
    if (!default_size) argv.insert(argv.end(), {"--geometry", size_text(size, "x")});
    const std::string what = "`vorpane --screenshot`" + where + ", " + size_text(size, "×") + ", " +
                             (themed ? "theme nord" : "no theme (flat)");
    const std::string least_text = std::string(where.empty() ? "" : "over the same Xlib layer: ") +
                                   "connect, map, wait " + waits_text() + " s, one XGetImage";
    // Side 0 is vorpane and side 1 the least client. The client doing the same work becomes side
    // 2, but only in some cases, so a row may use index 2 only under same_work.
    Comparison cmp{what, {{argv, "", "", c.shot}, process(least)}, true, {}};
    // The client doing the same work: under Wine at every size, where the
    // least client is the goal's base; natively its one whole XGetImage
    // outweighs the work past the default size, and the test command's
    // short pass is spared those runs.
    const bool same_work = !where.empty() || default_size;
    if (same_work) {
      std::vector<std::string> same = least;
      // Inserts the option and its file directly after the client's executable, ahead of --size:
      // at position 1 natively, where the prefix is empty, and at position 3 under Wine, where it
      // has two elements.
      same.insert(same.begin() + static_cast<std::ptrdiff_t>(run_prefix.size()) + 1, {"--same-work", floor_shot(c)});
      cmp.sides.push_back({same, "", "", floor_shot(c)});
    }
    // Under Wine the least client is no floor of the wall time: it pays for
    // its first Expose, which vorpane's settle overlaps.
    cmp.rows.push_back({what + ", wall", 0, kRequired, Field::Wall, "the required waits",
                        where.empty() && default_size ? BenchTarget{'<', 1.01} : none});
    if (where.empty())
      cmp.rows.push_back(
          {"  the same beside a minimal client with the same waits", 0, 1, Field::Wall, least_text, none});
    // The CPU goal applies only under Wine, where the base goes through the same Xlib layer.
    // Natively the ratio is reported without a goal.
    cmp.rows.push_back({"  CPU", 0, 1, Field::Cpu, least_text, where.empty() ? none : BenchTarget{'<', 1.2}});
    // The guard has to match the one that adds side 2; without it the row would index past the
    // sides of the larger native sizes.
    if (same_work)
      cmp.rows.push_back({"  CPU beside the work it cannot leave out", 0, 2, Field::Cpu,
                          "the same client, which also ranks /proc's kernel threads and writes the PNG", none});
    cmp.rows.push_back({"  peak resident memory", 0, 1, Field::Rss, "the same minimal client",
                        default_size ? BenchTarget{'<', 1.2} : none});
    list.push_back(cmp);
  };
  // Natively the flat look is measured only at the default size, and the theme at each size.
  shot_rows("", {}, c.vorpane, client, false, kShotSizes[0]);
  for (const Size& s : kShotSizes) shot_rows("", {}, c.vorpane, client, true, s);
  if (!c.wine_run.empty()) {
    // Two elements, launcher and prefix option, which the --same-work position above accounts for
    // through run_prefix.size().
    const std::vector<std::string> wine = {c.wine_run, "--prefix=" + c.wine_prefix};
    shot_rows(" under Wine", wine, c.wine_exe, c.wine_client, false, kShotSizes[0]);
    for (const Size& s : kShotSizes) shot_rows(" under Wine", wine, c.wine_exe, c.wine_client, true, s);
    // Idle: what stays resident once the window is drawn. From 960×680 to
    // 3840×2160 the least client grows by two frames (Wine's window surface
    // and the layer's pixels); vorpane should hold no third in any mode.
    const auto idle_rows = [&](const Size& size, const char* mode) {
      // No --screenshot here, so the program stays up until run_process ends it. The client needs
      // --idle to do the same.
      std::vector<std::string> argv = wine;
      argv.insert(argv.end(), {c.wine_exe, "--quiet", "--render-mode", mode, "--geometry", size_text(size, "x")});
      std::vector<std::string> least = wine;
      least.insert(least.end(), {c.wine_client, "--idle", "--size", size_text(size, "x")});
      const std::string what = "`vorpane` under Wine, idle " + idle_text() + " after start, " + size_text(size, "×") +
                               ", render mode " + mode + ", resident memory";
      // The fifth field, kIdleSeconds, is what makes run_process sample the memory and send
      // SIGTERM. Both sides get the same delay, so they are read at the same age.
      list.push_back({what,
                      {Side{argv, "", "", "", kIdleSeconds}, Side{least, "", "", "", kIdleSeconds}},
                      true,
                      {{what, 0, 1, Field::Rss, "over the same Xlib layer: the window filled once, idle",
                        BenchTarget{'<', 1.2}}}});
    };
    // Only the retained mode is measured at the small size; the large window, where an extra frame
    // would weigh most, is measured in the three modes.
    idle_rows(kShotSizes[0], "retained");
    for (const char* mode : {"retained", "dirty", "immediate"}) idle_rows(kShotSizes[2], mode);
    // The resize, beside the client that draws into its window: the program
    // sits next to bench_xclient.
    const std::string resize = std::filesystem::path(c.wine_client).replace_filename("bench_resize.exe").string();
    // Here the launcher takes the place of the benchmark binary, and the options run_side appends
    // reach bench_resize after its kind argument. The name it prints ends in /real_time, so
    // run_side takes the wall time, already a median of 9 windows in each round.
    const auto resize_side = [&](const char* kind, const char* name) {
      std::vector<std::string> args = {"--prefix=" + c.wine_prefix, resize, kind};
      return bench(c.wine_run, name, "", args);
    };
    list.push_back({"resize under Wine",
                    {resize_side("frame", "BM_resize_frame"), resize_side("buffer", "BM_resize_buffer")},
                    false,
                    {{"a window that shows a frame copied onto it whole, under Wine: grown from 960×680 to "
                      "1920×1080, then the next frame drawn off-screen and copied",
                      0,
                      1,
                      Field::Value,
                      "over the same Xlib layer: a window that draws into itself, the same",
                      {'<', 1.2}}}});
  }
  return list;
}

// --- the report -----------------------------------------------------------

std::string with_counters(std::string text, const std::vector<Sample>& runs) {
  // Replaces each "{name}" in turn by the median over the rounds, so "({entries} entries" becomes
  // "(413 entries" when three rounds saw 412, 413 and 415.
  for (size_t at; (at = text.find('{')) != std::string::npos;) {
    const size_t end = text.find('}', at);
    const std::string name = text.substr(at + 1, end - at - 1);
    std::vector<double> v;
    // A failed round or an absent counter becomes NaN. The count() test comes first because at()
    // would throw.
    for (const Sample& s : runs) v.push_back(s.ok && s.counters.count(name) ? s.counters.at(name) : kNan);
    text.replace(at, end - at + 1, bench_format(bench_median(v), BenchUnit::Count));
  }
  return text;
}

// Computes one line of the table from the runs of its comparison, where the first index is the
// side and the second the round.
std::string table_row(const Row& row, const std::vector<std::vector<Sample>>& runs) {
  const auto values = [&](int side) {
    std::vector<double> v;
    // A failed run keeps its place as NaN and is not dropped. Position r then means round r on
    // both sides, which the per-round ratios depend on.
    for (const Sample& s : runs[static_cast<size_t>(side)]) v.push_back(s.ok ? field_of(s, row.field) : kNan);
    return v;
  };
  const std::vector<double> a = values(row.side);
  const BenchUnit unit = unit_of(row.field);
  std::string compared = "—", ratio = "—";
  BenchPairs p;
  // A row without a base is judged on its own median: putting it into p.ratio lets bench_verdict
  // compare an absolute figure, such as MB/s, with the target. The rounds counted are those whose
  // value is not NaN, so 9 rounds with 2 failures give 7.
  if (row.base == kNoBase) {
    p.a = bench_median(a);
    p.ratio = p.a;
    p.pairs = static_cast<int>(a.size()) -
              static_cast<int>(std::count_if(a.begin(), a.end(), [](double x) { return std::isnan(x); }));
  } else {
    // For the required waits the base is a series of equal values, as long as the side's own, so
    // the pairing works as for a real side: a wall time of 2.323 s over 2.3 s gives 1.01.
    p = bench_pairs(a, row.base == kRequired ? std::vector<double>(a.size(), kRequiredWaits) : values(row.base));
    compared = row.base_text + ": " + bench_format(p.b, unit);
    ratio = bench_format_ratio(p.ratio);
  }
  std::string target = bench_target_text(row.target);
  // A throughput target is an amount and not a ratio, so it is written with its unit.
  if (row.field == Field::MBps && row.target.op) target = "≥ " + bench_format(row.target.value, unit);
  // The seven cells have to stay in the order of the header that report() writes.
  return "| " + with_counters(row.what, runs[static_cast<size_t>(row.side)]) + " | " + bench_format(p.a, unit) + " | " +
         compared + " | " + ratio + " | " + target + " | " + bench_verdict(p.ratio, row.target) + " | " +
         std::to_string(p.pairs) + " |\n";
}

// A file that cannot be opened gives an empty text, which callers do not tell apart from an empty
// file.
std::string file_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// report() writes these two markers and tests_section() looks for them in the next run's old
// report. A changed marker would no longer be found there, and the section kept from before would
// be lost.
constexpr const char* kTestsBegin = "<!-- tests:begin -->\n";
constexpr const char* kTestsEnd = "<!-- tests:end -->\n";

// The test command's section: from the JUnit files of a run, else what the
// report held before.
std::string tests_section(const Config& c) {
  if (c.junit.empty()) {
    // Reads the report that this run is going to replace. It works because main opens the file for
    // writing only after report() has returned the full text.
    const std::string old = c.out.empty() ? "" : file_text(c.out);
    const size_t b = old.find(kTestsBegin), e = old.find(kTestsEnd);
    if (b != std::string::npos && e > b)
      return old.substr(b + std::strlen(kTestsBegin), e - b - std::strlen(kTestsBegin));
    return "Not measured yet: `scripts/bench --tests`.\n";
  }
  // Keeps the time as a number beside the finished row, because the rows are sorted by time after
  // formatting.
  struct Line {
    double seconds;
    std::string text;
  };
  std::vector<Line> lines;
  namespace fs = std::filesystem;
  // With the error code, a directory that cannot be opened gives an empty loop and not an
  // exception.
  std::error_code ec;
  // Expects one directory per preset holding one file per test executable; the directory's name
  // and the file's name without its extension become the first two columns.
  for (const fs::directory_entry& preset : fs::directory_iterator(c.junit, ec)) {
    for (const fs::directory_entry& file : fs::directory_iterator(preset.path(), ec)) {
      const BenchJunit j = bench_junit(file_text(file.path().string()));
      // A file that could not be read as JUnit is left out of the table and does not stop the
      // report.
      if (!j.read) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.1f s", j.seconds);
      lines.push_back({j.seconds, "| " + preset.path().filename().string() + " | " + file.path().stem().string() +
                                      " | " + std::to_string(j.cases) + " | " + buf + " | " +
                                      (j.failed ? "**" + std::to_string(j.failed) + " failed**" : "passed") + " |\n"});
    }
  }
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.seconds > b.seconds; });
  std::string s = "`scripts/test` in a fresh clone of " + c.tests_code + ": " + c.tests_wall + " s wall, exit status " +
                  c.tests_status +
                  " (it installs what is missing, then configures, builds and tests test-linux, test-windows, "
                  "linux-asan and linux-tsan, runs every fuzzer for 30 s, `scripts/bench --short` and "
                  "`scripts/check-packages`). After it, each test executable of the two test presets' trees was run "
                  "again on its own (`ctest --preset PRESET -L ^NAME$ -j4 --output-junit`); "
                  "the time is the sum of its "
                  "cases' times in ctest's JUnit file, the slowest first:\n\n"
                  "| preset | test executable | cases | time | result |\n|---|---|---|---|---|\n";
  for (const Line& l : lines) s += l.text;
  return s;
}

std::string machine_text() {
  utsname u{};
  uname(&u);
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);)
    if (line.rfind("model name", 0) == 0) {
      // The line has the form "model name : NAME"; 2 steps over the colon and the blank after it.
      // The first processor's name stands for the machine.
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  // Stays 0 if /proc/meminfo has no MemTotal. The value is in KB, and 1048576 KB make one GB here,
  // so 16777216 is printed as 16.0.
  double mem_kb = 0;
  std::ifstream meminfo("/proc/meminfo");
  for (std::string key; meminfo >> key;)
    if (key == "MemTotal:") {
      meminfo >> mem_kb;
      break;
    }
  // Read when the report is put together, after the last benchmark, so the averages include the
  // load of the benchmarks themselves.
  std::ifstream load("/proc/loadavg");
  std::string l1, l5, l15;
  load >> l1 >> l5 >> l15;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s %s %s, %s, %ld CPUs, %.1f GB, load average %s %s %s at the end", u.sysname,
                u.release, u.machine, cpu.c_str(), sysconf(_SC_NPROCESSORS_ONLN), mem_kb / 1048576, l1.c_str(),
                l5.c_str(), l15.c_str());
  return buf;
}

std::string report(const Config& c, const std::string& table) {
  char date[16];
  // The date is in UTC, so it does not depend on the machine's time zone. Its ten characters and
  // the final null fit in the buffer.
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  // Joins the fixed prose with the values of this run. The round counts, the idle time and the
  // command come from the settings in use, so the text cannot drift from what was run; other
  // numbers in the prose are typed in and need care when a constant changes.
  return "# Benchmarks\n\n"
         "vorpane's costs beside the physical floor or a peer program, measured in one run on one machine. Every "
         "comparison runs in rounds of one run per side (A B A B ...): fast ones " +
         std::to_string(c.rounds) + " rounds, whole processes that wait a second or more " +
         std::to_string(c.slow_rounds) +
         ". The table gives the median of each side, the median of the per-round ratios (side over base in the "
         "same round, so that a slow moment of the machine falls on both), the target and the number of rounds in "
         "which both sides ran. CPU, wall time and peak memory of whole processes come from wait4 (descendants it "
         "waited for included); in-process figures from Google Benchmark (bench/): CPU time, except the X measures, "
         "which take wall time up to an XSync. Lower ratios are better except for throughput.\n\n"
         "The warm redraw's ratio is how many copies of a whole frame onto the screen one full repaint costs; "
         "Expose in retained mode is that one copy. The ranking rows time the sampler's public functions in a "
         "harness (`bench_host`, `bench_rank`), because vorpane itself needs a display; the row of the program "
         "itself sets it beside a client that only connects to the X server. Per entry means the ranking's time "
         "over all numeric entries of the directory; `ranked` counts the kernel threads of the second sample. "
         "Screenshot rows at the larger sizes run "
         "on an X screen big enough for the window; under Wine, CPU and memory are those of the processes wait4 "
         "saw, not of the Wine server, which was started before the runs. The wall time is set beside the "
         "required waits only there: the least client waits about 2 s longer for its first Expose under Wine, "
         "which vorpane's settle overlaps, so it is no floor of the wall time. The log's rows are timed in "
         "`bench_loop`, the framework's background thread with vorpane's counters and no window, stopped half an "
         "interval after its last row; the floor writes as many rows on an absolute clock. The idle rows read the "
         "resident memory (VmRSS) of a program that stays up, " +
         idle_text() +
         " after its start, and then end it with SIGTERM.\n\n"
         "Regenerate: `" +
         c.command +
         "` (`scripts/bench --short` is the quick pass the test command runs: one "
         "round each, never failing on speed).\n\n"
         "Machine: " +
         machine_text() + ".\nCode: " + c.code + ", " + date +
         ".\n\n"
         "| what | measured | compared with | ratio | target | | rounds |\n|---|---|---|---|---|---|---|\n" +
         table + "\n## The test command\n\n" + kTestsBegin + tests_section(c) + kTestsEnd;
}

// Fills c from pairs of option and value. On false, c may already be partly changed, and main does
// not go on to use it.
bool parse_args(int argc, char** argv, Config& c) {
  // The maps hold pointers to c's fields, so a new option takes one entry here and a field in
  // Config.
  const std::map<std::string, std::string*> text = {{"--bin", &c.bin},
                                                    {"--vorpane", &c.vorpane},
                                                    {"--wine-run", &c.wine_run},
                                                    {"--wine-prefix", &c.wine_prefix},
                                                    {"--wine-exe", &c.wine_exe},
                                                    {"--wine-client", &c.wine_client},
                                                    {"--junit", &c.junit},
                                                    {"--tests-wall", &c.tests_wall},
                                                    {"--tests-status", &c.tests_status},
                                                    {"--tests-code", &c.tests_code},
                                                    {"--code", &c.code},
                                                    {"--command", &c.command},
                                                    {"--out", &c.out},
                                                    {"--min-time", &c.min_time},
                                                    {"--only", &c.only}};
  const std::map<std::string, int*> numbers = {{"--rounds", &c.rounds}, {"--slow-rounds", &c.slow_rounds}};
  // Steps over option and value together and stops when no full pair is left. An option without a
  // value is caught by the parity test at the end.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (auto t = text.find(argv[i]); t != text.end()) {
      *t->second = argv[i + 1];
    } else if (auto n = numbers.find(argv[i]); n != numbers.end()) {
      *n->second = std::atoi(argv[i + 1]);
      // atoi gives 0 for text that is no number, so this refuses that too, along with zero and
      // negative counts. At least one round means each side has a sample.
      if (*n->second < 1) return false;
    } else {
      return false;
    }
  }
  // argc includes the program's name, so complete pairs make it odd: --bin DIR --vorpane FILE
  // gives 5.
  return argc % 2 == 1 && !c.bin.empty() && !c.vorpane.empty();
}

}  // namespace

// Runs the chosen comparisons one after another, turns each into table rows, and writes the
// report. Nothing overlaps, because the sides share the screenshot file and would disturb each
// other's timing.
int main(int argc, char** argv) {
  Config c;
  if (!parse_args(argc, argv, c)) {
    std::fprintf(stderr, "usage: bench_run --bin DIR --vorpane FILE [options] (see bench/bench_run.cpp)\n");
    return 2;
  }
  // The process id keeps two runs at the same time from using each other's files. The log's and
  // the floor client's file names are derived from this one, so it has to be set before
  // comparisons() is called.
  c.shot = (std::filesystem::temp_directory_path() / ("vorpane-bench-" + std::to_string(getpid()) + ".png")).string();
  std::string table;
  int broken = 0;
  for (const Comparison& cmp : comparisons(c)) {
    // A plain substring test on the title: --only ranking picks the "ranking ..." comparisons and
    // "one ranking, whole process" as well.
    if (cmp.title.find(c.only) == std::string::npos) continue;
    const int rounds = cmp.slow ? c.slow_rounds : c.rounds;
    std::fprintf(stderr, "== %s: %d rounds\n", cmp.title.c_str(), rounds);
    std::vector<std::vector<Sample>> runs(cmp.sides.size());
    // The rounds are the outer loop, so the sides of one round run right after each other and a
    // slow spell of the machine affects the values that are divided by one another.
    for (int r = 0; r < rounds; ++r)
      for (size_t i = 0; i < cmp.sides.size(); ++i) {
        std::string err;
        // The sample is stored even when the run failed, to keep the round numbers of the sides
        // aligned.
        runs[i].push_back(run_side(c, cmp.sides[i], err));
        if (!runs[i].back().ok) {
          // A failure is counted and reported, and the remaining runs go on; it shows in the exit
          // status and in the row's number of rounds.
          ++broken;
          std::fprintf(stderr, "bench_run: %s failed: %s\n", cmp.sides[i].argv[0].c_str(), err.substr(0, 400).c_str());
        }
      }
    for (const Row& row : cmp.rows) table += table_row(row, runs);
  }
  // The last run of each kind leaves its file behind, since run_side removes files only before a
  // run. Names that were never created are ignored.
  std::remove(c.shot.c_str());
  std::remove((c.shot + ".csv").c_str());
  std::remove(floor_shot(c).c_str());
  const std::string text = report(c, table);
  // Written whether or not runs failed. The text is complete by now, including the section taken
  // from the old contents of this same file.
  if (!c.out.empty()) std::ofstream(c.out, std::ios::binary) << text;
  std::fputs(text.c_str(), stdout);
  if (broken) std::fprintf(stderr, "bench_run: %d runs failed\n", broken);
  return broken ? 1 : 0;
}
