#include "png_writer.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define BX_CRC_CLMUL 1
#include <immintrin.h>
#endif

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

// Slicing-by-16 tables: row 0 is the classic byte table; row k advances a
// byte through k more zero bytes, so sixteen bytes are folded per step. Only
// the first four of them depend on the running CRC, so the other lookups of a
// step overlap with it.
constexpr int kCrcSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kCrcSlices>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int k = 1; k < kCrcSlices; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
  return t;
}

constexpr CrcTables kCrc = make_crc_tables();

#if defined(__SSE2__)
// Adler-32 sixteen bytes a lane, 32 bytes a step. Per step s1 gains the sum
// of the bytes and s2 gains 32 times s1 before the step plus the bytes
// weighted 32 down to 1; the vector sums of one run stay far below 2^32.
constexpr size_t kAdlerStep = 32;
constexpr size_t kAdlerVectorRun = kAdlerRun / kAdlerStep * kAdlerStep;

uint32_t sum_lanes(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Folds `len` bytes, a multiple of kAdlerStep up to kAdlerVectorRun, into
// the reduced sums s1 and s2.
void adler_vector_run(const uint8_t* p, size_t len, uint32_t& s1, uint32_t& s2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w0 = _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25);
  const __m128i w1 = _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17);
  const __m128i w2 = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i w3 = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i bytes = zero;     // sum of the bytes so far
  __m128i before = zero;    // sum over the steps of `bytes` before each
  __m128i weighted = zero;  // the weighted bytes of every step
  for (size_t i = 0; i < len; i += kAdlerStep) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    before = _mm_add_epi32(before, bytes);
    bytes = _mm_add_epi32(bytes, _mm_add_epi32(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero)));
    const __m128i wa = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), w0),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), w1));
    const __m128i wb = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b, zero), w2),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), w3));
    weighted = _mm_add_epi32(weighted, _mm_add_epi32(wa, wb));
  }
  const uint64_t steps = len / kAdlerStep;
  const uint64_t t2 = s2 + kAdlerStep * (steps * s1 + sum_lanes(before)) + sum_lanes(weighted);
  s1 = static_cast<uint32_t>((s1 + uint64_t{sum_lanes(bytes)}) % kAdlerMod);
  s2 = static_cast<uint32_t>(t2 % kAdlerMod);
}
#endif

#if BX_CRC_CLMUL
// CRC-32 by carry-less multiplication: 64 bytes are folded into four 128-bit
// lanes, the lanes into one, and Barrett reduction gives the 32-bit CRC. The
// constants are powers of x modulo the (bit-reflected) polynomial. `c` is
// the running register, without the final complement; `len` is a multiple of
// 16, at least 64.
#define BX_CLMUL_TARGET __attribute__((target("pclmul")))

BX_CLMUL_TARGET __m128i load16(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `x` carried forward over the distance that `k` stands for, onto `next`.
BX_CLMUL_TARGET __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folds the 16-byte blocks left after `x` and reduces the 128 bits to the
// CRC register; `len` is a multiple of 16.
BX_CLMUL_TARGET uint32_t crc_clmul_finish(__m128i x, const uint8_t* p, size_t len) {
  const __m128i k16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // 16 bytes on
  const __m128i k_32 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // mu, P
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  for (; len >= 16; p += 16, len -= 16) x = fold(x, k16, load16(p));

  // 128 bits to 64, appending the 32 zero bits a CRC implies; then to 32.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(k16, x, 0x01));
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), k_32, 0x00));
  __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), barrett, 0x00);
  x = _mm_xor_si128(x, q);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 4)));
}

BX_CLMUL_TARGET uint32_t crc_clmul(const uint8_t* p, size_t len, uint32_t c) {
  const __m128i k64 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // 64 bytes on
  const __m128i k16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

  __m128i x0 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = load16(p + 16), x2 = load16(p + 32), x3 = load16(p + 48);
  p += 64;
  len -= 64;
  for (; len >= 64; p += 64, len -= 64) {
    x0 = fold(x0, k64, load16(p));
    x1 = fold(x1, k64, load16(p + 16));
    x2 = fold(x2, k64, load16(p + 32));
    x3 = fold(x3, k64, load16(p + 48));
  }
  return crc_clmul_finish(fold(fold(fold(x0, k16, x1), k16, x2), k16, x3), p, len);
}

