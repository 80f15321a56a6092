#include "helpers.h"

#include <string>

namespace {

// A started x11_win32_child: its pid, a duplicate of its handle for waiting
// (the registry owns the original) and the write end of its standard input.
struct Child {
  int pid = 0;
  HANDLE wait_handle = nullptr;
  HANDLE stdin_write = nullptr;

  // Lets a "wait" child run to its end and waits for it.
  void finish() {
    if (stdin_write) CloseHandle(stdin_write);
    stdin_write = nullptr;
    WaitForSingleObject(wait_handle, INFINITE);
  }
  ~Child() {
    if (stdin_write) CloseHandle(stdin_write);
    if (wait_handle) CloseHandle(wait_handle);
  }
};

std::wstring helper_path() {
  const std::wstring self = self_path();
  return self.substr(0, self.find_last_of(L"\\/") + 1) + L"x11_win32_child.exe";
}

// Starts the helper with `args` and registers it.
bool start_child(const std::wstring& args, Child& child) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr;
  if (!CreatePipe(&read_end, &child.stdin_write, &inherit, 0)) return false;
  SetHandleInformation(child.stdin_write, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = read_end;
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi = {};
  const std::wstring app = helper_path();
  std::wstring cmd = L"\"" + app + L"\" " + args;
  const BOOL ok = CreateProcessW(app.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(read_end);
  if (!ok) return false;
  CloseHandle(pi.hThread);
  DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &child.wait_handle,
                  SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0);
  child.pid = static_cast<int>(pi.dwProcessId);
  bx_win32_register_child(child.pid, pi.hProcess);
  return true;
}

}  // namespace

TEST(Children, RunningThenExitedWithItsStatus) {
  Child child;
  ASSERT_TRUE(start_child(L"wait 3", child));
  int status = -7;
  EXPECT_EQ(bx_win32_child_exited(child.pid, &status), 0);
  EXPECT_EQ(status, -7);
  child.finish();
  EXPECT_EQ(bx_win32_child_exited(child.pid, &status), child.pid);
  EXPECT_EQ(status, 3);
  // Reported once: the entry and its handle are gone.
  EXPECT_EQ(bx_win32_child_exited(child.pid, &status), -1);
}

TEST(Children, OnlyTheLowByteOfTheExitCode) {
  Child child;
  ASSERT_TRUE(start_child(L"exit 0x1ff", child));
  child.finish();
  int status = -7;
  EXPECT_EQ(bx_win32_child_exited(child.pid, &status), child.pid);
  EXPECT_EQ(status, 0xff);
}

TEST(Children, NullStatusStillCollects) {
  Child child;
  ASSERT_TRUE(start_child(L"exit 5", child));
  child.finish();
  EXPECT_EQ(bx_win32_child_exited(child.pid, nullptr), child.pid);
  EXPECT_EQ(bx_win32_child_exited(child.pid, nullptr), -1);
}

TEST(Children, KillRegisteredChildKeepsItForCollection) {
  Child child;
  ASSERT_TRUE(start_child(L"wait 0", child));
  EXPECT_EQ(bx_win32_kill_child(child.pid), 0);
  WaitForSingleObject(child.wait_handle, INFINITE);
  int status = -7;
  EXPECT_EQ(bx_win32_child_exited(child.pid, &status), child.pid);
  EXPECT_EQ(status, 1);
}

TEST(Children, KillByIdWithoutRegistration) {
  Child child;
  ASSERT_TRUE(start_child(L"wait 0", child));
  const int pid = child.pid;
  // Forget the registration, keeping the process running.
  {
    Lock lock(g_mu);
    CloseHandle(g_children[pid]);
    g_children.erase(pid);
  }
  EXPECT_EQ(bx_win32_child_exited(pid, nullptr), -1);
  EXPECT_EQ(bx_win32_kill_child(pid), 0);
  WaitForSingleObject(child.wait_handle, INFINITE);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(child.wait_handle, &code));
  EXPECT_EQ(code, 1u);
  // Process ids are multiples of four: this one names no process.
  EXPECT_EQ(bx_win32_kill_child(0x3ffffff1), -1);
  EXPECT_EQ(bx_win32_child_exited(0x3ffffff1, nullptr), -1);
}
