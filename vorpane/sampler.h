// Kernel-thread sampler: finds the children of kthreadd under /proc and
// ranks them by the CPU ticks they used over one sampling interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "regular_file.h"

struct kth_t {
  int32_t pid;
  char comm[64];   // at most 63 bytes, always NUL-terminated
  uint64_t ticks;  // raw sample: utime + stime; ranking: increase over the interval
};

constexpr int kKthreaddPid = 2;
constexpr int kKthShown = 10;  // rows kept for display
// From the start of the first scan to the start of the second, so that each
// thread's two reads are one second of real time apart.
constexpr std::chrono::milliseconds kKthInterval{1000};
constexpr double kKthIntervalSec = std::chrono::duration<double>(kKthInterval).count();  // as reported
constexpr double kKthTicksPerSec = 100.0;
constexpr const char* kProcRoot = "/proc";

// Parses one stat line of process `pid`. Returns true and fills `out` when the
// line is well formed and its parent is kthreadd.
bool kth_parse_stat(const char* line, int32_t pid, kth_t* out);

// Walks `root` like /proc: replaces `out` with every kernel thread, in
// directory order. Returns the count, or -1 when `root` cannot be opened or
// a stat file cannot be read for want of descriptors or memory (EMFILE,
// ENFILE, ENOMEM); a stat file that cannot be read for any other reason (a
// process that has gone) is skipped. With `held`, the stat files are read
// through it, and a whole walk closes its handles of names no longer met.
int scan_dir(const char* root, std::vector<kth_t>* out, BxHeldFiles* held = nullptr);
int scan(std::vector<kth_t>* out);  // scan_dir over /proc

// qsort comparator: descending ticks.
int cmp_kth(const void* a, const void* b);

// A refresh's storage, on the heap and reused from one refresh to the next.
struct KthBuffers {
  std::vector<kth_t> first, second, result;
  BxHeldFiles stat_files;       // of /proc, kept from one scan to the next
  std::vector<uint32_t> index;  // positions in `first`, by pid, then position
  double percent[kKthShown] = {};
};

// Pairs each record of `second` with the first record of `first` that has its
// pid and stores the tick increase in `result`. A total that went down means
// the pid was reused: such a thread is left out like one seen in only one
// sample. Returns the size of `result`.
int kth_match(KthBuffers* b);

struct KthRanking {
  int second_count = 0;  // kernel threads in the second sample
  int count = 0;         // threads found in both samples
  int shown = 0;         // min(count, kKthShown)
};

// Stand for the clock between the two samples; tests replace them. `now` is
// read when the first scan starts and when it ends (null: the steady clock),
// `pause` is given what is left of the interval.
using KthClock = std::chrono::steady_clock;
using kth_now_fn = KthClock::time_point (*)(void* ctx);
using kth_pause_fn = void (*)(void* ctx, KthClock::duration wait);
void kth_sleep_interval(void* ctx, KthClock::duration wait);

// What is left of the interval once the first scan took `scan_took`; nothing
// when the scan took longer.
KthClock::duration kth_pause_left(KthClock::duration scan_took);

// The ranking: two samples of `root`, started one interval apart, matched,
// sorted, percentages of the first `shown` in `b->percent`. Returns false
// when either scan fails.
bool kth_rank(KthBuffers* b, KthRanking* out, const char* root = kProcRoot, kth_pause_fn pause = kth_sleep_interval,
              void* ctx = nullptr, kth_now_fn now = nullptr);
