#include "wake_wait.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#include <csignal>
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace {

constexpr int kPipeBuffer = 4096;
constexpr double kLongestWaitSec = 2147483.0;
// The farthest deadline from a start: a run's rows are due as far beyond
// the longest single wait as it lasts.
constexpr double kFarthestSec = 1e9;
constexpr std::chrono::nanoseconds kLastStretch = std::chrono::milliseconds(3);
// The longest wait taken in one poll: the kernel's slack of 1/1000 keeps it
// within a millisecond of its deadline.
constexpr std::chrono::nanoseconds kOnePoll = std::chrono::seconds(1);

#ifdef _WIN32
constexpr int kLongestWaitMs = 2147483647;
// Windows ends the process at the latest 5 s after a console close; the
// stop's clean end comes well within this.
constexpr DWORD kCloseGraceMs = 4000;

void (*g_console_stop)(int) = nullptr;

// Set by bx_wake beside the pipe's byte, and never reset, as the byte is
// never read: a wait sleeps on it instead of polling the pipe.
HANDLE g_wake_event = nullptr;

BOOL WINAPI on_console_event(DWORD event) { return bx_console_event(event) ? TRUE : FALSE; }

// An anonymous pipe cannot be waited on: it is tested, and the wait sleeps
// on the event that comes with its wake-up byte.
bool fd_readable(int fd) {
  intptr_t h = _get_osfhandle(fd);
  if (h == -1) {
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(fd);
    p.events = POLLIN;
    return WSAPoll(&p, 1, 0) > 0;
  }
  DWORD avail = 0;
  if (PeekNamedPipe(reinterpret_cast<HANDLE>(h), nullptr, 0, nullptr, &avail, nullptr)) {
    return avail >= 1;
  }
  return GetFileType(reinterpret_cast<HANDLE>(h)) != FILE_TYPE_PIPE;
}

void wait_ms(int fd, long long timeout_ms) {
  if (fd < 0) {
    Sleep(static_cast<DWORD>(timeout_ms));
    return;
  }
  const DWORD start = GetTickCount();
  while (!fd_readable(fd)) {
    const long long waited = static_cast<long long>(GetTickCount() - start);
    if (waited >= timeout_ms) return;
    // The event set, but this pipe empty: another pipe's wake-up, so the
    // rest of the wait polls.
    if (!g_wake_event || WaitForSingleObject(g_wake_event, 0) == WAIT_OBJECT_0)
      Sleep(5);
    else
      WaitForSingleObject(g_wake_event, static_cast<DWORD>(timeout_ms - waited));
  }
}
#else
// Polls in steps until `deadline`; ppoll, as poll's whole milliseconds would
// overrun the last step by up to one.
void wait_until(int fd, std::chrono::steady_clock::time_point deadline) {
  if (fd < 0) {
    std::this_thread::sleep_until(deadline);
    return;
  }
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  for (;;) {
    const long long ns = bx_wait_step(deadline - std::chrono::steady_clock::now()).count();
    if (ns <= 0) return;
    const timespec step{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // Readable, or a signal: either ends the wait.
    if (ppoll(&p, 1, &step, nullptr) != 0) return;
  }
}
#endif

}  // namespace

bool bx_make_wake_pipe(int fds[2]) {
  int made[2];
#ifdef _WIN32
  if (_pipe(made, kPipeBuffer, _O_BINARY) != 0) return false;
  if (!g_wake_event) g_wake_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
  (void)kPipeBuffer;
  if (pipe(made) != 0) return false;
  // A signal handler writes here and must never block, even on a full pipe.
  fcntl(made[1], F_SETFL, fcntl(made[1], F_GETFL) | O_NONBLOCK);
#endif
  fds[0] = made[0];
  fds[1] = made[1];
  return true;
}

void bx_wake(int write_fd) {
  if (write_fd < 0) return;
  const char one = 1;
#ifdef _WIN32
  (void)_write(write_fd, &one, 1);
  if (g_wake_event) SetEvent(g_wake_event);
#else
  ssize_t ignored = write(write_fd, &one, 1);
  (void)ignored;
#endif
}

std::chrono::nanoseconds bx_wait_step(std::chrono::nanoseconds remaining) {
  if (remaining <= std::chrono::nanoseconds::zero()) return std::chrono::nanoseconds::zero();
  if (remaining <= kOnePoll) return remaining;
  const std::chrono::nanoseconds early = remaining - remaining / 1000 - kLastStretch;
  return early > kLastStretch ? early : remaining;
}

std::chrono::steady_clock::time_point bx_time_after(std::chrono::steady_clock::time_point start, double seconds) {
  using clock = std::chrono::steady_clock;
  // A huge (or infinite) interval would overflow the clock, which counts
  // nanoseconds in 64 bits (292 years). NaN waits not at all.
  if (!(seconds > 0)) return start;
  if (seconds > kFarthestSec) seconds = kFarthestSec;
  return start + std::chrono::ceil<clock::duration>(std::chrono::duration<double>(seconds));
}

void bx_wait_until(int fd, std::chrono::steady_clock::time_point deadline) {
#ifdef _WIN32
  const double remaining = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
  if (!(remaining > 0)) return;
  long long timeout_ms = remaining > kLongestWaitSec ? kLongestWaitMs : static_cast<long long>(remaining * 1000.0) + 1;
  wait_ms(fd, timeout_ms);
#else
  wait_until(fd, deadline);
#endif
}

void bx_wait_readable(int fd, double seconds) {
  if (!(seconds > 0)) return;
  bx_wait_until(fd, bx_time_after(std::chrono::steady_clock::now(), seconds));
}

#ifdef _WIN32
void bx_install_console_stop(void (*stop)(int)) {
  g_console_stop = stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool bx_console_event(unsigned long event) {
  if (!g_console_stop) return false;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: g_console_stop(SIGINT); return true;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      g_console_stop(SIGTERM);
      Sleep(kCloseGraceMs);
      return true;
    default: return false;
  }
}
#endif