// The same with 256-bit carry-less multiplies (VPCLMULQDQ): two 16-byte lanes
// per register, four registers, 128 bytes a step. `len` is a multiple of 16,
// at least 128.
constexpr size_t kVclmulMin = 256;  // below, the 128-bit folds are as fast

#define BX_VCLMUL_TARGET __attribute__((target("avx2,vpclmulqdq,pclmul")))

BX_VCLMUL_TARGET __m256i load32(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

BX_VCLMUL_TARGET __m256i fold2(__m256i y, __m256i k, __m256i next) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11)), next);
}

BX_VCLMUL_TARGET uint32_t crc_vclmul(const uint8_t* p, size_t len, uint32_t c) {
  const __m256i k128 = _mm256_set_epi64x(0x14a7fe880, 0x1e88ef372, 0x14a7fe880, 0x1e88ef372);  // 128 bytes on
  const __m128i k16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);

  __m256i y0 = _mm256_xor_si256(load32(p), _mm256_set_epi64x(0, 0, 0, static_cast<long long>(c)));
  __m256i y1 = load32(p + 32), y2 = load32(p + 64), y3 = load32(p + 96);
  p += 128;
  len -= 128;
  for (; len >= 128; p += 128, len -= 128) {
    y0 = fold2(y0, k128, load32(p));
    y1 = fold2(y1, k128, load32(p + 32));
    y2 = fold2(y2, k128, load32(p + 64));
    y3 = fold2(y3, k128, load32(p + 96));
  }
  // The eight lanes, in the order of their bytes, into one.
  __m128i x = _mm256_castsi256_si128(y0);
  x = fold(x, k16, _mm256_extracti128_si256(y0, 1));
  for (const __m256i& y : {y1, y2, y3}) {
    x = fold(x, k16, _mm256_castsi256_si128(y));
    x = fold(x, k16, _mm256_extracti128_si256(y, 1));
  }
  return crc_clmul_finish(x, p, len);
}

const bool g_has_clmul = __builtin_cpu_supports("pclmul");
const bool g_has_vclmul = g_has_clmul && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
#endif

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

// Lays `n` more bytes of image data into stored blocks, keeping the
// Adler-32 of the uncompressed bytes and the CRC-32 of the chunk so far, each
// over bytes that are still in the cache.
void open_block(BxPngEncoder& png) {
  const size_t left = png.data_left;
  const uint32_t len = left < kStoredBlockMax ? static_cast<uint32_t>(left) : kStoredBlockMax;
  uint8_t* out = png.out;
  out[0] = len == left ? 1 : 0;  // final flag; block type 00 (stored)
  out[1] = static_cast<uint8_t>(len);
  out[2] = static_cast<uint8_t>(len >> 8);
  out[3] = static_cast<uint8_t>(~len);
  out[4] = static_cast<uint8_t>(~len >> 8);
  png.crc = bx_crc32(out, 5, png.crc);
  png.out += 5;
  png.block_left = len;
}

void put_data(BxPngEncoder& png, const uint8_t* p, size_t n) {
  while (n > 0) {
    if (png.block_left == 0) open_block(png);
    const size_t take = n < png.block_left ? n : png.block_left;
    std::memcpy(png.out, p, take);
    png.adler = bx_adler32(png.out, take, png.adler);
    png.crc = bx_crc32(png.out, take, png.crc);
    png.out += take;
    p += take;
    n -= take;
    png.block_left -= take;
    png.data_left -= take;
  }
}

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
bool write_whole_file(const std::string& path, const uint8_t* bytes, size_t size,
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
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  ok = std::fflush(f) == 0 && ok;
  // On the disk before it replaces an old file, which a crash could
  // otherwise leave empty; a new file has nothing to lose and is not waited for.
  ok = ok && (!exists || bx_sync_file(f));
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
#if BX_CRC_CLMUL
  if (len >= 64 && g_has_clmul) {
    const size_t whole = len / 16 * 16;
    c = len >= kVclmulMin && g_has_vclmul ? crc_vclmul(p, whole, c) : crc_clmul(p, whole, c);
    p += whole;
    len -= whole;
  }
#endif
  for (; len >= 16; len -= 16, p += 16) {
    const uint32_t w = c ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = kCrc[15][w & 0xff] ^ kCrc[14][(w >> 8) & 0xff] ^ kCrc[13][(w >> 16) & 0xff] ^
        kCrc[12][w >> 24] ^ kCrc[11][p[4]] ^ kCrc[10][p[5]] ^ kCrc[9][p[6]] ^ kCrc[8][p[7]] ^
        kCrc[7][p[8]] ^ kCrc[6][p[9]] ^ kCrc[5][p[10]] ^ kCrc[4][p[11]] ^ kCrc[3][p[12]] ^
        kCrc[2][p[13]] ^ kCrc[1][p[14]] ^ kCrc[0][p[15]];
  }
  for (; len > 0; --len, ++p) c = kCrc[0][(c ^ *p) & 0xff] ^ (c >> 8);
  return ~c;
}

