// The one way a test or a benchmark signals a process. kill() reads a pid
// of 0 as "my process group" and -1 as "every process I may signal" (as
// root, the whole machine), so a pid field left at -1 by a reaped child must
// never reach it: such a pid is refused, and the caller says why it wanted
// to signal a process it no longer holds.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace bx_host {

using RawKill = int (*)(pid_t, int);

// `raw` stands for kill(); the tests of the guard pass a recorder.
inline bool send_signal_through(RawKill raw, pid_t pid, int sig) {
  if (pid <= 0) return false;
  return raw(pid, sig) == 0;
}

// False, without signalling anything, for a pid <= 0 or when kill() fails.
inline bool send_signal(pid_t pid, int sig) { return send_signal_through(::kill, pid, sig); }

}  // namespace bx_host
