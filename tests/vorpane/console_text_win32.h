// Console output of the Windows program as a file receives it: the C
// runtime's text mode writes "\r\n" for every "\n". Used by the tests that
// run inside Wine and by the host driver alike.
#pragma once

#include <string>

inline std::string crlf(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}
