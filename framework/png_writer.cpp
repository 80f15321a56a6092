#include "png_writer.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "utf8_io.h"

namespace {

constexpr uint32_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerMod = 65521;
// Largest n with 255 n (n + 1) / 2 + (n + 1) (kAdlerMod - 1) < 2^32: the
// sums may run that many bytes before they must be reduced.
constexpr size_t kAdlerRun = 5552;
constexpr uint64_t kPngChunkMax = 0x7fffffffu;  // chunk lengths are 31-bit
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};

int process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

// Slicing-by-8 tables: row 0 is the classic byte table; row k advances a byte
// through k more zero bytes, so eight bytes are folded per step.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
  return t;
}

constexpr CrcTables kCrc = make_crc_tables();

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Sizes of one file, checked before anything is touched.
struct PngLayout {
  size_t row_bytes = 0;   // pixel bytes of one row
  size_t image_data = 0;  // rows with their filter bytes
  size_t zlib = 0;        // header, stored blocks, trailer
  size_t file = 0;
};

bool plan_layout(int32_t width, int32_t height, size_t have, PngLayout& out,
                 std::string& why) {
  if (width < 1 || height < 1) {
    why = "invalid image size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  const uint64_t row = static_cast<uint64_t>(width) * 3;
  const uint64_t image = (row + 1) * static_cast<uint64_t>(height);
  const uint64_t blocks = (image + kStoredBlockMax - 1) / kStoredBlockMax;
  const uint64_t zlib = 2 + image + 5 * blocks + 4;
  // Whatever fits a PNG chunk also fits size_t on both targets.
  if (zlib > kPngChunkMax) {
    why = "image size " + std::to_string(width) + "x" + std::to_string(height) +
          " is too large for one PNG file";
    return false;
  }
  const uint64_t need = row * static_cast<uint64_t>(height);
  if (have < need) {
    why = "pixel buffer holds " + std::to_string(have) + " bytes, " + std::to_string(width) +
          "x" + std::to_string(height) + " needs " + std::to_string(need);
    return false;
  }
  out.row_bytes = static_cast<size_t>(row);
  out.image_data = static_cast<size_t>(image);
  out.zlib = static_cast<size_t>(zlib);
  out.file = sizeof kSignature + (12 + 13) + (12 + out.zlib) + 12;
  return true;
}

// Lays the image data into stored blocks while it is produced, keeping the
// Adler-32 of the uncompressed bytes.
struct StoredBlocks {
  uint8_t* out;
  size_t left;            // image bytes not yet written
  size_t block_left = 0;  // room in the current block
  uint32_t adler = 1;

  void put(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (block_left == 0) open_block();
      const size_t take = n < block_left ? n : block_left;
      std::memcpy(out, p, take);
      adler = bx_adler32(p, take, adler);
      out += take;
      p += take;
      n -= take;
      block_left -= take;
      left -= take;
    }
  }

  void open_block() {
    const uint32_t len = left < kStoredBlockMax ? static_cast<uint32_t>(left) : kStoredBlockMax;
    *out++ = len == left ? 1 : 0;  // final flag; block type 00 (stored)
    *out++ = static_cast<uint8_t>(len);
    *out++ = static_cast<uint8_t>(len >> 8);
    *out++ = static_cast<uint8_t>(~len);
    *out++ = static_cast<uint8_t>(~len >> 8);
    block_left = len;
  }
};

// Frames `len` data bytes already at `chunk` + 8: length, type, CRC.
uint8_t* finish_chunk(uint8_t* chunk, const char* type, size_t len) {
  put_be32(chunk, static_cast<uint32_t>(len));
  std::memcpy(chunk + 4, type, 4);
  put_be32(chunk + 8 + len, bx_crc32(chunk + 4, 4 + len));
  return chunk + 12 + len;
}

std::string cannot_write(const std::string& path, int error) {
  std::string err = "cannot write screenshot " + path;
  if (error != 0) err += std::string(": ") + std::strerror(error);
  return err;
}

