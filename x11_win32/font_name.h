// What an XLFD-style font name asks for: the pixel size and the words that
// pick the face, weight and slant. Pure, so it is fuzzed without GDI.
#pragma once

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

constexpr int kBxDefaultPixelSize = 13;

struct BxFontRequest {
  int pixel_size = kBxDefaultPixelSize;  // character height in pixels, always > 0
  bool mono = false;                     // the monospaced face
  bool bold = false;
  bool italic = false;
};

// Field 7 of the name split at every "-" (empty fields kept) is the pixel size.
inline int bx_font_pixel_size(const std::string& name) {
  std::vector<std::string> fields(1);
  for (char ch : name) {
    if (ch == '-') {
      fields.emplace_back();
    } else {
      fields.back() += ch;
    }
  }
  if (fields.size() >= 8) {
    const int size = std::atoi(fields[7].c_str());
    if (size > 0) return size;
  }
  return kBxDefaultPixelSize;
}

// A null name means "fixed"; the words are matched in any letter case.
inline BxFontRequest bx_font_request(const char* name) {
  const std::string full = name ? name : "fixed";
  std::string lower = full;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  auto has = [&lower](const char* word) { return lower.find(word) != std::string::npos; };
  BxFontRequest r;
  r.pixel_size = bx_font_pixel_size(full);
  r.mono = has("fixed") || has("courier") || has("mono");
  r.bold = has("bold");
  r.italic = has("-i-") || has("italic") || has("oblique");
  return r;
}
