#include "checksum.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#define BX_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kAdlerMod = 65521;
// Largest n with 255 n (n + 1) / 2 + (n + 1) (kAdlerMod - 1) < 2^32: the
// sums may run that many bytes before they must be reduced.
constexpr size_t kAdlerRun = 5552;

// Slicing-by-16 tables: row 0 is the classic byte table; row k advances a
// byte through k more zero bytes, so sixteen bytes are folded per step. Only
// the first four of them depend on the running CRC, so the other lookups of a
// step overlap with it.
constexpr std::size_t kCrcSlices = 16;
using CrcTables = std::array<std::array<uint32_t, 256>, kCrcSlices>;

constexpr CrcTables make_crc_tables() {
  CrcTables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (std::size_t k = 1; k < kCrcSlices; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xff];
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
    const __m128i wa =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), w0), _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), w1));
    const __m128i wb =
        _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(b, zero), w2), _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), w3));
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

BX_CLMUL_TARGET __m128i load16(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// `x` carried forward over the distance that `k` stands for, onto `next`.
BX_CLMUL_TARGET __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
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
  x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), k_32, 0x00));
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

BX_VCLMUL_TARGET __m256i load32(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

BX_VCLMUL_TARGET __m256i fold2(__m256i y, __m256i k, __m256i next) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(y, k, 0x00), _mm256_clmulepi64_epi128(y, k, 0x11)),
                          next);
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
    const uint32_t w = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    c = kCrc[15][w & 0xff] ^ kCrc[14][(w >> 8) & 0xff] ^ kCrc[13][(w >> 16) & 0xff] ^ kCrc[12][w >> 24] ^
        kCrc[11][p[4]] ^ kCrc[10][p[5]] ^ kCrc[9][p[6]] ^ kCrc[8][p[7]] ^ kCrc[7][p[8]] ^ kCrc[6][p[9]] ^
        kCrc[5][p[10]] ^ kCrc[4][p[11]] ^ kCrc[3][p[12]] ^ kCrc[2][p[13]] ^ kCrc[1][p[14]] ^ kCrc[0][p[15]];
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