uint32_t bx_adler32(const uint8_t* p, size_t len, uint32_t adler) {
  uint32_t s1 = adler & 0xffff;
  uint32_t s2 = adler >> 16;
#if defined(__SSE2__)
  while (len >= kAdlerStep) {
    const size_t run = len < kAdlerVectorRun ? len / kAdlerStep * kAdlerStep : kAdlerVectorRun;
    adler_vector_run(p, run, s1, s2);
    p += run;
    len -= run;
  }
#endif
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

namespace {

bool begin_image(BxPngEncoder& png, int32_t width, int32_t height, size_t have, const std::string& path,
                 std::string& err) {
  PngLayout lay;
  std::string why;
  if (!plan_layout(width, height, have, lay, why)) {
    err = cannot_write(path, 0) + ": " + why;
    return false;
  }
  // Every byte is written as the rows arrive, so the memory is not cleared.
  if (png.capacity < lay.file) {
    png.bytes.reset(new uint8_t[lay.file]);
    png.capacity = lay.file;
  }
  png.size = lay.file;
  png.row_bytes = lay.row_bytes;

  uint8_t* at = png.bytes.get();
  std::memcpy(at, kSignature, sizeof kSignature);
  at += sizeof kSignature;
  uint8_t* ihdr = at + 8;
  put_be32(ihdr, static_cast<uint32_t>(width));
  put_be32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;  // bit depth
  ihdr[9] = 2;  // truecolour
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, no interlace
  at = finish_chunk(at, "IHDR", 13);

  // IDAT is framed by hand: its CRC is kept while the stream is laid out.
  put_be32(at, static_cast<uint32_t>(lay.zlib));
  std::memcpy(at + 4, "IDAT", 4);
  uint8_t* z = at + 8;
  z[0] = 0x78;  // deflate, 32 KiB window
  z[1] = 0x01;  // no dictionary, check bits
  png.crc = bx_crc32(at + 4, 4 + 2);
  png.out = z + 2;
  png.data_left = lay.image_data;
  png.block_left = 0;
  png.adler = 1;
  return true;
}

}  // namespace

bool bx_png_begin(BxPngEncoder& png, int32_t width, int32_t height, const std::string& path, std::string& err) {
  return begin_image(png, width, height, SIZE_MAX, path, err);
}

void bx_png_put_row(BxPngEncoder& png, const uint8_t* rgb) {
  if (!png.out || png.data_left == 0) return;
  const uint8_t filter_none = 0;
  put_data(png, &filter_none, 1);
  put_data(png, rgb, png.row_bytes);
}

bool bx_png_write_file(BxPngEncoder& png, const std::string& path, std::string& err) {
  if (!png.out || png.data_left != 0) {
    err = cannot_write(path, 0);
    return false;
  }
  // The Adler-32 trailer ends the stream; then the chunk's CRC and IEND.
  put_be32(png.out, png.adler);
  png.crc = bx_crc32(png.out, 4, png.crc);
  put_be32(png.out + 4, png.crc);
  finish_chunk(png.out + 8, "IEND", 0);
  png.out = nullptr;  // written: more rows or a second write need a new begin
  return write_whole_file(path, png.bytes.get(), png.size, err);
}

bool bx_write_png_rgb(const std::string& path, int32_t width, int32_t height,
                      const std::vector<uint8_t>& rgb, std::string& err) {
  BxPngEncoder png;
  if (!begin_image(png, width, height, rgb.size(), path, err)) return false;
  for (int32_t y = 0; y < height; ++y) bx_png_put_row(png, rgb.data() + static_cast<size_t>(y) * png.row_bytes);
  return bx_png_write_file(png, path, err);
}
