// The program over a forged /proc in a private mount namespace: fifty
// thousand entries, odd names, broken and hostile stat files, while a few
// kernel threads keep running.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "proc_tree.h"

namespace {

using namespace e2e;

constexpr int kEntries = 50000;
// Above the largest pid_max, so that no real process id meets a forged one.
constexpr int kFirstPid = 10000000;

// A kernel thread whose times the test advances while the program samples.
struct Running {
  int pid;
  std::string comm;  // as the stat line names it
  std::string shown;  // as the program shows it
  int ticks_per_step;
};

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Replaces a stat file in one step, so that a reader sees the old or the new.
void replace_file(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path tmp = path.string() + ".new";
  write_file(tmp, text);
  std::filesystem::rename(tmp, path);
}

}  // namespace

TEST_F(App, ForgedProcIsRankedByTheRulesWithoutHangingOrCrashing) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m is refused here";

  ProcTree proc;
  namespace fs = std::filesystem;
  const std::string long_name(200, 'L');
  const std::vector<Running> running = {
      {kFirstPid + 11, "khot", "khot", 5},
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
               kthread ? stat_line(pid, "kstill/" + std::to_string(pid), 2, 7, 3)
                       : stat_line(pid, "bash", 1, 500, 20));
  }
  for (const Running& r : running) write_file(proc.root / std::to_string(r.pid) / "stat", stat_line(r.pid, r.comm, 2, 0, 0));
  kernel_threads += int(running.size());

  // Entries that must not count: each is kthreadd's child by its ppid field.
  auto entry = [&](int pid) { return proc.root / std::to_string(pid) / "stat"; };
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

  // The sanitizers of an instrumented build read /proc/self and the
  // program's own /proc/PID; both lead to a real proc mounted inside the
  // forged one. The program's own stat names no kthreadd parent.
  fs::create_directory(proc.root / ".real");
  fs::create_directory_symlink(".real/self", proc.root / "self");

  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    for (uint64_t step = 1; !stop; ++step) {
      for (const Running& r : running)
        replace_file(proc.root / std::to_string(r.pid) / "stat", stat_line(r.pid, r.comm, 2, step * r.ticks_per_step, 0));
      std::this_thread::sleep_for(50ms);
    }
  });

  Proc p;
  start(p, {}, {}, {},
        {"unshare", "-m", "sh", "-c",
         "ln -s .real/$$ \"$0/$$\" && mount --bind \"$0\" /proc && mount -t proc proc /proc/.real && "
         "exec setpriv --bounding-set=-dac_override,-dac_read_search \"$@\"",
         proc.str()});
  Window w = window_of(p);
  stop = true;
  ticker.join();
  ASSERT_NE(w, 0u) << p.err();

  const std::vector<std::string> lines = lines_of(p.out());
  ASSERT_EQ(lines.size(), 12u) << p.out();
  EXPECT_EQ(lines[0], "vorpane: " + std::to_string(kernel_threads) +
                          " kernel threads (children of kthreadd), interval 1.0s");
  // Ticks every 50 ms at 5, 3, 2 and 1 a step: about 100, 60, 40 and 20 in
  // the second, ranked in that order, then still threads at 0.0.
  for (size_t i = 0; i < 10; ++i) {
    char head[96];
    const Running* r = i < running.size() ? &running[i] : nullptr;
    if (r) {
      std::snprintf(head, sizeof head, "  %6d %-22s ", r->pid, r->shown.c_str());
      EXPECT_EQ(lines[2 + i].rfind(head, 0), 0u) << lines[2 + i];
      EXPECT_EQ(lines[2 + i].find(" 0.0"), std::string::npos) << lines[2 + i];
    } else {
      const bool still = lines[2 + i].find(" kstill/") != std::string::npos ||
                         lines[2 + i].find(" khuge ") != std::string::npos;
      EXPECT_TRUE(still) << lines[2 + i];
      EXPECT_EQ(lines[2 + i].substr(lines[2 + i].size() - 7), "    0.0") << lines[2 + i];
    }
  }
  close_window();
  EXPECT_EQ(p.wait(5000ms), 0);
  EXPECT_EQ(p.err(), "");
}
