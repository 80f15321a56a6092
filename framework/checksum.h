// The checksums of the PNG and zlib formats, with the processor's vector
// instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32 of the PNG and zlib formats (reflected 0xEDB88320). Pass the result
// of a previous call as `crc` to continue over more bytes.
uint32_t bx_crc32(const uint8_t* data, size_t len, uint32_t crc = 0);
// Adler-32 of the zlib format; start a stream with `adler` = 1.
uint32_t bx_adler32(const uint8_t* data, size_t len, uint32_t adler = 1);
