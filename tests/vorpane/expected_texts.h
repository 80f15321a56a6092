// Console output the tests expect byte for byte, written out by hand.
#pragma once

inline constexpr const char* kExpectedMockTable =
    "  mock kernel threads:\n"
    "     PID THREAD                 %CPU\n"
    "     100 ksoftirqd/0            12.4\n"
    "     101 kworker/0:1H            8.1\n"
    "     102 rcu_sched               3.2\n"
    "     103 kswapd0                 1.1\n"
    "     104 migration/0             0.4\n";

// A /proc that lists no kernel thread.
inline constexpr const char* kExpectedEmptyProcTable =
    "vorpane: 0 kernel threads (children of kthreadd), interval 1.0s\n"
    "  no kernel threads visible in /proc (containerized host?)\n"
    "     PID THREAD                   %CPU\n";

// A /proc with one kernel thread, pid 77 "kfake/0", whose times stand still.
inline constexpr const char* kExpectedOneThreadTable =
    "vorpane: 1 kernel threads (children of kthreadd), interval 1.0s\n"
    "     PID THREAD                   %CPU\n"
    "      77 kfake/0                   0.0\n";
