// The program over a forged /proc in a private mount namespace: fifty
// thousand entries, odd names, broken and hostile stat files, thousands of
// kernel threads, while a few of them keep running.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "proc_tree.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr int kEntries = 50000;
// Above the largest pid_max, so that no real process id meets a forged one.
constexpr int kFirstPid = 10000000;
// A small stack: however many kernel threads there are, the program keeps
// them elsewhere. The sanitizers' own frames need more than this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char* kSmallStack = "";
#else
constexpr const char* kSmallStack = "ulimit -s 128 && ";
#endif

// A kernel thread whose times the test advances while the program samples.
struct Running {
  int pid;
  std::string comm;   // as the stat line names it
  std::string shown;  // as the program shows it
  uint64_t ticks_per_step;
};

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Replaces a stat file in one step, so that a reader sees the old or the new.
void replace_file(const fs::path& path, const std::string& text) {
  const fs::path tmp = path.string() + ".new";
  write_file(tmp, text);
  fs::rename(tmp, path);
}

// The forged /proc, on a tmpfs of this test's own mount namespace: tens of
// thousands of entries are made and dropped in memory, not on the disk.
// The program's namespace, made from this one, binds it over /proc. Every
// read of a file sets its access time, so the test sees when it was read.
struct ForgedProc {
  ProcTree tree;
  std::string error;  // why there is no tmpfs; empty when there is
  ForgedProc() {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("vorpane-forged-proc", tree.str().c_str(), "tmpfs", MS_STRICTATIME, "mode=0755") != 0) {
      error = std::strerror(errno);
      return;
    }
    // The program's own stat names no kthreadd parent.
    link_real_proc(tree.root);
  }
  ~ForgedProc() {
    if (error.empty()) umount2(tree.str().c_str(), MNT_DETACH);
  }
  fs::path stat(int pid) const { return tree.root / std::to_string(pid) / "stat"; }
  // The pids of the numeric entries, in the order the directory yields them.
  std::vector<int> listed() const {
    std::vector<int> pids;
    if (DIR* d = opendir(tree.str().c_str())) {
      while (const dirent* e = readdir(d))
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9') pids.push_back(std::stoi(e->d_name));
      closedir(d);
    }
    return pids;
  }
  // What runs the program with this tree as its /proc; `first` is a shell
  // command that runs before it.
  std::vector<std::string> wrapper(const std::string& first = "") const {
    return forged_proc_wrapper(tree.str(), first);
  }
};

// Calls `step` with 1, 2, ... about every `period` on a thread of its own
// until it is stopped.
struct Ticker {
  std::atomic<bool> stop{false};
  std::thread thread;
  Ticker(std::chrono::milliseconds period, std::function<void(uint64_t)> step)
      : thread([this, period, step] {
          for (uint64_t n = 1; !stop; ++n) {
            step(n);
            std::this_thread::sleep_for(period);
          }
        }) {}
  ~Ticker() { end(); }
  void end() {
    stop = true;
    if (thread.joinable()) thread.join();
  }
};

#define SKIP_WITHOUT_NAMESPACES()                                                                          \
  do {                                                                                                     \
    if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";                            \
    if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m is refused here"; \
  } while (0)

// The console's lines once window `w` shows the first ranking, the ticker
// stopped; none without a window.
std::vector<std::string> table_once_shown(Proc& p, Window w, Ticker& ticker) {
  ticker.end();
  return w ? lines_of(p.out()) : std::vector<std::string>{};
}

std::string status_line(int kernel_threads) {
  return "vorpane: " + std::to_string(kernel_threads) + " kernel threads (children of kthreadd), interval 1.0s";
}

// The percentage at the end of a console row.
double percent_of(const std::string& row) { return std::stod(row.substr(row.find_last_of(' ') + 1)); }

}  // namespace

