// The PNG encoder over any size and pixels: the file it writes decodes with
// zlib back to exactly those pixels, its chunks and stored blocks laid out as
// the format asks, whether the image came whole or row by row into an
// encoder that held another image before.
#include "fuzz_check.h"
#include "png_decode.h"
#include "png_writer.h"

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Up to 600 x 3 + 1 bytes a row and 160 rows: several stored blocks.
constexpr int kMaxWidth = 600;
constexpr int kMaxHeight = 160;
constexpr uint32_t kBlockMax = 65535;

char g_dir[] = "/tmp/vorpane-fuzz-png-XXXXXX";

// The one file of every run, in a folder of its own that goes at exit.
const std::string& image_path() {
  static const std::string path = [] {
    FUZZ_CHECK(mkdtemp(g_dir) != nullptr);
    std::atexit([] {
      std::remove((std::string(g_dir) + "/img.png").c_str());
      std::remove(g_dir);
    });
    return std::string(g_dir) + "/img.png";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int width = 1 + (data[0] | data[1] << 8) % kMaxWidth;
  const int height = 1 + (data[2] | data[3] << 8) % kMaxHeight;
  const bool by_rows = data[4] & 1;
  data += 5;
  size -= 5;
  // The pixels: the rest of the input, repeated to fill the image.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = size ? data[i % size] : static_cast<uint8_t>(i);

  const std::string& path = image_path();
  std::string err;
  if (by_rows) {
    static BxPngEncoder png;  // reused, as the screenshot's retries do
    FUZZ_CHECK(bx_png_begin(png, width, height, path, err));
    for (int y = 0; y < height; ++y) bx_png_put_row(png, rgb.data() + static_cast<std::ptrdiff_t>(y) * width * 3);
    FUZZ_CHECK(bx_png_write_file(png, path, err));
  } else {
    FUZZ_CHECK(bx_write_png_rgb(path, width, height, rgb, err));
  }

  DecodedPng png;
  FUZZ_CHECK(decode_png(fuzz_read_file(path), png).empty());
  FUZZ_CHECK((png.chunks == std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  FUZZ_CHECK(png.width == static_cast<uint32_t>(width) && png.height == static_cast<uint32_t>(height));
  FUZZ_CHECK((png.ihdr_tail == std::vector<uint8_t>{8, 2, 0, 0, 0}));
  FUZZ_CHECK(png.rgb == rgb);
  // Full blocks while more than a block's worth remains, the rest last.
  const size_t image = (static_cast<size_t>(width) * 3 + 1) * static_cast<size_t>(height);
  FUZZ_CHECK(png.blocks.size() == (image + kBlockMax - 1) / kBlockMax);
  size_t total = 0;
  for (size_t i = 0; i < png.blocks.size(); ++i) {
    const bool last = i + 1 == png.blocks.size();
    FUZZ_CHECK(png.blocks[i].final == last);
    FUZZ_CHECK(last || png.blocks[i].len == kBlockMax);
    total += png.blocks[i].len;
  }
  FUZZ_CHECK(total == image);
  return 0;
}
