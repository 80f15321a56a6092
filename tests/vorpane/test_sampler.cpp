#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel_threads.h"
#include "proc_tree.h"
#include "regular_file.h"
#include "returns_within.h"
#include "sampler.h"
#include "scratch_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fs = std::filesystem;

namespace {

std::vector<int> pids_of(const std::vector<kth_t>& recs) {
  std::vector<int> v;
  for (const kth_t& r : recs) v.push_back(r.pid);
  std::sort(v.begin(), v.end());
  return v;
}

#ifndef _WIN32
// The descriptors open now; the listing's own counts each time.
long open_descriptors() { return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}); }
#endif

}  // namespace

// For a line that must be refused, comm and ticks are not looked at; such rows carry "" and 0.
struct ParseCase {
  const char* what;
  std::string line;
  bool accepted;
  std::string comm;
  uint64_t ticks;
};

TEST(KthParseStat, Lines) {
  const std::string name70(70, 'n'), name64(64, 'n'), name63(63, 'n');
  const std::string tail = " S 2 0 0 0 -1 4194368 0 0 0 0 5 7 0 0 20\n";
  const std::vector<ParseCase> cases = {
      {"plain kernel thread", stat_line(9, "rcu_sched", 2, 30, 12), true, "rcu_sched", 42},
      {"name with ) and space", "10 (a) b)" + tail, true, "a) b", 12},
      {"70-byte name keeps 63", stat_line(11, name70, 2, 1, 1), true, name63, 2},
      {"64-byte name: one past the field keeps 63", stat_line(11, name64, 2, 1, 1), true, name63, 2},
      {"63-byte name is whole", stat_line(11, name63, 2, 1, 1), true, name63, 2},
      {"no ( gives empty name", "12 name)" + tail, true, "", 12},
      {"( after the last ) gives empty name", "12 )" + tail.substr(0, tail.size() - 1) + " (\n", true, "", 12},
      {"no newline", "13 (x) S 2 0 0 0 0 1 0 0 0 0 3 4", true, "x", 7},
      {"signed fields and tabs", "14 (x) R\t2 -1 -1 -1 -1 1 0 0 0 0 3\t4", true, "x", 7},
      {"kthreadd itself", stat_line(2, "kthreadd", 0, 1, 1), false, "", 0},
      {"user process", stat_line(300, "bash", 1, 1, 1), false, "", 0},
      {"no )", "15 (x S 2 0 0 0 0 1 0 0 0 0 3 4\n", false, "", 0},
      {") at the very end", "16 (x)", false, "", 0},
      // The fields after the line's end are not the line's.
      {") at the end, fields past it", std::string("16 (x)\0S 2 0 0 0 0 1 0 0 0 0 3 4", 32), false, "", 0},
      {") then one byte", "16 (x) ", false, "", 0},
      {"fields missing", "17 (x) S 2 0 0 0 0 1 0 0 0 0 3\n", false, "", 0},
      {"non-numeric field", "18 (x) S 2 0 0 0 zz 1 0 0 0 0 3 4\n", false, "", 0},
      {"ppid beyond 64 bits", "19 (x) S 200000000000000000000000002 0 0 0 0 1 0 0 0 0 3 4", false, "", 0},
      {"ppid beyond 32 bits", "19 (x) S 4294967298 0 0 0 0 1 0 0 0 0 3 4", false, "", 0},
      {"ppid -2", "19 (x) S -2 0 0 0 0 1 0 0 0 0 3 4", false, "", 0},
      // As %llu reads them: -1 is 2^64 - 1, and the sum wraps.
      {"negative utime wraps", "20 (x) S 2 0 0 0 0 1 0 0 0 0 -1 0", true, "x", UINT64_MAX},
      {"negative stime wraps", "20 (x) S 2 0 0 0 0 1 0 0 0 0 5 -2", true, "x", 3},
      {"negative utime beyond 64 bits saturates", "20 (x) S 2 0 0 0 0 1 0 0 0 0 -99999999999999999999999 0", true, "x",
       UINT64_MAX},
      {"utime beyond 64 bits saturates", "20 (x) S 2 0 0 0 0 1 0 0 0 0 99999999999999999999999 0", true, "x",
       UINT64_MAX},
      // 2^64 and 2^64 + 4: one digit past the largest value would wrap to 0 and 4.
      {"utime of 2^64 saturates", "20 (x) S 2 0 0 0 0 1 0 0 0 0 18446744073709551616 0", true, "x", UINT64_MAX},
      {"stime just above 2^64 saturates", "20 (x) S 2 0 0 0 0 1 0 0 0 0 0 18446744073709551620", true, "x", UINT64_MAX},
      {"the largest utime is exact", "20 (x) S 2 0 0 0 0 1 0 0 0 0 18446744073709551614 0", true, "x", UINT64_MAX - 1},
      {"binary bytes", std::string("21 (\x01\xff\x7f) S 2 \x02\x03", 16), false, "", 0},
      {"empty", "", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kth_t rec;
    std::memset(&rec, 0x5a, sizeof(rec));
    ASSERT_EQ(kth_parse_stat(c.line.c_str(), 77, &rec), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(rec.pid, 77);
    EXPECT_EQ(std::string(rec.comm), c.comm);
    EXPECT_EQ(rec.ticks, c.ticks);
  }
}

// The result is 1 when the first record has fewer ticks, which makes a sort put the busiest first.
// As signed numbers 2^63 would be negative and both results would flip.
TEST(KthCompare, DescendingUnsigned) {
  kth_t a{}, b{};
  a.ticks = 1;
  b.ticks = uint64_t{1} << 63;  // negative if compared as signed
  EXPECT_EQ(cmp_kth(&a, &b), 1);
  EXPECT_EQ(cmp_kth(&b, &a), -1);
  EXPECT_EQ(cmp_kth(&a, &a), 0);
}

TEST(KthScan, SkipsWhatIsNotAReadableKernelThread) {
  ProcTree t;
  t.thread(10, "a) b", 5);
  t.thread(2, "kthreadd", 9, 0);
  t.thread(11, "bash", 9, 1);
  t.put("self", stat_line(30, "self", 2, 1, 1));   // not a digit first
  t.put("1x5", stat_line(31, "odd", 2, 1, 1));     // a digit first: pid from the leading digits
  fs::create_directories(t.root / "12" / "stat");  // unreadable stat
  t.put("13", "");                                 // nothing to read
  fs::create_directories(t.root / "14");           // no stat file
  t.put("15", "15 (" + std::string(1500, 'a') + ") S 2 0 0 0 0 1 0 0 0 0 3 4\n");  // ) past 1023
  std::ofstream(t.root / "99") << "a plain file";

  // By name, and twice through held files: opened, then read again.
  BxHeldFiles held;
  for (BxHeldFiles* through : {static_cast<BxHeldFiles*>(nullptr), &held, &held}) {
    SCOPED_TRACE(through ? "held" : "by name");
    std::vector<kth_t> out;
    ASSERT_EQ(scan_dir(t.str().c_str(), &out, through), 2);
    EXPECT_EQ(pids_of(out), (std::vector<int>{1, 10}));
    for (const kth_t& r : out) {
      if (r.pid == 10) {
        EXPECT_STREQ(r.comm, "a) b");
        EXPECT_EQ(r.ticks, 5u);
      } else {
        EXPECT_STREQ(r.comm, "odd");
      }
    }
  }
}

// An entry name's leading digits are its pid, saturating at the largest
// int32 instead of wrapping.
TEST(KthScan, PidsFromLongEntryNamesSaturate) {
  struct Case {
    const char* name;
    int32_t pid;
  };
  const Case cases[] = {{"2147483647", INT32_MAX},
                        {"2147483648", INT32_MAX},
                        {"99999999999", INT32_MAX},
                        {"4294967297", INT32_MAX},
                        {"123456789012345678901234567890", INT32_MAX},
                        {"0042", 42}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcTree t;
    t.put(c.name, stat_line(7, "long", 2, 1, 1));
    std::vector<kth_t> out;
    ASSERT_EQ(scan_dir(t.str().c_str(), &out), 1);
    EXPECT_EQ(out[0].pid, c.pid);
  }
}

TEST(KthScan, ReadsOnlyTheFirstLineOfAStatFile) {
  ProcTree t;
  const std::string kthread = " S 2 0 0 0 0 1 0 0 0 0 3 4\n";
  t.put("40", stat_line(40, "user", 1, 1, 1) + "41 (kernel)" + kthread);  // ) of line 2
  t.put("42", "42 (a\nb)" + kthread);                                     // no ) on line 1
  t.put("43", "43 (c)" + kthread + "junk)\n");                            // line 2 ignored
  // Exactly 1023 bytes with its newline: the whole line fits the buffer.
  const std::string full = "44 (" + std::string(1023 - 5 - kthread.size(), 'n') + ")" + kthread;
  // The tail has 27 bytes, so the name gets 1023 - 5 - 27 = 991: "44 (" is 4 bytes, the ) is 1,
  // and 4 + 991 + 1 + 27 = 1023.
  ASSERT_EQ(full.size(), 1023u);
  t.put("44", full);
  // 1024 bytes: the newline is cut off, the fields are whole.
  t.put("45", "45 (" + std::string(1024 - 4 - kthread.size() - 1, 'm') + ")" + kthread);
  t.put("46", std::string("46 (d)") + kthread.substr(0, kthread.size() - 1));  // no newline

  std::vector<kth_t> out;
  ASSERT_GE(scan_dir(t.str().c_str(), &out), 0);
  // Pids and names are compared as sorted pairs, since the order of the scan is not fixed. The
  // missing 40 and 42 are part of the check.
  std::vector<std::pair<int, std::string>> got;
  for (const kth_t& r : out) got.emplace_back(r.pid, r.comm);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{
                     {43, "c"}, {44, std::string(63, 'n')}, {45, std::string(63, 'm')}, {46, "d"}}));
  // Each accepted line ends in 3 and 4. For pid 45 this shows that the cut at 1023 bytes took the
  // newline and not the final digit.
  for (const kth_t& r : out) EXPECT_EQ(r.ticks, 7u) << r.pid;
}

