/*
 * Parses one integer field from a NUL-terminated string, moving the caller's pointer past what it
 * takes.
 */
#include "scan_field.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

BxScanField bx_scan_field(const char*& p) {
  BxScanField f;
  while (is_space(*p)) ++p;
  if (*p == '+' || *p == '-') f.negative = *p++ == '-';
  if (*p < '0' || *p > '9') return f;
  f.ok = true;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (f.overflow) continue;
    // Tested before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 still fits
    // and a 6 overflows.
    if (f.magnitude > (UINT64_MAX - d) / 10) {
      f.overflow = true;
      f.magnitude = UINT64_MAX;
    } else {
      f.magnitude = f.magnitude * 10 + d;
    }
  }
  return f;
}
