// One case of the running test program in a child process of its own
// (Windows, where there is no fork): the child runs only that case, which
// finds what it is to do in an environment variable.
#pragma once

#include <windows.h>

#include <string>

// Runs the case `filter` of this program with `var` set to `value`, the
// process made with `flags` (CreateProcessW's); its exit status, 99 when it
// overran `limit_ms` and was ended, ~0 when it could not be started.
inline DWORD run_self_case(const char* filter, const char* var, const std::string& value, DWORD flags, DWORD limit_ms) {
  wchar_t exe[MAX_PATH];
  if (GetModuleFileNameW(nullptr, exe, MAX_PATH) == 0) return ~DWORD{0};
  const std::string arg = std::string(" --gtest_filter=") + filter;
  std::wstring line = std::wstring(L"\"") + exe + L"\"" + std::wstring(arg.begin(), arg.end());
  SetEnvironmentVariableA(var, value.c_str());
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA(var, nullptr);
  if (!started) return ~DWORD{0};
  if (WaitForSingleObject(pi.hProcess, limit_ms) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(pi.hProcess, &status);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return status;
}