TEST(KthScan, EveryKernelThreadAndMissingRoot) {
  ProcTree t;
  for (int pid = 1000; pid < 1600; ++pid) t.thread(pid, "kworker", 1);
  std::vector<kth_t> out(3);  // what was there is replaced
  EXPECT_EQ(scan_dir(t.str().c_str(), &out), 600);
  std::vector<int> want(600);
  for (int i = 0; i < 600; ++i) want[size_t(i)] = 1000 + i;
  EXPECT_EQ(pids_of(out), want);
  // The vector still holds 600 records here. A failed scan must return -1 and also empty it, so
  // that no caller works on an old sample.
  EXPECT_EQ(scan_dir((t.str() + "/missing").c_str(), &out), -1);
  EXPECT_TRUE(out.empty());
}

TEST(KthScan, SkipsAStatThatIsNotARegularFileWithoutBlocking) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on Windows";
#else
  // A FIFO blocks an ordinary open until a writer comes.
  auto t = std::make_shared<ProcTree>();
  t->thread(10, "real", 5);
  fs::create_directories(t->root / "11");
  ASSERT_EQ(mkfifo((t->root / "11" / "stat").c_str(), 0600), 0);
  // -2 is neither a count nor the -1 of a failed scan, so it stays visible if the scan never
  // stores a result.
  auto n = std::make_shared<int>(-2);
  auto pids = std::make_shared<std::vector<int>>();
  // The lambda holds its own shares of the tree and the results, so they stay alive even if the
  // call is still stuck when the test gives up on it and returns.
  ASSERT_TRUE(returns_within(10, [t, n, pids] {
    std::vector<kth_t> out;
    *n = scan_dir(t->str().c_str(), &out);
    *pids = pids_of(out);
  })) << "scan_dir blocked on a FIFO";
  // The FIFO is passed over and does not make the whole scan fail: the regular entry, pid 10, is
  // still found.
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(*pids, (std::vector<int>{10}));

  // With a writer that sends nothing, the open succeeds and a read would
  // wait for data.
  const int writer = open((t->root / "11" / "stat").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  *n = -2;
  // Kept in a variable instead of asserted at once, because a failed ASSERT leaves the test and
  // the writer would stay open.
  const bool returned = returns_within(10, [t, n, pids] {
    std::vector<kth_t> out;
    *n = scan_dir(t->str().c_str(), &out);
    *pids = pids_of(out);
  });
  // Closing the writer also gives end of file to a read that is still waiting on the FIFO.
  close(writer);
  ASSERT_TRUE(returned) << "scan_dir blocked reading a FIFO";
  EXPECT_EQ(*n, 1);
  EXPECT_EQ(*pids, (std::vector<int>{10}));
#endif
}

