// The end-to-end fault scenarios as one table, run by the native suite
// (test_faults_e2e.cpp) and by the Wine driver (test_app_win32_e2e.cpp):
// how each fault is made, and what must hold once the program has ended.
// A row runs on both builds unless it says why it cannot exist under Wine.
// Host code only (POSIX).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "expected_log.h"
#include "host_process.h"
#include "host_text.h"
#include "planted_link.h"
#include "scratch_dir.h"
#include "small_tmpfs.h"

namespace fault_rows {

using namespace std::chrono_literals;
using bx_host::Proc;

// How a suite runs the program as its user would.
struct Runner {
  bool windows = false;  // vorpane.exe under Wine: its console lines end in "\r\n"
  // Starts the program with `args`, run by the command `before` when there
  // is one.
  std::function<void(Proc&, const std::vector<std::string>& args, const std::vector<std::string>& before)> start;
  // True once the program's window shows its first ranking.
  std::function<bool(Proc&)> ranked;
  std::function<void()> close;  // the window manager's close of the program's window
};

// One run of a row: the files made for it and the program's command line.
struct Run {
  int round = 0;  // 0, 1, ... for a row run more than once
  ScratchDir dir{"fault"};
  std::unique_ptr<SmallTmpfs> disk;
  std::string log, shot;  // the paths given to the program; empty: none
  std::vector<std::string> args, before;
  std::string never;  // a path the run must not make: where another user's link points
  std::string skip;   // why the fault cannot be made on this machine
  // A small disk for the row's files; false (with `skip` set) without one.
  bool small_disk(int kib) {
    disk = std::make_unique<SmallTmpfs>(kib);
    if (!disk->mounted) skip = disk->why_not;
    return disk->mounted;
  }
};

enum class Log { kNone, kWholeRows, kWholeRowsAndShutdown };

struct Row {
  const char* name;
  const char* made;            // how the fault is made
  const char* not_under_wine;  // why the row cannot exist there; null: it runs there too
  // A fault the Windows build is known to have here, not mended yet: the row
  // runs there all the same and says so; once it holds, the mark fails the
  // suite, so that it is taken away. Null: none.
  const char* wine_fault;
  int runs;                           // a fault met at different moments is made again in each
  std::function<void(Run&)> prepare;  // the fault's files and the command line
  // While the program runs: makes the fault and ends the run; what went
  // wrong, or nothing. Empty: the program ends by itself.
  std::function<std::string(const Runner&, Proc&, Run&)> during;
  // What must hold once the program has ended:
  std::chrono::milliseconds ends_within;  // after `during`: a stop is answered in 2 s
  int status;
  std::optional<std::string> err;   // standard error exactly, "\n" line ends; LOG and SHOT name the paths
  Log log;                          // the shape of the log at LOG
  std::optional<std::string> shot;  // what the file at SHOT holds; "": no such file
  std::optional<std::vector<std::string>> shot_folder;  // the names in SHOT's folder, sorted
};

inline std::string replaced(std::string text, const Run& run) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"LOG", run.log}, {"SHOT", run.shot}}) {
    for (size_t at = text.find(key); !value.empty() && at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

inline std::string windows_lines(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

inline int rows_in(const std::string& log) { return bx_host::count_of(slurp(log), ",sample,"); }

inline std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs round `round` of `row`: empty when everything held, "skip: ..."
// when the fault cannot be made here, else what did not hold.
inline std::string run_row(const Runner& runner, const Row& row, int round) {
  Run run;
  run.round = round;
  row.prepare(run);
  if (!run.skip.empty()) return "skip: " + run.skip;
  Proc p;
  runner.start(p, run.args, run.before);
  std::string problems;
  if (row.during) problems = row.during(runner, p, run);
  if (!problems.empty()) p.signal(SIGKILL);  // the fault was not made: no waiting for an end
  const int status = p.wait(row.ends_within);
  if (status != row.status)
    problems += status == -1 ? "; still running " + std::to_string(row.ends_within.count()) + " ms later"
                             : "; status " + std::to_string(status) + ", not " + std::to_string(row.status);
  if (row.err) {
    const std::string want = runner.windows ? windows_lines(replaced(*row.err, run)) : replaced(*row.err, run);
    if (p.err() != want) problems += "; standard error: " + p.err();
  }
  if (row.log != Log::kNone) {
    const std::string problem = log_problem(slurp(run.log), row.log == Log::kWholeRowsAndShutdown);
    if (!problem.empty()) problems += "; log: " + problem;
  }
  if (row.shot) {
    const bool there = std::filesystem::exists(run.shot);
    if (row.shot->empty() ? there : slurp(run.shot) != *row.shot) problems += "; the screenshot's file changed";
  }
  if (!run.never.empty() && std::filesystem::exists(run.never)) problems += "; " + run.never + " was made";
  if (row.shot_folder) {
    const std::vector<std::string> names = names_in(std::filesystem::path(run.shot).parent_path().string());
    if (names != *row.shot_folder) {
      problems += "; in the screenshot's folder:";
      for (const std::string& n : names) problems += " " + n;
    }
  }
  if (problems.rfind("; ", 0) == 0) problems.erase(0, 2);
  return problems.empty() ? "" : row.name + std::string(": ") + problems;
}

inline const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      {"log on a full disk", "the log on a 64 KiB tmpfs, filled after three rows and emptied again three rows later",
       nullptr, nullptr, 1,
       [](Run& run) {
         if (!run.small_disk(64)) return;
         run.log = run.disk->path("log.csv");
         run.args = {"--logging", run.log, "--interval", "0.02"};
       },
       [](const Runner& runner, Proc& p, Run& run) -> std::string {
         if (!bx_host::eventually([&] { return runner.ranked(p) && rows_in(run.log) >= 3; }))
           return "no rows: " + slurp(run.log);
         run.disk->fill();
         // The log's last page fills up within some rows; then a row fails.
         if (!bx_host::eventually(
                 [&] { return p.err().find("error: cannot write logging file") != std::string::npos; }))
           return "no failure reported: " + p.err();
         // A failed row is cut off again, so only whole lines count.
         const int lines_at_failure = bx_host::count_of(slurp(run.log), "\n");
         std::this_thread::sleep_for(200ms);  // ten more intervals: nothing more arrives
         std::string problems;
         if (bx_host::count_of(slurp(run.log), "\n") != lines_at_failure) problems = "rows written on a full disk";
         // With room again the rows go on, each on a line of its own.
         std::filesystem::remove(run.disk->path(".filler"));
         if (!bx_host::eventually([&] { return bx_host::count_of(slurp(run.log), "\n") >= lines_at_failure + 3; }))
           problems += "; no rows once there was room";
         runner.close();
         return problems;
       },
       20000ms, 1, "error: cannot write logging file LOG: No space left on device\n", Log::kWholeRowsAndShutdown,
       std::nullopt, std::nullopt},
      {"screenshot on a full disk", "the screenshot replaces a file on a full 64 KiB tmpfs", nullptr, nullptr, 1,
       [](Run& run) {
         if (!run.small_disk(64)) return;
         run.shot = run.disk->path("shot.png");
         spit(run.shot, "the previous screenshot");
         run.disk->fill();
         run.args = {"--screenshot", run.shot};
       },
       nullptr, 20000ms, 1, "error: cannot write screenshot SHOT: No space left on device\n", Log::kNone,
       "the previous screenshot", std::vector<std::string>{".filler", "shot.png"}},
      {"SIGKILL while logging",
       "SIGKILL at a different moment of each run, rows every 10 ms: mostly in the middle of a row", nullptr, nullptr,
       10,
       [](Run& run) {
         run.log = run.dir.path("kill.csv");
         run.args = {"--logging", run.log, "--interval", "0.01"};
       },
       [](const Runner&, Proc& p, Run& run) -> std::string {
         if (!bx_host::eventually([&] { return rows_in(run.log) >= 1 + 3 * run.round; })) return "too few rows";
         std::this_thread::sleep_for(std::chrono::microseconds(run.round * 1100));
         if (!p.signal(SIGKILL)) return "ended before it could be killed";
         return "";
       },
       20000ms, 128 + SIGKILL, std::nullopt, Log::kWholeRows, std::nullopt, std::nullopt},
      {"screenshot over the file-size limit", "prlimit --fsize=1000000: the picture is larger than a file may grow",
       "a Windows program cannot set what Unix does at SIGXFSZ: under Wine the signal keeps its default, which "
       "ends vorpane.exe (status 153) and leaves the temporary file; Windows itself has no file-size limit",
       nullptr, 1,
       [](Run& run) {
         const std::string shots = run.dir.path("shots");
         std::filesystem::create_directory(shots);
         run.shot = shots + "/shot.png";
         run.args = {"--screenshot", run.shot};
         run.before = {"prlimit", "--fsize=1000000"};
       },
       nullptr, 20000ms, 1, "error: cannot write screenshot SHOT: File too large\n", Log::kNone, "",
       std::vector<std::string>{}},
      {"log link another user planted",
       "the log's path is a link of uid 65534 in a sticky world-writable folder, to a file that does not exist",
       nullptr,
       "under Wine vorpane.exe follows the link and makes the file it names, and runs on: the Windows build "
       "applies no link rule (bx_link_target gives the path back), though Wine reaches the Unix links",
       1,
       [](Run& run) {
         const std::string shared = run.dir.path("shared");
         run.log = shared + "/x.csv";
         run.never = run.dir.path("victim.csv");
         run.skip = plant_link(shared, run.log, run.never);
         run.args = {"--logging", run.log};
       },
       nullptr, 10000ms, 2, std::string("error: cannot open logging file LOG: ") + kPlantedLinkRefused + "\n",
       Log::kNone, std::nullopt, std::nullopt},
      {"stop signal while logging",
       "SIGINT, SIGTERM and SIGHUP (the terminal closed) once the first ranking is shown, a row due in 60 s",
       "Windows has no signal from another process: Wine ends vorpane.exe at a SIGTERM as TerminateProcess "
       "would, without its handlers; its stops are Ctrl+C, Ctrl+Break and the console's close "
       "(ConsoleEvents in framework_tests)",
       nullptr, 3,
       [](Run& run) {
         run.log = run.dir.path("stop.csv");
         run.args = {"--logging", run.log, "--interval", "60"};
       },
       [](const Runner& runner, Proc& p, Run& run) -> std::string {
         if (!bx_host::eventually([&] { return runner.ranked(p); })) return "no first ranking";
         const int stops[] = {SIGINT, SIGTERM, SIGHUP};
         if (!p.signal(stops[run.round])) return "ended before the stop";
         return "";
       },
       2000ms, 0, "", Log::kWholeRowsAndShutdown, std::nullopt, std::nullopt},
  };
  return table;
}

// Every row the runner's build has, each run as often as it asks; a row
// whose fault cannot be made on this machine is named and left out.
inline void expect_rows_hold(const Runner& runner) {
  for (const Row& row : rows()) {
    if (runner.windows && row.not_under_wine) continue;
    for (int round = 0; round < row.runs; ++round) {
      SCOPED_TRACE(std::string(row.name) + ", run " + std::to_string(round + 1));
      const std::string problem = run_row(runner, row, round);
      if (problem.rfind("skip: ", 0) == 0) {
        std::printf("[ left out ] %s: %s\n", row.name, problem.c_str() + 6);
        break;
      }
      if (runner.windows && row.wine_fault) {
        EXPECT_NE(problem, "") << "holds under Wine now: take its wine_fault mark away";
        if (!problem.empty()) std::printf("[ known    ] %s (%s): %s\n", row.name, row.wine_fault, problem.c_str());
        continue;
      }
      EXPECT_EQ(problem, "");
    }
  }
}

}  // namespace fault_rows
