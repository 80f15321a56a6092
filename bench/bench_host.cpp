// Host-side work beside its floor or peer, one Google Benchmark each, so that
// scripts/bench can run them in pairs:
//   BM_scan_vorpane / BM_scan_floor: one scan of /proc against opendir plus
//     open/read/close of every numeric entry's stat file (counter `entries`);
//   BM_png_vorpane / BM_png_libpng / BM_png_memcpy_fwrite: a 1920x1080 PNG
//     to a new file (the old one removed inside the timed loop) against
//     libpng at level 0 without filters and against copying the bytes once
//     and writing them (counter `pixel_bytes`); BM_png_vorpane_replace: the
//     same PNG over an existing file, the crash-safe replace;
//     BM_png_vorpane_8k / BM_png_memcpy_fwrite_8k: the same at 7680x4320;
//   BM_crc32_* / BM_adler32_*: the two checksums against zlib's.
// --extra-processes=N first starts N sleeping children (ended at exit), to
// scan a fuller /proc.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "floor_scan.h"
#include "peer_libpng.h"
#include "png_writer.h"
#include "sampler.h"

namespace {

struct PngSize {
  int width, height;
};
constexpr PngSize kPngHd{1920, 1080};
constexpr PngSize kPng8k{7680, 4320};  // the largest window

int count_numeric_entries() {
  int n = 0;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* e = readdir(dir)) n += e->d_name[0] >= '0' && e->d_name[0] <= '9';
    closedir(dir);
  }
  return n;
}

void BM_scan_vorpane(benchmark::State& state) {
  std::vector<kth_t> out;
  for (auto _ : state) benchmark::DoNotOptimize(scan(&out));
  state.counters["entries"] = count_numeric_entries();
}
BENCHMARK(BM_scan_vorpane);

void BM_scan_floor(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(floor_scan());
  state.counters["entries"] = count_numeric_entries();
}
BENCHMARK(BM_scan_floor);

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
  return std::string(dir && *dir ? dir : "/tmp") + "/vorpane-bench-" + std::to_string(getpid()) + "-" + side +
         ".png";
}

void png_counters(benchmark::State& state, const PngSize& size) {
  const double bytes = static_cast<double>(png_pixels(size).size());
  state.counters["pixel_bytes"] = bytes;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

using PngWrite = bool (*)(const std::string& path, const PngSize& size, std::string& err);

// Every side writes the same picture to a file of its own: to a new file each
// time (removing the last one is timed too, alike for all), or over the file
// the previous iteration left.
void png_bench(benchmark::State& state, const char* side, PngWrite write, bool replace,
               const PngSize& size = kPngHd) {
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

void BM_png_memcpy_fwrite(benchmark::State& state) { png_bench(state, "floor", write_memcpy_fwrite, false); }
BENCHMARK(BM_png_memcpy_fwrite)->UseRealTime();

void BM_png_vorpane_8k(benchmark::State& state) { png_bench(state, "vorpane", write_vorpane, false, kPng8k); }
BENCHMARK(BM_png_vorpane_8k)->UseRealTime();

void BM_png_memcpy_fwrite_8k(benchmark::State& state) {
  png_bench(state, "floor", write_memcpy_fwrite, false, kPng8k);
}
BENCHMARK(BM_png_memcpy_fwrite_8k)->UseRealTime();

using Checksum = std::uint32_t (*)(const std::uint8_t* data, std::size_t len);

void checksum_bench(benchmark::State& state, Checksum sum) {
  const std::vector<std::uint8_t>& px = png_pixels();
  for (auto _ : state) benchmark::DoNotOptimize(sum(px.data(), px.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * px.size()));
}

struct NamedChecksum {
  const char* name;
  Checksum sum;
};
const NamedChecksum kChecksums[] = {
    {"BM_crc32_vorpane", [](const std::uint8_t* p, std::size_t n) { return bx_crc32(p, n); }},
    {"BM_crc32_zlib",
     [](const std::uint8_t* p, std::size_t n) { return static_cast<std::uint32_t>(crc32(0, p, static_cast<uInt>(n))); }},
    {"BM_adler32_vorpane", [](const std::uint8_t* p, std::size_t n) { return bx_adler32(p, n); }},
    {"BM_adler32_zlib",
     [](const std::uint8_t* p, std::size_t n) { return static_cast<std::uint32_t>(adler32(1, p, static_cast<uInt>(n))); }},
};

// Children that only sleep, so that /proc holds more entries. They die with
// this process even if it is killed.
std::vector<pid_t> g_sleepers;

void start_sleepers(int n) {
  const pid_t parent = getpid();
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid < 0) break;
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);
      for (;;) pause();
    }
    g_sleepers.push_back(pid);
  }
}

void stop_sleepers() {
  for (pid_t pid : g_sleepers) kill(pid, SIGKILL);
  for (pid_t pid : g_sleepers) waitpid(pid, nullptr, 0);
  g_sleepers.clear();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  int extra = 0;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--extra-processes=", 18) == 0)
      extra = std::atoi(argv[i] + 18);
    else
      args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  for (const NamedChecksum& c : kChecksums) benchmark::RegisterBenchmark(c.name, checksum_bench, c.sum);
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
  start_sleepers(extra);
  if (extra > 0 && static_cast<int>(g_sleepers.size()) < extra)
    std::fprintf(stderr, "bench_host: started %zu of %d sleeping processes\n", g_sleepers.size(), extra);
  benchmark::AddCustomContext("extra_processes", std::to_string(g_sleepers.size()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  stop_sleepers();
  return 0;
}