// Started with standard input closed, a program's first open gets
// descriptor 0: a stat file read through it is read like any other.
TEST(KthScan, ReadsAStatFileThatGetsDescriptorZero) {
#ifdef _WIN32
  GTEST_SKIP() << "descriptors are the C library's on Windows";
#else
  ProcTree t;
  t.thread(10, "kworker/0:0", 5);
  const std::string stat = t.str() + "/10/stat";
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(0);
    char line[256];
    int error = 0;
    if (!bx_read_first_line(stat.c_str(), line, sizeof line, &error)) _exit(10);
    _exit(std::string(line) == stat_line(10, "kworker/0:0", 2, 5, 0) ? 0 : 11);
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not read, 11: read wrong";
#endif
}

// Out of descriptors, the scan cannot tell a kernel thread from a process
// that has gone: it fails rather than report a system without kernel
// threads. The limit is real, in a child process of its own.
TEST(KthScan, FailsWhenNoDescriptorIsLeftForAStatFile) {
#ifdef _WIN32
  GTEST_SKIP() << "no descriptor limit to set on Windows";
#else
  ProcTree t;
  t.thread(10, "kworker/0:0", 5);
  t.thread(11, "ksoftirqd/0", 5);
  fs::create_directories(t.root / "12");  // a process gone: no stat file
  const std::string root = t.str();
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(10);
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
    if (errno != EMFILE || held.size() < 2) _exit(11);
    std::vector<kth_t> out;
    close(held.back());  // one for the directory, none for a stat file
    held.pop_back();
    const int none_left = scan_dir(root.c_str(), &out);
    close(held.back());
    const int one_left = scan_dir(root.c_str(), &out);
    _exit(none_left == -1 && one_left == 2 ? 0 : 20 + 3 * (none_left + 1) + (one_left + 1));
  }
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // 20 + 3 (n + 1) + (m + 1): the scans with none and one descriptor left
  // gave n and m.
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// Each open and close costs Wine's server three calls: a stat file stays
// open from one scan to the next, read again from its start, and is closed
// once a scan no longer meets it; past `most` files the rest are read by
// name. (Windows holds them; here the test asks for it.)
TEST(KthScan, KeepsTheStatFilesOpenFromOneScanToTheNext) {
  auto first = std::make_unique<ProcTree>();
  for (int pid : {10, 11, 12}) first->thread(pid, "k" + std::to_string(pid), 5);
  ProcTree second;  // outlives the handles
  for (int pid : {20, 21}) second.thread(pid, "k" + std::to_string(pid), 5);
#ifndef _WIN32
  const long before_fds = open_descriptors();
#endif
  BxHeldFiles held;
  held.hold = true;
  std::vector<kth_t> out;
  ASSERT_EQ(scan_dir(first->str().c_str(), &out, &held), 3);
  EXPECT_EQ(held.by_name.size(), 3u);
  first->thread(10, "k10", 99);  // rewritten where it is, as procfs does
  // With the name moved away, only the handle kept can read it, from its start.
  fs::rename(first->root / "10" / "stat", first->root / "10" / "moved");
  ASSERT_EQ(scan_dir(first->str().c_str(), &out, &held), 3);
  std::vector<std::pair<int, uint64_t>> got;
  for (const kth_t& r : out) got.emplace_back(r.pid, r.ticks);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, uint64_t>>{{10, 99}, {11, 5}, {12, 5}}));
  EXPECT_EQ(held.by_name.size(), 3u);

  held.most = 1;
  ASSERT_EQ(scan_dir(second.str().c_str(), &out, &held), 2);
  EXPECT_TRUE(held.by_name.empty()) << "the first tree's three, closed only now, were the most";
  // Windows removes no folder while a file in it is open.
  const fs::path gone = first->root;
  EXPECT_NO_THROW(first.reset()) << "a handle of the first tree is still open";
  EXPECT_FALSE(fs::exists(gone));
  ASSERT_EQ(scan_dir(second.str().c_str(), &out, &held), 2);
  EXPECT_EQ(pids_of(out), (std::vector<int>{20, 21}));
  ASSERT_EQ(held.by_name.size(), 1u);
  EXPECT_EQ(held.by_name.begin()->first.rfind(second.str(), 0), 0u);
