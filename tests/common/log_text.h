// What every log of the framework's CSV logger shares, whatever its
// application's columns: the header and the time a row starts with.
#pragma once

#include <string>
#include <vector>

// "timestamp,app,event" and the value columns.
inline std::string log_header(const std::vector<std::string>& columns) {
  std::string header = "timestamp,app,event";
  for (const std::string& c : columns) header += "," + c;
  return header;
}

// Whether `s` is a UTC time as a row starts with it: 2024-05-01T13:45:07Z.
inline bool is_log_stamp(const std::string& s) {
  static const char kShape[] = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != sizeof kShape - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  return true;
}
