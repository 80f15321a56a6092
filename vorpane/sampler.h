// Kernel-thread sampler: finds the children of kthreadd under /proc and
// ranks them by the CPU ticks they used over one sampling interval.
#pragma once

#include <cstdint>

struct kth_t {
  int32_t pid;
  char comm[64];   // at most 63 bytes, always NUL-terminated
  uint64_t ticks;  // raw sample: utime + stime; ranking: increase over the interval
};

constexpr int kKthreaddPid = 2;
constexpr int kKthCapacity = 512;   // records in one sample
constexpr int kKthShown = 10;       // rows kept for display
constexpr double kKthIntervalSec = 1.0;  // between the two samples
constexpr double kKthTicksPerSec = 100.0;
constexpr const char* kProcRoot = "/proc";

// Parses one stat line of process `pid`. Returns true and fills `out` when the
// line is well formed and its parent is kthreadd.
bool kth_parse_stat(const char* line, int32_t pid, kth_t* out);

// Walks `root` like /proc: stores at most `capacity` kernel threads in
// directory order. Returns the count, or -1 when `root` cannot be opened.
int scan_dir(const char* root, kth_t* out, int capacity);
int scan(kth_t* out, int capacity);  // scan_dir over /proc

// qsort comparator: descending ticks.
int cmp_kth(const void* a, const void* b);

// Pairs each record of `second` with the first record of `first` that has its
// pid and stores the tick increase in `result` (capacity >= n_second).
// A total that went down means the pid was reused: such a thread is left out
// like one seen in only one sample.
int kth_match(const kth_t* first, int n_first, const kth_t* second, int n_second,
              kth_t* result);

struct KthRanking {
  int second_count = 0;  // kernel threads in the second sample
  int count = 0;         // threads found in both samples
  int shown = 0;         // min(count, kKthShown)
};

// Stands for the interval between the two samples; tests replace it.
using kth_pause_fn = void (*)(void* ctx);
void kth_sleep_interval(void* ctx);

// The ranking: two samples of `root`, `pause` between them, matched, sorted,
// percentages of the first `shown`. All storage is the caller's: `first`,
// `second` and `result` hold kKthCapacity records, `percent` kKthShown.
// Returns false when either scan fails.
bool kth_rank(kth_t* first, kth_t* second, kth_t* result, double* percent,
              KthRanking* out, const char* root = kProcRoot,
              kth_pause_fn pause = kth_sleep_interval, void* ctx = nullptr);
