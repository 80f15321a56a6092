// One integer field read the way scanf's %d and %llu read it (leading white
// space, one optional sign, at least one digit), without their undefined
// behaviour on overflow: the caller learns of it and saturates.
#pragma once

#include <cstdint>

struct BxScanField {
  bool ok = false;  // at least one digit was read
  bool negative = false;
  bool overflow = false;   // the digits went beyond 64 bits
  uint64_t magnitude = 0;  // UINT64_MAX after an overflow
};

// Reads at `p` and leaves `p` after the last digit (after the white space and
// sign when there is no digit). Stops at the terminating NUL.
BxScanField bx_scan_field(const char*& p);