TEST_F(App, ForgedProcIsRankedByTheRulesWithoutHangingOrCrashing) {
  SKIP_WITHOUT_NAMESPACES();
  ForgedProc forged;
  ASSERT_EQ(forged.error, "");
  const ProcTree& proc = forged.tree;
  const std::string long_name(200, 'L');
  const std::vector<Running> running = {
      {kFirstPid + 11, "khot", "khot", 5},
      // Would retitle and clear the terminal that shows the console table.
      {kFirstPid + 15, "\x1b]0;owned\x07\x1b[2J", "?]0;owned??[2J", 4},
      {kFirstPid + 12, "a) b", "a) b", 3},
      {kFirstPid + 13, "k worker a", "k worker a", 2},
      {kFirstPid + 14, long_name, long_name.substr(0, 63), 1},
  };
  int kernel_threads = 0;
  for (int pid = kFirstPid; pid < kFirstPid + kEntries; ++pid) {
    fs::create_directory(proc.root / std::to_string(pid));
    // One entry in six is a still kernel thread, up to 296 of them.
    const bool kthread = pid >= kFirstPid + 100 && pid % 6 == 0 && kernel_threads < 296;
    if (kthread) ++kernel_threads;
    write_file(proc.root / std::to_string(pid) / "stat",
               kthread ? stat_line(pid, "kstill/" + std::to_string(pid), 2, 7, 3) : stat_line(pid, "bash", 1, 500, 20));
  }
  for (const Running& r : running)
    write_file(proc.root / std::to_string(r.pid) / "stat", stat_line(r.pid, r.comm, 2, 0, 0));
  kernel_threads += int(running.size());

  // Entries that must not count: each is kthreadd's child by its ppid field.
  auto entry = [&](int pid) { return forged.stat(pid); };
  write_file(entry(kFirstPid + 20), std::to_string(kFirstPid + 20) + " (new\nline) S 2 0 0 0 -1 1 0 0 0 0 5 5\n");
  write_file(entry(kFirstPid + 21), std::to_string(kFirstPid + 21) + " (ktrunc) S 2 0 0");
  write_file(entry(kFirstPid + 22), std::to_string(kFirstPid + 22) + " (knum) S 2 0 0 0 -1 1 0 0 0 0 x 5\n");
  fs::remove(entry(kFirstPid + 23));
  fs::create_directory(entry(kFirstPid + 23));  // a stat that is a directory
  fs::remove(entry(kFirstPid + 24));
  ASSERT_EQ(mkfifo(entry(kFirstPid + 24).c_str(), 0644), 0);  // nobody ever writes it
  write_file(entry(kFirstPid + 25), stat_line(kFirstPid + 25, "klocked", 2, 1, 1));
  chmod(entry(kFirstPid + 25).c_str(), 0);  // unreadable without root's overrides
  // Huge numbers saturate instead of wrapping: the thread counts, unmoved.
  write_file(entry(kFirstPid + 26), std::to_string(kFirstPid + 26) +
                                        " (khuge) S 2 0 0 0 -1 1 0 0 0 0 99999999999999999999999 "
                                        "18446744073709551615\n");
  ++kernel_threads;

  Ticker ticker(50ms, [&](uint64_t step) {
    for (const Running& r : running)
      replace_file(forged.stat(r.pid), stat_line(r.pid, r.comm, 2, step * r.ticks_per_step, 0));
  });

  Proc p;
  start(p, {}, {}, {}, forged.wrapper());
  const std::vector<std::string> lines = table_once_shown(p, window_of(p), ticker);
  ASSERT_EQ(lines.size(), 12u) << p.out() << p.err();
  EXPECT_EQ(lines[0], status_line(kernel_threads));
  // Ticks every 50 ms at 5, 4, 3, 2 and 1 a step: about 100, 80, 60, 40 and
  // 20 in the second, ranked in that order, then still threads at 0.0.
  for (size_t i = 0; i < 10; ++i) {
    char head[96];
    const Running* r = i < running.size() ? &running[i] : nullptr;
    if (r) {
      std::snprintf(head, sizeof head, "  %6d %-22s ", r->pid, r->shown.c_str());
      EXPECT_EQ(lines[2 + i].rfind(head, 0), 0u) << lines[2 + i];
      EXPECT_EQ(lines[2 + i].find(" 0.0"), std::string::npos) << lines[2 + i];
    } else {
      const bool still =
          lines[2 + i].find(" kstill/") != std::string::npos || lines[2 + i].find(" khuge ") != std::string::npos;
      EXPECT_TRUE(still) << lines[2 + i];
      EXPECT_EQ(lines[2 + i].substr(lines[2 + i].size() - 7), "    0.0") << lines[2 + i];
    }
  }
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.err(), "");
}

