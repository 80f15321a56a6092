// The tests' one way of signalling a process refuses the pids kill() would
// read as a group or as every process, and Proc refuses a process it has
// reaped. The guard is watched through a recorder standing for kill(), so a
// broken guard is seen without anything being signalled.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <climits>
#include <utility>
#include <vector>

#include "host_process.h"
#include "send_signal.h"

namespace {

std::vector<std::pair<pid_t, int>> g_sent;

int record_kill(pid_t pid, int sig) {
  g_sent.emplace_back(pid, sig);
  return 0;
}

TEST(SendSignal, RefusesTheGroupAndEveryProcessPids) {
  g_sent.clear();
  for (pid_t pid : {0, -1, -2, INT_MIN}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(bx_host::send_signal_through(record_kill, pid, SIGINT));
  }
  EXPECT_TRUE(bx_host::send_signal_through(record_kill, 1234, SIGTERM));
  EXPECT_EQ(g_sent, (std::vector<std::pair<pid_t, int>>{{1234, SIGTERM}}));
}

TEST(SendSignal, ReachesAHeldChildAndNotOneThatWasReaped) {
  bx_host::Proc p;
  p.pid = fork();
  ASSERT_GE(p.pid, 0);
  if (p.pid == 0) {
    for (;;) pause();
  }
  EXPECT_TRUE(p.signal(SIGKILL));
  EXPECT_EQ(p.wait(), 128 + SIGKILL);
  EXPECT_EQ(p.pid, -1);
  EXPECT_FALSE(p.signal(SIGKILL)) << "a reaped child's pid was signalled";
}

}  // namespace
#endif
