// Times the PNG writer on the largest window the options allow, and its
// checksums alone. Usage: bench_png_writer [width height [repeats]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "png_writer.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Width and height count only as a pair: with a single argument both keep their defaults.
  const int w = argc > 2 ? std::atoi(argv[1]) : 7680;
  const int h = argc > 2 ? std::atoi(argv[2]) : 4320;
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  // The cast comes first so that the whole product is computed in size_t. The default size gives
  // 7680 * 4320 * 3 = 99532800 bytes, reported as 99.5 MB.
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 31 + (i >> 11));
  const double mb = px.size() / 1e6;
  const std::string path =
      (std::filesystem::temp_directory_path() / "vorpane-bench.png").generic_string();

  // Keeps the checksum loops alive: without a visible use of their results the compiler could
  // remove them.
  volatile uint32_t sink = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) sink = sink + bx_crc32(px.data(), px.size());
  std::printf("crc32    %8.1f MB/s\n", mb * repeats / seconds_since(t0));
  t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < repeats; ++r) sink = sink + bx_adler32(px.data(), px.size());
  std::printf("adler32  %8.1f MB/s\n", mb * repeats / seconds_since(t0));

  // Starts above any real time, so the first run replaces it. The fastest run is reported because
  // disturbances from the rest of the machine only add time.
  double best = 1e30;
  for (int r = 0; r < repeats; ++r) {
    std::string err;
    t0 = std::chrono::steady_clock::now();
    if (!bx_write_png_rgb(path, w, h, px, err)) {
      std::fprintf(stderr, "error: %s\n", err.c_str());
      return 1;
    }
    const double s = seconds_since(t0);
    if (s < best) best = s;
  }
  std::printf("png %dx%d (%.1f MB): best %.3f s, %.1f MB/s\n", w, h, mb, best, mb / best);
  // Reached only when all writes worked; a failed write returns earlier.
  std::filesystem::remove(path);
  return 0;
}
