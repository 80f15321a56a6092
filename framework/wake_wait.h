// The background thread's wake-up pipe and its timed wait.
#pragma once

#include <chrono>

// Creates the wake-up pipe (on Windows binary, with a 4096-byte buffer);
// false leaves `fds`
// untouched.
bool bx_make_wake_pipe(int fds[2]);
// Writes the wake-up byte into `write_fd` (nothing for -1), ignoring the
// result; safe in a signal handler. On Windows it also sets the event a
// wait sleeps on: a byte written otherwise ends no wait there.
void bx_wake(int write_fd);

// Waits until `fd` is readable or `deadline` has passed, never ending
// before it for want of a wakeup; with `fd` -1 it just sleeps. A signal may
// end the wait early: callers loop on their clock.
void bx_wait_until(int fd, std::chrono::steady_clock::time_point deadline);
// The same for `seconds` from now.
void bx_wait_readable(int fd, double seconds);
// The time point `seconds` after `start`, rounded up to the clock's tick, so
// that a wait until it has reached `seconds`; at most 10^9 s (31 years)
// after `start`.
std::chrono::steady_clock::time_point bx_time_after(std::chrono::steady_clock::time_point start, double seconds);

// The timeout of the next poll of a wait with `remaining` left (0: done). A
// poll may wake up to 1/1000 of its timeout late (the kernel's timer slack):
// a wait of up to a second, late by at most a millisecond, is one poll; a
// longer one first aims that much and a few ms early, and then takes the
// short rest in one poll.
std::chrono::nanoseconds bx_wait_step(std::chrono::nanoseconds remaining);

#ifdef _WIN32
// Takes the console's control events as stop signals, calling `stop` for
// each: Ctrl+C, Ctrl+Break, the console closed, log-off, shut-down. (A
// process with windows gets log-off and shut-down as WM_ENDSESSION instead,
// which the Xlib layer turns into SIGTERM.)
void bx_install_console_stop(void (*stop)(int));
// The installed handler's work for one event: false for events it leaves to
// Windows. For the console closed, log-off and shut-down, which end the
// process as soon as it returns, it returns only after a grace time in which
// the stop has ended the process.
bool bx_console_event(unsigned long event);
#endif
