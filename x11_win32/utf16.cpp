// Text for Win32's wide calls: the subset's strings are UTF-8.
#include "internal.h"

std::wstring widen(const char* text) {
  if (!text) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n) <= 0) return {};
  out.resize(static_cast<size_t>(n) - 1);
  return out;
}
