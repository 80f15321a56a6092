// The background thread's wake-up pipe and its timed wait.
#pragma once

// Creates the wake-up pipe (on Windows binary, with a 4096-byte buffer);
// false leaves `fds`
// untouched.
bool bx_make_wake_pipe(int fds[2]);

// Waits until `fd` is readable or `seconds` have passed; with `fd` -1 it
// just sleeps. A signal may end the wait early: callers loop on their clock.
void bx_wait_readable(int fd, double seconds);