// A new file beside `target`, opened for writing only by us. Its name starts
// with "." so that directory listings do not show it while it is written.
FILE* open_temp_beside(const std::string& target, std::string& temp) {
  const size_t slash = target.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  static std::atomic<unsigned> serial{0};
  for (int tries = 0; tries < 100; ++tries) {
    temp = dir + "." + base + "." + std::to_string(process_id()) + "-" +
           std::to_string(serial++) + ".tmp";
    FILE* f = bx_fopen_new(temp);
    if (!f && errno == EEXIST) continue;
    return f;
  }
  return nullptr;
}

// Writes the file completely beside `path` first: a failure (a full disk)
// leaves a file that was at `path` as it was, and nothing else behind.
bool write_whole_file(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string& err) {
  make_parent_dirs(path);
  // Only a regular file is replaced. Opening a pipe would wait for a reader;
  // a directory or a device is no place for an image.
  BxStat st;
  const bool exists = bx_stat(path, st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    err = cannot_write(path, 0);
    return false;
  }
  // Where the bytes go: the file a symbolic link names, so the link stays.
  const std::string target = bx_link_target(path);
  std::string temp;
  FILE* f = open_temp_beside(target, temp);
  if (!f) {
    err = cannot_write(path, 0);
    return false;
  }
  // A replaced file keeps its permissions.
  if (exists) bx_copy_mode(f, st);
  errno = 0;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fflush(f) == 0 && ok;
  // On the disk before it replaces the old file.
  ok = ok && bx_sync_file(f);
  int saved = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && !bx_rename_replacing(temp, target, saved)) ok = false;
  if (!ok) {
    bx_remove(temp);
    err = cannot_write(path, saved);
  }
  return ok;
}

}  // namespace

uint32_t bx_crc32(const uint8_t* p, size_t len, uint32_t crc) {
  uint32_t c = ~crc;
  for (; len >= 8; len -= 8, p += 8) {
    const uint32_t lo = c ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = kCrc[7][lo & 0xff] ^ kCrc[6][(lo >> 8) & 0xff] ^ kCrc[5][(lo >> 16) & 0xff] ^
        kCrc[4][lo >> 24] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]];
  }
  for (; len > 0; --len, ++p) c = kCrc[0][(c ^ *p) & 0xff] ^ (c >> 8);
  return ~c;
}

uint32_t bx_adler32(const uint8_t* p, size_t len, uint32_t adler) {
  uint32_t s1 = adler & 0xffff;
  uint32_t s2 = adler >> 16;
  while (len > 0) {
    size_t run = len < kAdlerRun ? len : kAdlerRun;
    len -= run;
    for (; run > 0; --run) {
      s1 += *p++;
      s2 += s1;
    }
    s1 %= kAdlerMod;
    s2 %= kAdlerMod;
  }
  return s2 << 16 | s1;
}

bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& rgb, std::string& err) {
  PngLayout lay;
  std::string why;
  if (!plan_layout(width, height, rgb.size(), lay, why)) {
    err = "cannot write screenshot " + path + ": " + why;
    return false;
  }

  // The whole file is built once in memory and written with one call.
  std::vector<uint8_t> bytes(lay.file);
  uint8_t* at = bytes.data();
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;

  uint8_t* ihdr = at + 8;
  put_be32(ihdr, static_cast<uint32_t>(width));
  put_be32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, no interlace
  at = finish_chunk(at, "IHDR", 13);

  uint8_t* z = at + 8;
  z[0] = 0x78;  // deflate, 32 KiB window
  z[1] = 0x01;  // no dictionary, check bits
  StoredBlocks blocks{z + 2, lay.image_data};
  const uint8_t filter_none = 0;
  for (int32_t y = 0; y < height; ++y) {
    blocks.put(&filter_none, 1);
    blocks.put(rgb.data() + static_cast<size_t>(y) * lay.row_bytes, lay.row_bytes);
  }
  put_be32(blocks.out, blocks.adler);
  at = finish_chunk(at, "IDAT", lay.zlib);

  finish_chunk(at, "IEND", 0);
  return write_whole_file(path, bytes, err);
}