#ifndef _WIN32
  EXPECT_EQ(open_descriptors() - before_fds, 1) << "the others were not closed";
#endif
}

// procfs ends a held file with its process: a thread's stat stays readable
// while it runs, and once it has ended the read fails and nothing stays
// held, where a regular file would go on reading its last words.
TEST(KthScan, AHeldStatFileOfATaskThatEndedFailsToRead) {
#ifdef _WIN32
  GTEST_SKIP() << "Wine's server opens the files: /proc/self is the server, with one thread";
#else
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::string tid;  // the worker's own, under `mu`
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mu);
    tid = std::to_string(syscall(SYS_gettid));
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return !tid.empty(); });
  }
  const std::string path = "/proc/self/task/" + tid + "/stat";
  BxHeldFiles held;
  held.hold = true;
  char line[1024];
  int error = 0;
  const bool read_while_running = bx_read_first_line_held(held, path.c_str(), line, sizeof line, &error);
  const std::string first_line = read_while_running ? line : "";
  const bool read_again = read_while_running && bx_read_first_line_held(held, path.c_str(), line, sizeof line, &error);
  const size_t held_while_running = held.by_name.size();
  {
    const std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_all();
  worker.join();
  ASSERT_FALSE(tid.empty()) << "the worker never started";
  ASSERT_TRUE(read_while_running) << error;
  EXPECT_EQ(first_line.rfind(tid + " (", 0), 0u) << first_line;
  EXPECT_TRUE(read_again) << error;
  EXPECT_EQ(held_while_running, 1u);
  // The task goes a moment after the join: then a held read fails, and so
  // does the name's.
  bool failed = false;
  for (int i = 0; i < 2000 && !failed; ++i) {
    failed = !bx_read_first_line_held(held, path.c_str(), line, sizeof line, &error);
    if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(failed) << "still read: " << line;
  EXPECT_TRUE(held.by_name.empty());
#endif
}

// Keeps the buffers and the ranking made from them together. row() indexes all matched records, so
// it also reaches those beyond the number shown.
struct Ranking {
  KthBuffers b;
  KthRanking r;
  const kth_t& row(int i) const { return b.result[size_t(i)]; }
};

TEST(KthRank, MatchesAcrossTheIntervalWithoutSleeping) {
  ProcTree t;
  t.thread(20, "busy", 100);
  t.thread(21, "idle", 100);
  t.thread(23, "gone", 50);
  t.thread(24, "reused", 500);
  struct Ctx {
    ProcTree* t;
    int calls;
  } ctx{&t, 0};
  // Runs between the two scans, so whatever it writes is seen by the second one only.
  auto between = [](void* p, KthClock::duration) {
    auto* c = static_cast<Ctx*>(p);
    ++c->calls;
    c->t->thread(20, "busy", 137);
    c->t->thread(22, "new", 900);
    c->t->remove("23");
    c->t->thread(24, "reused", 10);  // total went down: a new thread on an old pid
  };
  Ranking k;
  ASSERT_TRUE(kth_rank(&k.b, &k.r, t.str().c_str(), between, &ctx));
  EXPECT_EQ(ctx.calls, 1);
  // The second scan finds 20, 21, 22 and 24. Only 20 and 21 are ranked: 22 has no earlier record
  // and the ticks of 24 fell from 500 to 10.
  EXPECT_EQ(k.r.second_count, 4);
  ASSERT_EQ(k.r.count, 2);
  EXPECT_EQ(k.r.shown, 2);
  EXPECT_EQ(k.b.result[0].pid, 20);
  EXPECT_STREQ(k.b.result[0].comm, "busy");
  // After matching, ticks holds the gain and not the total: 137 - 100 = 37, shown as 37 percent.
  EXPECT_EQ(k.b.result[0].ticks, 37u);
  EXPECT_DOUBLE_EQ(k.b.percent[0], 37.0);
  EXPECT_EQ(k.b.result[1].pid, 21);
  // A thread that gained nothing is still ranked, with 0.
  EXPECT_EQ(k.b.result[1].ticks, 0u);
  EXPECT_DOUBLE_EQ(k.b.percent[1], 0.0);
}

TEST(KthRank, KeepsTheTopTenOfManyInOrder) {
  ProcTree t;
  for (int i = 0; i < 25; ++i) t.thread(100 + i, "k" + std::to_string(i), 1000);
  // Thread 100 + i gains 3 * i ticks, so the highest pid is the busiest: 124 gains 72, and the
  // tenth row is pid 115 with 45. The scan order cannot be relied on to give this.
  auto between = [](void* p, KthClock::duration) {
    auto* tree = static_cast<ProcTree*>(p);
    for (int i = 0; i < 25; ++i) tree->thread(100 + i, "k" + std::to_string(i), static_cast<uint64_t>(1000 + i * 3));
  };
  Ranking k;
  ASSERT_TRUE(kth_rank(&k.b, &k.r, t.str().c_str(), between, &t));
  EXPECT_EQ(k.r.second_count, 25);
  // count covers every matched thread, shown only the rows of the top list.
  EXPECT_EQ(k.r.count, 25);
  ASSERT_EQ(k.r.shown, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(k.b.result[static_cast<size_t>(i)].pid, 124 - i);
    EXPECT_DOUBLE_EQ(k.b.percent[i], (24 - i) * 3.0);
  }
}

TEST(KthRank, EmptyFirstSampleAndFailures) {
  ProcTree t;
  auto between = [](void* p, KthClock::duration) { static_cast<ProcTree*>(p)->thread(40, "late", 5); };
  Ranking k;
  // No kernel thread in the first sample is no failure. Pid 40 appears during the interval, so it
  // counts in second_count but has nothing to be compared with.
  ASSERT_TRUE(kth_rank(&k.b, &k.r, t.str().c_str(), between, &t));
  EXPECT_EQ(k.r.second_count, 1);
  EXPECT_EQ(k.r.count, 0);
  EXPECT_EQ(k.r.shown, 0);

  std::string missing = t.str() + "/missing";
  EXPECT_FALSE(kth_rank(&k.b, &k.r, missing.c_str(), nullptr, nullptr));
  // The second scan fails when the tree vanishes during the interval.
  auto vanish = [](void* p, KthClock::duration) { fs::remove_all(static_cast<ProcTree*>(p)->root); };
  EXPECT_FALSE(kth_rank(&k.b, &k.r, t.str().c_str(), vanish, &t));
}

// The name spells out pid and ticks, such as "k5-130", so a test can tell which sample a record
// was copied from.
kth_t rec(int32_t pid, uint64_t ticks) {
  kth_t r{};
  r.pid = pid;
  std::snprintf(r.comm, sizeof r.comm, "k%d-%llu", pid, static_cast<unsigned long long>(ticks));
  r.ticks = ticks;
  return r;
}

TEST(KthMatch, TheFirstRecordOfAPidWins) {
  KthBuffers b;
  // Neither list is in pid order, and 5 and 8 appear twice in the first one. Matching must cope
  // with both and still pick the earlier entry of a pid.
  b.first = {rec(9, 1), rec(5, 100), rec(3, 0), rec(5, 40), rec(8, 200), rec(8, 100), rec(6, 10)};
  b.second = {rec(5, 130), rec(8, 150), rec(3, 7), rec(6, 5), rec(7, 1), rec(9, 1)};
  ASSERT_EQ(kth_match(&b), 3);
  std::vector<std::pair<int, uint64_t>> got;
  // Compared unsorted: the matches come in the order of the second sample, with gains 130 - 100 =
  // 30, 7 - 0 = 7 and 1 - 1 = 0.
  for (const kth_t& r : b.result) got.emplace_back(r.pid, r.ticks);
  // 5 against 100, not 40; 8 against 200 went down (left out), not against
  // 100; 6 went down; 7 is new.
  EXPECT_EQ(got, (std::vector<std::pair<int, uint64_t>>{{5, 30}, {3, 7}, {9, 0}}));
  EXPECT_STREQ(b.result[0].comm, "k5-130") << "the second sample's record is kept";

  // The result still holds three matches from the call above and must be emptied, not added to.
  b.first.clear();
  EXPECT_EQ(kth_match(&b), 0);
  EXPECT_TRUE(b.result.empty());
}

// Big machines: every kernel thread counts, and the busiest come last in
// the directory's order.
TEST(KthRank, ThousandsOfThreadsAreAllRanked) {
#ifdef _WIN32
  constexpr int kThreads = 1200;  // each entry is slow to make under Wine
#else
  constexpr int kThreads = 5000;
#endif
  ProcTree t;
  for (int i = 0; i < kThreads; ++i) t.thread(20000 + i, "kworker/" + std::to_string(i), 1000);
  // The order in which the directory lists its entries, which need not be the order of creation.
  // The callback needs it to pick the last ones.
  std::vector<kth_t> order;
  ASSERT_EQ(scan_dir(t.str().c_str(), &order), kThreads);
  struct Ctx {
    ProcTree* t;
    std::vector<kth_t> order;
  } ctx{&t, order};
  auto between = [](void* p, KthClock::duration) {
    auto* c = static_cast<Ctx*>(p);
    // The last entry goes to 1050, the one before it to 1049, down to 1039 for the twelfth from
    // the end. A scan that stopped early would miss just these.
    for (int k = 0; k < 12; ++k) {
      const kth_t& r = c->order[c->order.size() - 1 - size_t(k)];
      c->t->thread(r.pid, r.comm, 1000 + 50 - uint64_t(k));
    }
  };
  Ranking k;
  ASSERT_TRUE(kth_rank(&k.b, &k.r, t.str().c_str(), between, &ctx));
  EXPECT_EQ(k.r.second_count, kThreads);
  EXPECT_EQ(k.r.count, kThreads);
  ASSERT_EQ(k.r.shown, kKthShown);
  for (int i = 0; i < kKthShown; ++i) {
    EXPECT_EQ(k.row(i).pid, order[order.size() - 1 - size_t(i)].pid) << i;
    EXPECT_DOUBLE_EQ(k.b.percent[i], 50.0 - i);
  }
  // Twelve threads were busy, in rows 0 to 11, so row 12 is the first one without a gain.
  EXPECT_EQ(k.row(12).ticks, 0u);
}

// The second scan starts one interval after the first started: the pause is
// what the first scan left of it.
TEST(KthRank, PausesForWhatTheFirstScanLeftOfTheInterval) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds scan_took, pause;
  };
  // The interval is 1000 ms: a scan of 300 leaves 700. From 1000 on nothing is left, and the pause
  // must be 0, not negative.
  const Case cases[] = {{milliseconds(300), milliseconds(700)},
                        {milliseconds(0), milliseconds(1000)},
                        {milliseconds(999), milliseconds(1)},
                        {milliseconds(1000), milliseconds(0)},
                        {milliseconds(1500), milliseconds(0)}};
  ProcTree t;
  t.thread(20, "busy", 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scan_took.count());
    struct Clock {
      KthClock::time_point t0;
      milliseconds scan_took;
      int reads = 0;
      std::vector<KthClock::duration> pauses;
    } clock{KthClock::time_point(std::chrono::hours(7)), c.scan_took, 0, {}};
    // The first reading gives the start, a later one the start plus the pretended scan time, so
    // the length of the real scan has no influence.
    auto now = [](void* p) {
      auto* k = static_cast<Clock*>(p);
      return k->t0 + (k->reads++ == 0 ? milliseconds(0) : k->scan_took);
    };
    auto pause = [](void* p, KthClock::duration wait) { static_cast<Clock*>(p)->pauses.push_back(wait); };
    Ranking k;
    ASSERT_TRUE(kth_rank(&k.b, &k.r, t.str().c_str(), pause, &clock, now));
    // Two readings, one on each side of the first scan. An added reading would break this count.
    EXPECT_EQ(clock.reads, 2);
    // The callback runs exactly once even when nothing is left to wait; it then gets a zero
    // duration.
    EXPECT_EQ(clock.pauses, std::vector<KthClock::duration>{c.pause});
    EXPECT_EQ(kth_pause_left(c.scan_took), KthClock::duration(c.pause));
  }
}

TEST(KthScan, RealProcFindsTheChildrenOfKthreadd) {
  // Threads may start or end while the scan runs, so it is framed by two lists. A recorded pid
  // must be in at least one of them, and a pid that is in both must have been recorded.
  std::set<int> before = kernel_threads_now();
  std::vector<kth_t> out;
  int n = scan(&out);
  std::set<int> after = kernel_threads_now();
  ASSERT_GE(n, 0);
  std::vector<int> recorded = pids_of(out);
  std::set<int> seen(recorded.begin(), recorded.end());
  // The set drops repeated pids, so its size equals n only if each was recorded once.
  EXPECT_EQ(seen.size(), static_cast<size_t>(n)) << "a pid was recorded twice";
  for (int pid : seen) {
    EXPECT_TRUE(before.count(pid) || after.count(pid)) << "pid " << pid << " is no kernel thread";
  }
  for (int pid : before) {
    if (after.count(pid)) {
      EXPECT_TRUE(seen.count(pid)) << "pid " << pid << " was missed";
    }
  }
}
