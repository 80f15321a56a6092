// Host-side work beside its floor or peer, one Google Benchmark each, so that
// bench_run can run them in pairs:
//   BM_rank_vorpane / BM_rank_floor: one ranking as kth_rank makes it (two
//     scans, matched and sorted; no pause between them) against opendir plus
//     open/read/close of every numeric entry's stat file, twice (counters
//     `entries`, the numeric entries of the directory, and `ranked`, the
//     kernel threads of the second sample);
//   BM_png_vorpane / BM_png_libpng / BM_png_memcpy_fwrite: a 1920x1080 PNG
//     to a new file (the old one removed inside the timed loop) against
//     libpng at level 0 without filters and against copying the bytes once
//     and writing them (counter `pixel_bytes`); BM_png_vorpane_replace /
//     BM_png_libpng_replace: the same PNG over an existing file, each through
//     a synced temporary file renamed over it;
//     BM_png_vorpane_8k / BM_png_memcpy_fwrite_8k: the same at 7680x4320;
//   BM_crc32_* / BM_adler32_*: the two checksums against zlib's.
// --extra-processes=N first starts N sleeping processes (ended at exit), to
// rank a fuller /proc; --forged-threads=N ranks a generated directory laid
// out like /proc holding N kernel threads instead.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "floor_scan.h"
#include "peer_libpng.h"
#include "png_writer.h"
#include "sampler.h"
#include "send_signal.h"

namespace {

struct PngSize {
  int width, height;
};
constexpr PngSize kPngHd{1920, 1080};
constexpr PngSize kPng8k{7680, 4320};  // the largest window

// What the rankings read: /proc, or the forged tree.
std::string g_root = kProcRoot;

int count_numeric_entries(const std::string& root) {
  int n = 0;
  if (DIR* dir = opendir(root.c_str())) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(dir);
  }
  return n;
}

void no_pause(void*, KthClock::duration) {}

void BM_rank_vorpane(benchmark::State& state) {
  KthBuffers b;
  KthRanking r;
  for (auto _ : state) {
    if (!kth_rank(&b, &r, g_root.c_str(), no_pause)) {
      state.SkipWithError("cannot read the directory");
      break;
    }
    benchmark::DoNotOptimize(b.percent);
  }
  state.counters["entries"] = count_numeric_entries(g_root);
  state.counters["ranked"] = r.second_count;
}
BENCHMARK(BM_rank_vorpane);

void BM_rank_floor(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(floor_scan_dir(g_root.c_str()));
    benchmark::DoNotOptimize(floor_scan_dir(g_root.c_str()));
  }
  state.counters["entries"] = count_numeric_entries(g_root);
}
BENCHMARK(BM_rank_floor);

// A screen-like picture: runs of equal pixels and some noise.
std::vector<std::uint8_t> screen_like(const PngSize& size) {
  std::vector<std::uint8_t> v(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 3);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>((i / 97) * 31 + (i >> 13));
  return v;
}

// Made on first use: the 8K picture only when its rows run.
const std::vector<std::uint8_t>& png_pixels(const PngSize& size = kPngHd) {
  static const std::vector<std::uint8_t> hd = screen_like(kPngHd);
  if (size.width == kPngHd.width && size.height == kPngHd.height) return hd;
  static const std::vector<std::uint8_t> large = screen_like(kPng8k);
  return large;
}

std::string png_path(const char* side) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/vorpane-bench-" + std::to_string(getpid()) + "-" + side + ".png";
}

void png_counters(benchmark::State& state, const PngSize& size) {
  const double bytes = static_cast<double>(png_pixels(size).size());
  state.counters["pixel_bytes"] = bytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<double>(state.iterations()) * bytes));
}

using PngWrite = bool (*)(const std::string& path, const PngSize& size, std::string& err);

// A writer's file made crash-safe as vorpane replaces one: written beside
// the target, synced, renamed over it.
template <PngWrite write>
bool write_replacing(const std::string& path, const PngSize& size, std::string& err) {
  const std::string temp = path + ".new";
  if (!write(temp, size, err)) return false;
  const int fd = open(temp.c_str(), O_RDONLY);
  const bool ok = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
  err = "cannot replace " + path;
  return false;
}

// Every side writes the same picture to a file of its own: to a new file each
// time (removing the last one is timed too, alike for all), or over the file
// the previous iteration left.
void png_bench(benchmark::State& state, const char* side, PngWrite write, bool replace, const PngSize& size = kPngHd) {
  const std::string path = png_path(side);
  std::string err;
  if (replace && !write(path, size, err)) state.SkipWithError(err.c_str());
  for (auto _ : state) {
    if (!replace) std::remove(path.c_str());
    if (!write(path, size, err)) {
      state.SkipWithError(err.c_str());
      break;
    }
  }
  std::remove(path.c_str());
  png_counters(state, size);
}

bool write_vorpane(const std::string& path, const PngSize& size, std::string& err) {
  return bx_write_png_rgb(path, size.width, size.height, png_pixels(size), err);
}

bool write_libpng(const std::string& path, const PngSize& size, std::string& err) {
  if (libpng_write_rgb(path.c_str(), size.width, size.height, png_pixels(size).data())) return true;
  err = "libpng failed";
  return false;
}

// The floor of any writer that builds the file in memory: one copy of the
// pixels, then one write.
bool write_memcpy_fwrite(const std::string& path, const PngSize& size, std::string& err) {
  const std::vector<std::uint8_t>& px = png_pixels(size);
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[px.size()]);
  std::memcpy(copy.get(), px.data(), px.size());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(copy.get(), 1, px.size(), f) == px.size();
  ok = f && std::fclose(f) == 0 && ok;
  if (!ok) err = "write failed";
  return ok;
}