// A big machine's thousands of kernel threads: all counted and ranked, the
// busiest last in the directory's order, far beyond the first 512, on a
// small stack. Their
// times follow the real clock, so the percentages show how far apart the
// two reads of a stat file were: one second, however long a scan takes.
TEST_F(App, ThousandsOfKernelThreadsAreRankedOverOneSecondOfRealTime) {
  SKIP_WITHOUT_NAMESPACES();
  ForgedProc forged;
  ASSERT_EQ(forged.error, "");
  constexpr int kKernelThreads = 5000;
  std::set<int> kernel_threads;
  for (int pid = kFirstPid; pid < kFirstPid + kEntries; ++pid) {
    fs::create_directory(forged.tree.root / std::to_string(pid));
    const bool kthread = pid % (kEntries / kKernelThreads) == 0;
    if (kthread) kernel_threads.insert(pid);
    write_file(forged.stat(pid),
               kthread ? stat_line(pid, "kstill/" + std::to_string(pid), 2, 7, 3) : stat_line(pid, "bash", 1, 500, 20));
  }
  // The clock is read second in either scan, the nine busy ones last but
  // one; their ticks per second of real time. The first and the last entry
  // stay as they are: their access times tell when a scan began and ended.
  const std::vector<int> listed = forged.listed();
  ASSERT_EQ(listed.size(), size_t(kEntries));
  struct Timed {
    int pid;
    int per_second;
  };
  std::vector<Timed> timed = {{listed[1], 300}};
  for (int k = 0; k < 9; ++k) timed.push_back({listed[listed.size() - 10 + size_t(k)], 90 - 10 * k});
  struct Reads {
    fs::path stat;
    std::vector<double> at;  // access times as they changed: made, then each read
  };
  Reads opening{forged.stat(listed.front()), {}}, closing{forged.stat(listed.back()), {}};
  auto note_read = [](Reads& r) {
    struct stat st {};
    if (::stat(r.stat.c_str(), &st) != 0) return;
    const double at = double(st.st_atim.tv_sec) + double(st.st_atim.tv_nsec) * 1e-9;
    if (r.at.empty() || r.at.back() != at) r.at.push_back(at);
  };
  for (const Timed& t : timed) {
    kernel_threads.insert(t.pid);
    write_file(forged.stat(t.pid), stat_line(t.pid, "ktimed/" + std::to_string(t.pid), 2, 0, 0));
  }
  ASSERT_GE(kernel_threads.size(), size_t(kKernelThreads));

  // The longest the ticker went without writing: how far a stat file may lag
  // behind the clock, and how late a loaded machine wakes a sleeper.
  const auto t0 = std::chrono::steady_clock::now();
  auto last = t0;
  std::chrono::steady_clock::duration max_gap{};
  Ticker ticker(2ms, [&](uint64_t) {
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - t0);
    for (const Timed& t : timed)
      replace_file(forged.stat(t.pid), stat_line(t.pid, "ktimed/" + std::to_string(t.pid), 2,
                                                 uint64_t(ms.count()) * uint64_t(t.per_second) / 1000, 0));
    note_read(opening);
    note_read(closing);
    const auto done = std::chrono::steady_clock::now();
    max_gap = std::max(max_gap, done - last);
    last = done;
  });
  Proc p;
  start(p, {}, {}, {}, forged.wrapper(kSmallStack));
  const std::vector<std::string> lines = table_once_shown(p, window_of(p), ticker);
  // The ticker has stopped; a starved one may not have seen the last reads.
  note_read(opening);
  note_read(closing);
  ASSERT_EQ(lines.size(), 12u) << p.out() << p.err();
  EXPECT_EQ(lines[0], status_line(int(kernel_threads.size())));
  for (size_t i = 0; i < timed.size(); ++i) {
    char head[64];
    std::snprintf(head, sizeof head, "  %6d ktimed/%d ", timed[i].pid, timed[i].pid);
    EXPECT_EQ(lines[2 + i].rfind(head, 0), 0u) << lines[2 + i];
  }
  // 300 ticks a second: 300 % over one second. A second scan started a
  // whole scan late would add that scan's time; a loaded machine that
  // wakes the program late adds far less. A ticker held up before a read
  // leaves a stale count there, which moves the result by up to its lag
  // either way. A scan that itself took a second or more leaves nothing to
  // wait for.
  ASSERT_EQ(opening.at.size(), 3u) << "the first entry was not seen read twice";
  ASSERT_EQ(closing.at.size(), 3u) << "the last entry was not seen read twice";
  const double scan = closing.at[1] - opening.at[1];
  const double lag = std::chrono::duration<double>(max_gap).count();
  const double clock = percent_of(lines[2]);
  if (scan < 0.9) {
    EXPECT_LE(clock, 300.0 * (1.0 + std::max(scan / 2, 0.05) + lag)) << lines[2] << ", a scan took " << scan << " s";
    EXPECT_GE(clock, 300.0 * (1.0 - lag) - 3) << lines[2];
  }
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.err(), "");
}
