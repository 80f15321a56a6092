// Standard streams that are safe to use whatever the program was started
// with.
#pragma once

// Run first in main: each of the descriptors 0-2 that is closed is opened on
// the null device, so that the display connection or a log never takes one
// of them; and a closed pipe on standard output makes writes fail instead of
// killing the process. Does nothing on Windows.
void bx_guard_std_streams();
