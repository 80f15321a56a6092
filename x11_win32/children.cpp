// Child processes waited for and killed by process id, over Win32 handles.
#include "internal.h"

extern "C" {

// The table takes over the handle; bx_win32_child_exited closes it.
void bx_win32_register_child(int pid, void* process) {
  Lock lock(g_mu);
  g_children[pid] = static_cast<HANDLE>(process);
}

// Returns 0 while the child runs and its pid once it has ended. That answer comes once: the entry
// is then gone, and asking again gives -1.
int bx_win32_child_exited(int pid, int* status) {
  Lock lock(g_mu);
  auto it = g_children.find(pid);
  if (it == g_children.end()) return -1;
  DWORD code = 0;
  if (!GetExitCodeProcess(it->second, &code)) return -1;
  if (code == STILL_ACTIVE) return 0;
  if (status) *status = static_cast<int>(code & 0xff);
  CloseHandle(it->second);
  g_children.erase(it);
  return pid;
}

// A registered child keeps its entry, so its exit can still be collected.
int bx_win32_kill_child(int pid) {
  Lock lock(g_mu);
  auto it = g_children.find(pid);
  if (it != g_children.end()) return TerminateProcess(it->second, 1) ? 0 : -1;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!process) return -1;
  const BOOL ok = TerminateProcess(process, 1);
  CloseHandle(process);
  return ok ? 0 : -1;
}

}  // extern "C"