void BM_png_vorpane(benchmark::State& state) { png_bench(state, "vorpane", write_vorpane, false); }
BENCHMARK(BM_png_vorpane)->UseRealTime();

void BM_png_vorpane_replace(benchmark::State& state) { png_bench(state, "replace", write_vorpane, true); }
BENCHMARK(BM_png_vorpane_replace)->UseRealTime();

void BM_png_libpng(benchmark::State& state) { png_bench(state, "libpng", write_libpng, false); }
BENCHMARK(BM_png_libpng)->UseRealTime();

void BM_png_libpng_replace(benchmark::State& state) {
  png_bench(state, "libpng-replace", write_replacing<write_libpng>, true);
}
BENCHMARK(BM_png_libpng_replace)->UseRealTime();

void BM_png_memcpy_fwrite(benchmark::State& state) { png_bench(state, "floor", write_memcpy_fwrite, false); }
BENCHMARK(BM_png_memcpy_fwrite)->UseRealTime();

void BM_png_vorpane_8k(benchmark::State& state) { png_bench(state, "vorpane", write_vorpane, false, kPng8k); }
BENCHMARK(BM_png_vorpane_8k)->UseRealTime();

void BM_png_memcpy_fwrite_8k(benchmark::State& state) { png_bench(state, "floor", write_memcpy_fwrite, false, kPng8k); }
BENCHMARK(BM_png_memcpy_fwrite_8k)->UseRealTime();

using Checksum = std::uint32_t (*)(const std::uint8_t* data, std::size_t len);

void checksum_bench(benchmark::State& state, Checksum sum) {
  const std::vector<std::uint8_t>& px = png_pixels();
  for (auto _ : state) benchmark::DoNotOptimize(sum(px.data(), px.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(px.size()));
}

struct NamedChecksum {
  const char* name;
  Checksum sum;
};
const NamedChecksum kChecksums[] = {
    {"BM_crc32_vorpane", [](const std::uint8_t* p, std::size_t n) { return bx_crc32(p, n); }},
    {"BM_crc32_zlib", [](const std::uint8_t* p,
                         std::size_t n) { return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n))); }},
    {"BM_adler32_vorpane", [](const std::uint8_t* p, std::size_t n) { return bx_adler32(p, n); }},
    {"BM_adler32_zlib", [](const std::uint8_t* p,
                           std::size_t n) { return static_cast<std::uint32_t>(adler32(1, p, static_cast<uInt>(n))); }},
};

// Processes that only sleep, so that /proc holds more entries. They share
// this process's memory (CLONE_VM), so that twenty thousand of them cost the
// kernel's task records and a small stack each, not copies of the page
// tables. They die with this process even if it is killed.
constexpr std::size_t kSleeperStack = 16 * 1024;
std::vector<pid_t> g_sleepers;
pid_t g_parent = 0;

int sleeper(void*) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != g_parent) _exit(0);
  for (;;) pause();
}

void start_sleepers(int n) {
  if (n <= 0) return;
  g_parent = getpid();
  const std::size_t bytes = kSleeperStack * static_cast<std::size_t>(n);
  void* stacks = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (stacks == MAP_FAILED) return;
  for (int i = 0; i < n; ++i) {
    char* top = static_cast<char*>(stacks) + kSleeperStack * static_cast<std::size_t>(i + 1);
    const pid_t pid = clone(sleeper, top, CLONE_VM | SIGCHLD, nullptr);
    if (pid < 0) break;
    g_sleepers.push_back(pid);
  }
}

void stop_sleepers() {
  for (pid_t pid : g_sleepers) bx_host::send_signal(pid, SIGKILL);
  for (pid_t pid : g_sleepers) waitpid(pid, nullptr, 0);
  g_sleepers.clear();
}

// A directory laid out like /proc with `n` kernel threads, none of them
// moving, under TMPDIR; removed at exit.
std::string forge_tree(int n) {
  const char* dir = std::getenv("TMPDIR");
  const std::filesystem::path root =
      std::filesystem::path(dir && *dir ? dir : "/tmp") / ("vorpane-bench-" + std::to_string(getpid()) + "-proc");
  for (int i = 0; i < n; ++i) {
    const int pid = 10000000 + i;  // above any pid_max: never a real process
    const std::filesystem::path entry = root / std::to_string(pid);
    std::filesystem::create_directories(entry);
    std::ofstream(entry / "stat") << pid << " (kforged/" << i << ") S 2 0 0 0 -1 2129984 0 0 0 0 " << 7 + i % 13
                                  << " 3 0 0 20 0 1 0 14 0 0 18446744073709551615\n";
  }
  return root.string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  int extra = 0, forged = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--extra-processes=", 18) == 0)
      extra = std::atoi(argv[i] + 18);
    else if (std::strncmp(argv[i], "--forged-threads=", 17) == 0)
      forged = std::atoi(argv[i] + 17);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  for (const NamedChecksum& c : kChecksums) benchmark::RegisterBenchmark(c.name, checksum_bench, c.sum);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  if (forged > 0) g_root = forge_tree(forged);
  start_sleepers(extra);
  if (extra > 0 && static_cast<int>(g_sleepers.size()) < extra)
    std::fprintf(stderr, "bench_host: started %zu of %d sleeping processes\n", g_sleepers.size(), extra);
  benchmark::AddCustomContext("extra_processes", std::to_string(g_sleepers.size()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop_sleepers();
  if (forged > 0) std::filesystem::remove_all(g_root);
  return 0;
}
