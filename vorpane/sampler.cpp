#include "sampler.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "regular_file.h"
#include "scan_field.h"

namespace {

// "%llu": a negative value wraps as strtoull does; overflow saturates.
uint64_t as_u64(const BxScanField& f) {
  if (f.overflow) return UINT64_MAX;
  return f.negative ? (0 - f.magnitude) : f.magnitude;
}

// Digits of a /proc entry name as a pid; saturates rather than overflowing.
int32_t name_to_pid(const char* name) {
  int64_t v = 0;
  for (const char* p = name; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // Checked after each digit, so v stays far below the 64-bit limit however long the name is.
    if (v > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(v);
}

}  // namespace

bool kth_parse_stat(const char* line, int32_t pid, kth_t* out) {
  // A name may itself contain parentheses and spaces, so the last ')' ends it: "12 (a) b) S 2" has
  // the name "a) b".
  const char* close = std::strrchr(line, ')');
  if (!close || close[1] == '\0') return false;  // nothing after ") " to read
  const char* p = close + 2;

  // "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu"
  if (*p == '\0') return false;
  ++p;  // state
  BxScanField ppid = bx_scan_field(p);
  if (!ppid.ok || ppid.negative || ppid.overflow || ppid.magnitude != kKthreaddPid) {
    return false;
  }
  // These nine fields must parse, but serve only to move p on to the two CPU times.
  for (int i = 0; i < 9; ++i) {
    if (!bx_scan_field(p).ok) return false;
  }
  BxScanField utime = bx_scan_field(p);
  if (!utime.ok) return false;
  BxScanField stime = bx_scan_field(p);
  if (!stime.ok) return false;

  // Written only from here on, so a rejected line leaves out untouched.
  out->pid = pid;
  out->ticks = as_u64(utime) + as_u64(stime);
  out->comm[0] = '\0';
  const char* open = std::strchr(line, '(');
  if (open && open < close) {
    size_t n = static_cast<size_t>(close - open - 1);
    if (n > sizeof(out->comm) - 1) n = sizeof(out->comm) - 1;
    std::memcpy(out->comm, open + 1, n);
    out->comm[n] = '\0';
  }
  return true;
}

int scan_dir(const char* root, std::vector<kth_t>* out, BxHeldFiles* held) {
  out->clear();
  DIR* dir = opendir(root);
  if (!dir) return -1;
  char path[300];
  char line[1024];
  while (struct dirent* ent = readdir(dir)) {
    const char* name = ent->d_name;
    if (name[0] < '0' || name[0] > '9') continue;
    std::snprintf(path, sizeof(path), "%s/%s/stat", root, name);
    int error = 0;
    const bool read = held ? bx_read_first_line_held(*held, path, line, sizeof(line), &error)
                           : bx_read_first_line(path, line, sizeof(line), &error);
    if (!read) {
      // A process that has gone is skipped; a file this program cannot open
      // for want of its own descriptors or memory says nothing about the
      // process, and an empty list would pass for a system without kernel
      // threads.
      if (!bx_out_of_resources(error)) continue;
      closedir(dir);
      return -1;
    }
    kth_t rec;
    if (!kth_parse_stat(line, name_to_pid(name), &rec)) continue;
    out->push_back(rec);
  }
  closedir(dir);
  if (held) bx_held_files_end_pass(*held);
  return static_cast<int>(out->size());
}

int scan(std::vector<kth_t>* out) { return scan_dir(kProcRoot, out); }

int cmp_kth(const void* a, const void* b) {
  uint64_t ta = static_cast<const kth_t*>(a)->ticks;
  uint64_t tb = static_cast<const kth_t*>(b)->ticks;
  // Compared rather than subtracted, since an unsigned 64-bit difference does not fit the int that
  // qsort expects.
  if (ta < tb) return 1;
  if (ta > tb) return -1;
  return 0;
}

int kth_match(KthBuffers* b) {
  // Sorted by pid and then by position, the first record of a pid is the
  // first of its run: n log n however many threads there are.
  const std::vector<kth_t>& first = b->first;
  b->index.resize(first.size());
  for (size_t i = 0; i < first.size(); ++i) b->index[i] = static_cast<uint32_t>(i);
  std::sort(b->index.begin(), b->index.end(), [&first](uint32_t x, uint32_t y) {
    return first[x].pid != first[y].pid ? first[x].pid < first[y].pid : x < y;
  });
  b->result.clear();
  for (const kth_t& rec : b->second) {
    auto at = std::lower_bound(b->index.begin(), b->index.end(), rec.pid,
                               [&first](uint32_t i, int32_t pid) { return first[i].pid < pid; });
    if (at == b->index.end() || first[*at].pid != rec.pid) continue;
    const kth_t& before = first[*at];
    // Fewer ticks than before suggest that the pid now belongs to another thread. Going from 50 to
    // 20 would otherwise wrap to nearly 2^64 and top the ranking.
    if (rec.ticks < before.ticks) continue;
    b->result.push_back(rec);
    b->result.back().ticks = rec.ticks - before.ticks;
  }
  return static_cast<int>(b->result.size());
}

void kth_sleep_interval(void*, KthClock::duration wait) { std::this_thread::sleep_for(wait); }

KthClock::duration kth_pause_left(KthClock::duration scan_took) {
  const KthClock::duration interval = kKthInterval;
  // A scan of 30 ms leaves 970 ms of a one-second interval; one longer than the interval leaves
  // zero, not a negative wait.
  return scan_took < interval ? interval - scan_took : KthClock::duration::zero();
}

bool kth_rank(KthBuffers* b, KthRanking* out, const char* root, kth_pause_fn pause, void* ctx, kth_now_fn now) {
  auto clock = [now, ctx] { return now ? now(ctx) : KthClock::now(); };
  const KthClock::time_point started = clock();
  // Only procfs ends a held file with its process and lets its folder go
  // while it is open: any other tree is read by name.
  BxHeldFiles* held = std::strcmp(root, kProcRoot) == 0 ? &b->stat_files : nullptr;
  if (scan_dir(root, &b->first, held) < 0) return false;
  const KthClock::duration left = kth_pause_left(clock() - started);
  if (pause) pause(ctx, left);
  const int n_second = scan_dir(root, &b->second, held);
  if (n_second < 0) return false;

  int count = kth_match(b);
  if (count > 1) std::qsort(b->result.data(), static_cast<size_t>(count), sizeof(kth_t), cmp_kth);
  int shown = count < kKthShown ? count : kKthShown;
  for (int k = 0; k < shown; ++k) {
    b->percent[k] =
        static_cast<double>(b->result[static_cast<size_t>(k)].ticks) * 100.0 / (kKthTicksPerSec * kKthIntervalSec);
  }
  out->second_count = n_second;
  out->count = count;
  out->shown = shown;
  return true;
}
